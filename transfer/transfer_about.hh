// What dsz and gsz say for --help, and when started with no words at all.
#pragma once

#include <string_view>

#include "program_words.hh"

namespace daxi::transfer {

inline constexpr std::string_view transfer_usage =
    "[port P] [speed S] [handshake on|cts|both|off] [d] CMD [OPTIONS] PATH...";

inline constexpr std::string_view transfer_summary =
    "CMD sends (sx sb sz: the files named) or receives (rx rb rz: into the folder\n"
    "named) with XMODEM, YMODEM or ZMODEM, through lrzsz. P is a COM number, a\n"
    "device path or loop (the loopback peer in ./remote). See dsz(1).";

inline ProgramAbout transfer_about(std::string_view program)
{
    return {program, transfer_usage, transfer_summary};
}

} // namespace daxi::transfer
