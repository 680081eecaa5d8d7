// The `t` command: the line opened as for a transfer, then talked over; the
// receives and the menu it starts run as children over the same open line.
#pragma once

#include <string>

#include "command_line.hh"

namespace daxi::transfer {

// program is "dsz" or "gsz"; the exit status of `t`.
int run_talk(const std::string& program, const Request& request);

} // namespace daxi::transfer
