// The transfer program's own command syntax:
//   dsz|gsz [port P] [speed S] [handshake on|cts|both|off] [d] [restrict] CMD [OPTIONS] PATH...
// with CMD one of sx sb sz rx rb rz, or
//   dsz|gsz [port P] [speed S] [handshake ...] [d] t [-T] [-8g] [-h] [-H] [o]
// to talk to the far side.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "line_settings.hh"
#include "menu_variables.hh"

namespace daxi::transfer {

enum class Command { sx, sb, sz, rx, rb, rz, t };
enum class Protocol { xmodem, ymodem, zmodem };
using line::Handshake;

std::string_view command_word(Command command);
Protocol protocol_of(Command command);
bool is_upload(Command command);
std::string_view protocol_name(Protocol protocol);

struct Request {
    std::string port = "1";
    std::optional<unsigned long> speed;
    Handshake handshake = Handshake::off;
    bool ignore_carrier = false;
    Command command = Command::sz;
    bool streaming = false;   // -g
    bool resume = false;      // -r, -rr, -rrm
    bool verify = false;      // -rr, -rrm
    bool speedup_m = false;   // -rrm
    bool one_k = false;       // -k: 1024-byte blocks
    bool restrict = false;    // received names kept to the folder, nothing overwritten (always so here)
    bool talk_once = false;   // t -T: leave after the first AutoDownload
    bool local_echo = false;  // t -h, -H
    bool echo_newline = false;  // t -H: Enter shown as a new line too
    bool drop_dtr = false;    // t ... o
    std::vector<std::string> paths;
};

struct ParseError {
    std::string message;
};

// Reads the words after the program name. An upload may name no file here:
// its names can come from the environment (see send_names.hh). default_port
// is used when no "port" word is given, default_speed (when not empty) when
// no "speed" word is.
std::variant<Request, ParseError> parse_command_line(const std::vector<std::string>& words,
                                                     std::string default_port = "1",
                                                     const std::optional<std::string>& default_speed = std::nullopt);
// The same with the defaults the environment gives: DSZPORT and DAXI_SPEED.
std::variant<Request, ParseError> parse_with_defaults(const std::vector<std::string>& words);

// Whether the program holds its last line for a key before it ends: a
// transfer does, for the menu repaints at once; talking does not.
bool holds_summary(const std::vector<std::string>& words);

} // namespace daxi::transfer
