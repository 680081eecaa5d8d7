// Console: the platform operations over standard input and output, each
// handed to the part that does it.
#include "console.hh"

#include "command_runner.hh"
#include "interpreter_path.hh"
#include "key_reader.hh"
#include "key_table.hh"
#include "line_reader.hh"
#include "screen_output.hh"
#include "terminal_mode.hh"
#include "terminal_strings.hh"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace daxi {
namespace {

// The running terminal's own sequences come first, so they win over the
// general table where the two differ.
KeyTable key_table_for(const TerminalStrings& strings)
{
    KeyTable table = strings.keys;
    KeyTable builtin = builtin_key_sequences();
    table.insert(table.end(), builtin.begin(), builtin.end());
    return table;
}

} // namespace

struct Console::State {
    State(TerminalStrings strings, HangUp hang_up)
        : mode(STDIN_FILENO, hang_up),
          keys(STDIN_FILENO, mode, key_table_for(strings)),
          screen(STDOUT_FILENO, std::move(strings))
    {
    }

    TerminalMode mode;
    KeyReader keys;
    ScreenOutput screen;
    LineReader lines{STDIN_FILENO, mode};
    CommandRunner runner{mode};
};

Console::Console(const char* argv0, HangUp hang_up)
{
    export_default_interpreter(argv0);
    m_state = std::make_unique<State>(load_terminal_strings(STDOUT_FILENO), hang_up);
}

Console::~Console()
{
    m_state->screen.flush();
}

void Console::clear_screen()
{
    m_state->screen.clear();
}

void Console::move_cursor(int column, int row)
{
    m_state->screen.move_cursor(column, row);
}

void Console::write_text(std::string_view text)
{
    m_state->screen.write_text(text);
}

std::optional<int> Console::read_key()
{
    m_state->screen.flush();
    return m_state->keys.read_key();
}

LineResult Console::read_line(std::string& field, std::size_t limit)
{
    m_state->screen.flush();
    return m_state->lines.read_line(field, limit);
}

int Console::run_command(std::string_view line, const EnvironmentChanges& changes)
{
    m_state->screen.flush();
    return m_state->runner.run(line, changes);
}

bool Console::input_cut() const
{
    return TerminalMode::input_cut();
}

void Console::end_program(int status)
{
    m_state->screen.flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    m_state->mode.restore();
    if (TerminalMode::cutting_signal() == SIGTERM) {
        std::signal(SIGTERM, SIG_DFL);
        std::raise(SIGTERM);
    }
    std::exit(status);
}

} // namespace daxi
