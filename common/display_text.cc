#include "display_text.hh"

#include "utf8_locale.hh"

#include <cstddef>

namespace daxi {
namespace {

bool is_control_byte(unsigned char c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of text, or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
std::size_t valid_sequence_length(std::string_view text)
{
    // Reads text[0] unchecked, so text must not be empty; the loop in displayable() sees to that.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits two bytes, so after E0 the second byte starts at
        // A0.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        // ED A0 80 would be the surrogate U+D800, so after ED the second byte stops at 9F.
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!is_continuation(static_cast<unsigned char>(text[i])))
            return 0;
    return length;
}

// U+0080-U+009F: C2 80 to C2 9F.
bool is_c1_character(std::string_view sequence)
{
    // No lower bound is needed on the second byte: the caller passes only validated sequences,
    // where it is at least 0x80.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2
        && static_cast<unsigned char>(sequence[1]) <= 0x9f;
}

} // namespace

std::string displayable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (first < 0x80) {
            shown += is_control_byte(first) ? '?' : text[0];
        } else if ((length = valid_sequence_length(text)) == 0) {
            // The failed check left 0 in length; removing 0 bytes would loop forever. Skipping
            // just one lets a valid character right after a stray byte survive.
            length = 1;
            shown += '?';
        } else if (is_c1_character(text.substr(0, length))) {
            shown += '?';
        } else {
            shown += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return shown;
}

std::string escaped_word(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string word;
    word.reserve(text.size());
    auto escape = [&](std::string_view bytes) {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            word += "\\x";
            word += hex[byte >> 4];
            word += hex[byte & 0xF];
        }
    };
    while (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        std::size_t length = first < 0x80 ? 1 : valid_sequence_length(text);
        if (length == 0) {
            escape(text.substr(0, 1));
            length = 1;
        } else if (first < 0x80 ? is_control_byte(first) || first == ' ' || first == '\\'
                                : is_c1_character(text.substr(0, length))) {
            escape(text.substr(0, length));
        } else {
            word += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return word;
}

std::string displayable_bytes(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown)
        if (is_control_byte(static_cast<unsigned char>(c)))
            c = '?';
    return shown;
}

std::string displayable(std::string_view text, bool utf8)
{
    return utf8 ? displayable(text) : displayable_bytes(text);
}

std::string displayable_here(std::string_view text)
{
    return displayable(text, locale_is_utf8());
}

} // namespace daxi
