// "program: message", the one way the programs speak for themselves. A
// message may carry a name, a setting or a far side's words as they came, so
// it is made displayable before it reaches a terminal.
#pragma once

#include <string>
#include <string_view>

namespace daxi {

// The line without its end, safe for the terminal the locale says.
std::string program_message(std::string_view program, std::string_view message);

// Writes it to standard error, line_end after it ("\r\n" while the terminal
// is raw).
void tell(std::string_view program, std::string_view message, std::string_view line_end = "\n");

} // namespace daxi
