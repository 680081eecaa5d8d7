// The nine transfers: for each, the key that starts it, which way it goes,
// the format of its command line and what fills each "%s" of the format,
// left to right.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "settings.hh"

namespace daxi {

enum class Direction { send, receive };

// Where one "%s" of a format takes its text from.
enum class Source { xfer_program, com_port, speed, ul_path, dl_path, file_name, word };

struct Argument {
    Source source;
    std::string_view word = {};   // the text itself, for Source::word
};

struct TransferKind {
    int kind;
    std::string_view key;
    Direction direction;
    std::string_view protocol;
    std::string_view format;
    std::array<Argument, 6> arguments;
    std::size_t argument_count;
};

namespace kind_table {
inline constexpr Argument program{Source::xfer_program};
inline constexpr Argument port{Source::com_port};
inline constexpr Argument speed{Source::speed};
inline constexpr Argument ul_path{Source::ul_path};
inline constexpr Argument dl_path{Source::dl_path};
inline constexpr Argument name{Source::file_name};
constexpr Argument word(std::string_view text) { return {Source::word, text}; }
} // namespace kind_table

inline constexpr std::array<TransferKind, 9> transfer_kinds{{
    {1, "Ctrl+X", Direction::send, "XMODEM", "%s port %s speed %s %s %s%s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("sx"), kind_table::ul_path, kind_table::name}, 6},
    {2, "Ctrl+Y", Direction::send, "YMODEM", "%s port %s speed %s %s %s%s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("sb"), kind_table::ul_path, kind_table::name}, 6},
    {3, "Ctrl+G", Direction::send, "YMODEM-g", "%s port %s %s %s %s%s",
     {kind_table::program, kind_table::port, kind_table::word("sb"), kind_table::word("-g"), kind_table::ul_path, kind_table::name}, 6},
    {4, "Ctrl+Z", Direction::send, "ZMODEM", "%s port %s %s %s %s%s",
     {kind_table::program, kind_table::port, kind_table::word("sz"), kind_table::word("-rr"), kind_table::ul_path, kind_table::name}, 6},
    {5, "Alt+X", Direction::receive, "XMODEM", "%s port %s speed %s %s %s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("rx"), kind_table::dl_path}, 5},
    {6, "Alt+Y", Direction::receive, "YMODEM", "%s port %s speed %s %s %s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("rb"), kind_table::dl_path}, 5},
    {7, "Alt+G", Direction::receive, "YMODEM-g", "%s port %s speed %s %s %s %s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("rb"), kind_table::word("-g"), kind_table::dl_path}, 6},
    {8, "Alt+Z", Direction::receive, "ZMODEM", "%s port %s speed %s %s %s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("rz"), kind_table::dl_path}, 5},
    {9, "Alt+R", Direction::receive, "ZMODEM with -rrm", "%s port %s speed %s %s %s %s",
     {kind_table::program, kind_table::port, kind_table::speed, kind_table::word("rz"), kind_table::word("-rrm"), kind_table::dl_path}, 6},
}};

// kind is 1 to 9.
const TransferKind& transfer_kind(int kind);

// The text one argument stands for, taken unchanged.
std::string_view argument_text(const Argument& argument, const Settings& settings,
                               std::string_view file_name);

// The whole command line: each "%s" of the format replaced, left to right, by
// the next argument; every other character kept. Never cut short.
std::string build_command_line(const TransferKind& kind, const Settings& settings,
                               std::string_view file_name);

} // namespace daxi
