/*
 * Finds the first byte of a text that is a control character or a mark in the list below, and
 * words it for a message.
 */
#include "unsafe_characters.hh"

#include <string>

namespace daxi {

namespace {

constexpr std::string_view interpreter_characters = "<>|&^;`$()\"'";

// Taken unsigned so that UTF-8 bytes from 0x80 up pass; as negative values they would fall below
// 0x20.
bool is_unsafe_character(unsigned char c)
{
    return c < 0x20 || c == 0x7f || interpreter_characters.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

std::optional<unsigned char> first_unsafe_character(std::string_view text)
{
    for (char c : text) {
        if (is_unsafe_character(static_cast<unsigned char>(c)))
            return static_cast<unsigned char>(c);
    }
    return std::nullopt;
}

std::string describe_character(unsigned char c)
{
    if (c == '\t')
        return "a tab";
    if (c == '\n')
        return "a line end";
    // Tab (9) and line end (10) lie in this range, so they are tested earlier. 24 gives 'A' + 23,
    // "Ctrl+X".
    if (c >= 1 && c <= 26)
        return std::string("Ctrl+") + static_cast<char>('A' + c - 1);
    if (c < 0x20 || c == 0x7f)
        return "the control code " + std::to_string(c);
    return std::string("'") + static_cast<char>(c) + "'";
}

} // namespace daxi
