/*
 * Sorts the interpreter's arguments into a session, a line to run or a refused argument, and
 * leaves acting on them to the caller.
 */
#include "arguments.hh"

namespace daxi::interpreter {

Invocation parse_arguments(const std::vector<std::string_view>& arguments)
{
    if (arguments.empty())
        return {InvocationKind::session, {}};
    std::string_view first = arguments[0];
    if (first != "-c" && first != "/c" && first != "/C")
        return {InvocationKind::invalid, std::string(first)};
    std::string line;
    // "-c" alone leaves the line empty.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1)
            line += ' ';
        line += arguments[i];
    }
    return {InvocationKind::one_line, std::move(line)};
}

} // namespace daxi::interpreter
