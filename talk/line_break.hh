// A break to the far side, on whatever carries the line.
#pragma once

#include <string>

#include "line.hh"

namespace daxi::talk {

// On a serial device, a real break (tcsendbreak). A pseudo-terminal or a
// socket cannot carry one, so there the far side gets the NUL byte a Linux
// serial port reads for a break. Returns what was done, for the note.
std::string send_break(line::Line& line);

} // namespace daxi::talk
