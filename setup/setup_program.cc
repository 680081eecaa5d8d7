// The setup form: questions at fixed places on the companion's form, the
// answers kept exactly as typed, then one atomic save.
#include "setup_program.hh"

#include "settings.hh"

#include <algorithm>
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
constexpr int reason_column = 2, reason_row = 11;

// Below the questions and the save message, clear of both. The hint is
// there while the questions are asked; a too-long answer takes its place
// until that question has been answered again.
constexpr int notice_column = 2, notice_row = 13;
constexpr std::string_view blank_hint = "A blank inside an answer makes daxi read it as two values.";
constexpr std::string_view too_long_notice =
    "That answer is longer than 99 characters: please type it again.";

class SetupForm {
public:
    explicit SetupForm(Console& console) : m_console(console) {}

    int run()
    {
        m_console.run_command(unhide_form);
        m_console.run_command(show_form);
        for (std::size_t i = 0; i < questions.size(); ++i)
            ask(i);
        bool saved = save();
        int handed_over = m_console.run_command(hide_form);
        if (!saved)
            return 1;
        return handed_over == 0 ? 0 : 255;
    }

private:
    void ask(std::size_t index)
    {
        const Question& question = questions[index];
        write_notice(blank_hint);
        for (;;) {
            write_at(question.column, question.row, question.prompt);
            if (m_console.read_line(m_settings.*question.field, setting_limit) != LineResult::too_long)
                return;
            // The long echo has run over the form: paint it afresh with the
            // answers so far, then ask the same question again.
            m_console.run_command(show_form);
            for (std::size_t i = 0; i < index; ++i) {
                write_at(questions[i].column, questions[i].row, questions[i].prompt);
                m_console.write_text(m_settings.*questions[i].field);
            }
            write_notice(too_long_notice);
        }
    }

    void write_notice(std::string_view text)
    {
        if (text == m_notice)
            return;
        m_notice = text;
        // Padded to the longest notice so that it covers the one before.
        std::string line(text);
        line.resize(std::max(blank_hint.size(), too_long_notice.size()), ' ');
        write_at(notice_column, notice_row, line);
    }

    bool save()
    {
        write_at(saving_column, saving_row, saving);
        SettingsSave result = save_settings(settings_file_name, m_settings);
        if (result.saved) {
            write_at(done_column, saving_row, done);
            return true;
        }
        write_at(done_column, saving_row, not_saved);
        write_at(reason_column, reason_row, result.error);
        return false;
    }

    void write_at(int column, int row, std::string_view text)
    {
        m_console.move_cursor(column, row);
        m_console.write_text(text);
    }

    Console& m_console;
    Settings m_settings;
    std::string_view m_notice;
};

} // namespace

int run_setup(Console& console)
{
    return SetupForm(console).run();
}

} // namespace daxi
