// Runs one command line through the interpreter COMSPEC names, the way DOS
// hands a line to COMMAND: spawns COMSPEC -c LINE and waits for it with
// SIGINT and SIGQUIT ignored meanwhile, as system(3) does, and the terminal
// in the user's mode for it.
#pragma once

#include "child_environment.hh"
#include "terminal_mode.hh"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace daxi {

// The longest command line the interpreter is handed; a longer one is not run.
inline constexpr std::size_t command_line_limit = 123;

class CommandRunner {
public:
    explicit CommandRunner(TerminalMode& mode);

    // 0 once the interpreter was started with the line, whatever it did;
    // -1 when nothing ran (line over command_line_limit, COMSPEC unset or
    // empty, the interpreter not startable). Nothing is written on failure.
    // changes: variables set for this line's interpreter alone.
    int run(std::string_view line, const EnvironmentChanges& changes = {});

    // Runs argv[0] (a path) with the rest as its words the same way, with no
    // interpreter between. Its exit status (128+n for signal n), or -1 when
    // it could not be started.
    int run_program(const std::vector<std::string>& argv);

private:
    int spawn_and_wait(const std::vector<std::string>& argv, const EnvironmentChanges& changes = {});
    TerminalMode& m_mode;
};

} // namespace daxi
