// The interpreter's own command line: "-c LINE" or "/c LINE" runs one line
// (LINE as one argument, or the rest of the arguments joined by blanks);
// nothing starts an interactive session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daxi::interpreter {

enum class InvocationKind { one_line, session, invalid };

struct Invocation {
    InvocationKind kind = InvocationKind::session;
    std::string line;  // one_line: the line; invalid: the argument refused
};

Invocation parse_arguments(const std::vector<std::string_view>& arguments);

} // namespace daxi::interpreter
