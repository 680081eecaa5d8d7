// What dsz and gsz say for --help, and when started with no words at all.
#pragma once

#include <string_view>

#include "program_words.hh"

namespace daxi::transfer {

inline constexpr std::string_view transfer_usage =
    "[port P] [speed S] [handshake on|cts|both|off] [d] [restrict] CMD [OPTIONS] PATH...";

inline constexpr std::string_view transfer_summary =
    "CMD sends (sx sb sz: the files, folders, patterns or @/LISTs named) or\n"
    "receives (rx rb rz: into the folder named) with XMODEM, YMODEM or ZMODEM.\n"
    "P is a COM number, a device path, loop (the loopback peer in ./remote),\n"
    "tcp:, telnet: or rfc2217: HOST:PORT, or ssh:[USER@]HOST[:PORT].\n"
    "CMD t [-T] [-h] [-H] [o] talks instead: keys go to the line, what comes\n"
    "back is shown, and a ZMODEM send from the far side is received at once.\n"
    "F1 leaves, F2 opens the menu. \"port loop t\" is a shell on the loopback's\n"
    "far side. See dsz(1).";

inline ProgramAbout transfer_about(std::string_view program)
{
    return {program, transfer_usage, transfer_summary};
}

} // namespace daxi::transfer
