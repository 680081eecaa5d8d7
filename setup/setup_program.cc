// The setup form: questions at fixed places on the companion's form, the
// answers kept exactly as typed, then one atomic save.
#include "setup_program.hh"

#include "display_text.hh"
#include "settings.hh"
#include "utf8_locale.hh"

#include <array>
#include <string>
#include <string_view>

namespace daxi {
namespace {

struct Question {
    int column;
    int row;
    std::string_view prompt;
    std::string Settings::*field;
};

constexpr std::array<Question, 5> questions{{
    {2, 3, "Enter DL path : ", &Settings::dl_path},
    {2, 4, "Enter UL path : ", &Settings::ul_path},
    {2, 5, "Enter modem speed : ", &Settings::speed},
    {2, 6, "Enter com port : ", &Settings::com_port},
    {2, 7, "Which, DSZ/GSZ : ", &Settings::xfer_program},
}};

constexpr std::string_view unhide_form = "rename daxis.kvd daxis.com";
constexpr std::string_view show_form = "daxis";
constexpr std::string_view hide_form = "rename daxis.com daxis.kvd";

constexpr int saving_column = 2, saving_row = 10;
constexpr std::string_view saving = "Saving...";
constexpr int done_column = 11;
constexpr std::string_view done = "Done!";
constexpr std::string_view not_saved = "Not saved! The earlier settings were kept.";
constexpr const char* unreadable_input = "the answers cannot be read: standard input is closed or unreadable";
// The reason goes under the save message, covering the form's rule there.
constexpr int reason_column = 1, reason_row = 11, reason_width = 80;

// Between the questions and the save message, where the form leaves room.
constexpr int notice_column = 2, notice_row = 9, notice_width = 78;
constexpr std::string_view too_long_notice =
    "That answer is longer than 99 characters: please type it again.";

class SetupForm {
public:
    explicit SetupForm(Console& console) : m_console(console), m_utf8(locale_is_utf8()) {}

    int run()
    {
        m_console.run_command(unhide_form);
        m_console.run_command(show_form);
        for (std::size_t i = 0; i < questions.size(); ++i)
            ask(i);
        bool saved = save();
        int handed_over = m_console.run_command(hide_form);
        leave_form();
        if (!saved)
            return 1;
        return handed_over == 0 ? 0 : 255;
    }

private:
    void ask(std::size_t index)
    {
        const Question& question = questions[index];
        bool notice_shown = false;
        for (;;) {
            write_at(question.column, question.row, question.prompt);
            const LineResult read = m_console.read_line(m_settings.*question.field, setting_limit);
            if (read == LineResult::failed)
                m_input_failed = true;
            if (read != LineResult::too_long)
                break;
            // The long echo has run over the form: paint it afresh with the
            // answers so far, then ask the same question again.
            m_console.run_command(show_form);
            for (std::size_t i = 0; i < index; ++i) {
                write_at(questions[i].column, questions[i].row, questions[i].prompt);
                // Shown, not kept, with nothing in it the terminal would act on.
                m_console.write_text(displayable(m_settings.*questions[i].field, m_utf8));
            }
            write_padded(notice_column, notice_row, too_long_notice, notice_width);
            notice_shown = true;
        }
        if (notice_shown)
            write_padded(notice_column, notice_row, "", notice_width);
    }

    // Blanks after the text cover whatever the form or an earlier message
    // had there.
    void write_padded(int column, int row, std::string_view text, int width)
    {
        std::string line(text);
        if (line.size() < static_cast<std::size_t>(width))
            line.resize(static_cast<std::size_t>(width), ' ');
        write_at(column, row, line);
    }

    bool save()
    {
        write_at(saving_column, saving_row, saving);
        // Input that could not be read gave no answers: saving the empty
        // fields would lose the settings for nothing the user typed.
        SettingsSave result = m_input_failed ? SettingsSave{false, unreadable_input}
                                             : save_settings(settings_file_name, m_settings);
        if (result.saved) {
            write_at(done_column, saving_row, done);
            return true;
        }
        write_at(done_column, saving_row, not_saved);
        write_padded(reason_column, reason_row, " " + result.error, reason_width);
        return false;
    }

    // As full-screen programs end: the cursor on the row below the form, so
    // that the shell's prompt comes under it and not inside it.
    void leave_form()
    {
        m_console.move_cursor(1, screen_rows);
        m_console.write_text("\r\n");
    }

    void write_at(int column, int row, std::string_view text)
    {
        m_console.move_cursor(column, row);
        m_console.write_text(text);
    }

    Console& m_console;
    bool m_utf8;
    Settings m_settings;
    bool m_input_failed = false;
};

} // namespace

int run_setup(Console& console)
{
    return SetupForm(console).run();
}

} // namespace daxi
