// The platform operations both programs use: screen, keys, line input,
// running a command line, ending. All of it goes through one Console, which
// owns the terminal mode: whatever mode it found is what every exit path,
// signal and child process gets back.
//
// Nothing here throws; failures are return values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_runner.hh"
#include "line_reader.hh"
#include "terminal_mode.hh"

namespace daxi {

// The screen is taken as 25 rows high whatever the terminal says.
inline constexpr int screen_rows = 25;

class Console {
public:
    // Takes standard input and output as they are, notes the terminal mode
    // and installs the restoring signal handlers. Exports COMSPEC as the
    // bundled interpreter when it is not in the environment at all.
    // argv0 locates the bundled interpreter (../libexec/daxi/command).
    // hang_up: whether the terminal hanging up ends the program at once or
    // only ends its input (the key and line reads say so from then on).
    explicit Console(const char* argv0, HangUp hang_up = HangUp::ends_program);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Rows 1 to 25 blank in the default colours, cursor at column 1, row 1.
    void clear_screen();
    // A position off the screen (beyond its width or row 25) is ignored.
    void move_cursor(int column, int row);
    // Written at once with write(2); no character is a directive.
    void write_text(std::string_view text);

    // One key, no echo. An extended key gives 0, then its scan code on the
    // next read. nullopt: no key can ever come (input ended, hang-up).
    std::optional<int> read_key();

    // One line with echo and the terminal's line editing, up to Enter; the
    // line end is not stored. limit is the most characters the field holds.
    LineResult read_line(std::string& field, std::size_t limit);

    // Hands the line to $COMSPEC -c LINE and waits for it. 0 once handed
    // over, -1 when nothing ran (no or empty COMSPEC, interpreter not
    // startable, line over 123 characters); then nothing is written.
    // With HangUp::ends_input, a hang-up or SIGTERM while it runs ends it.
    // changes: variables set for this line's interpreter alone.
    int run_command(std::string_view line, const EnvironmentChanges& changes = {});

    // The terminal has hung up or the program was asked to stop
    // (HangUp::ends_input): nothing more can be typed.
    bool input_cut() const;

    // Flushes, gives the terminal back as found, exits with status; after
    // a SIGTERM that cut the input, ends by that signal instead, so that
    // whoever sent it sees it obeyed.
    [[noreturn]] void end_program(int status);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace daxi
