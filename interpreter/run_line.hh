// Running one command line: a built-in, this interpreter itself (COMMAND),
// a batch file, or a program.
#pragma once

#include "arguments.hh"
#include "outcome.hh"

#include <string>
#include <string_view>
#include <vector>

namespace daxi {
class TerminalMode;
}

namespace daxi::interpreter {

enum class Finish {
    wait,     // more lines may follow: run the program as a child and wait
    replace,  // nothing follows: the program takes this process's place
};

struct Context {
    int batch_depth = 0;
    TerminalMode* terminal = nullptr;  // the session's, while one runs
};

Outcome run_line(std::string_view line, Finish finish, Context& context);
Outcome run_words(const std::vector<std::string>& words, Finish finish, Context& context);

// What the interpreter's own arguments asked for.
Outcome run_invocation(const Invocation& invocation, Finish finish, Context& context);

} // namespace daxi::interpreter
