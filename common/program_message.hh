// "program: message", the way every program of the system tells the user
// something in a line of its own: outside text in it made displayable, and
// on a terminal wrapped at blanks to the width with every row cleared before
// it is written, so that nothing of a screen under it (a menu, say) shows
// through and no word is cut at the edge.
#pragma once

#include <string>
#include <string_view>

namespace daxi {

// The bytes to write for it to fd: rows ended by CR LF on a terminal, whose
// output processing a menu in raw mode may have left off; a plain line ended
// by LF elsewhere.
std::string program_message(int fd, std::string_view program, std::string_view message);

// Writes it to fd (standard error unless told otherwise).
void print_program_message(std::string_view program, std::string_view message, int fd = 2);

} // namespace daxi
