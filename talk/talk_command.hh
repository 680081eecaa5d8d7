// The `t` command: the line opened as for a transfer, then talked over; the
// menu it starts runs as a child over the same open line, and each receive is
// the caller's, in this process.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "line.hh"
#include "line_settings.hh"
#include "terminal_mode.hh"

namespace daxi::talk {

struct TalkRequest {
    std::string program = "dsz";  // or gsz
    std::string port = "1";
    std::optional<unsigned long> speed;
    line::Handshake handshake = line::Handshake::off;
    bool ignore_carrier = false;
    bool talk_once = false;     // -T: leave after the first AutoDownload
    bool local_echo = false;    // -h, -H
    bool echo_newline = false;  // -H: Enter shown as a new line too
    bool drop_dtr = false;      // o
    // Why the download folder cannot take files, when it cannot.
    std::optional<std::string> folder_problem;
};

// A receive ("rz" or "rb") over the open line, with the terminal's mode; its
// exit status.
using TalkReceive = std::function<int(const char* command, line::Line& line, TerminalMode& mode)>;

// The exit status of `t`.
int run_talk(const TalkRequest& request, const TalkReceive& receive);

} // namespace daxi::talk
