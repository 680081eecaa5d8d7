/*
 * Walks the raw output once from front to back and sorts each position by its first byte: escape,
 * C0 control, plain ASCII, or a high byte read as the utf8 flag says. Two helpers measure a
 * multi-byte sequence and answer 0 when they cannot. The walk then reports that position and moves
 * on by one byte, so the bytes behind it are still looked at.
 */
#include "terminal_controls.hh"

#include <cstdio>

namespace daxi::test {

namespace {

// A byte 0x9b at offset 5 reads "C1 byte at 5: 9b". The loop also stops at the end of raw, so a
// caller may ask for more bytes than are left.
std::string described(std::string_view what, std::string_view raw, std::size_t at, std::size_t length)
{
    std::string text = std::string(what) + " at " + std::to_string(at) + ":";
    for (std::size_t i = at; i < at + length && i < raw.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(raw[i]));
        text += hex;
    }
    return text;
}

// The length of the CSI sequence at raw[at] (ESC [), 0 when it is cut short.
std::size_t csi_length(std::string_view raw, std::size_t at)
{
    // For ESC [ 2 J the scan starts at the 2, stops at the J three bytes after ESC, and the result
    // is 4, the final byte included.
    std::size_t end = at + 2;
    while (end < raw.size() && static_cast<unsigned char>(raw[end]) >= 0x20 && static_cast<unsigned char>(raw[end]) <= 0x3f)
        ++end;
    return end < raw.size() ? end + 1 - at : 0;
}

// The length of the UTF-8 sequence at raw[at] and its code point; length 0
// when it is not valid UTF-8 (overlong forms aside, which no check here needs).
std::size_t utf8_length(std::string_view raw, std::size_t at, unsigned& code)
{
    const auto lead = static_cast<unsigned char>(raw[at]);
    std::size_t length = lead >= 0xf0 && lead <= 0xf4 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 && lead <= 0xdf ? 2 : 0;
    if (length == 0 || at + length > raw.size())
        return 0;
    // The shift leaves the lead byte's payload bits: 0x1f for length 2, 0x0f for 3, 0x07 for 4.
    // The bytes c2 9b give 2, then 2 << 6 | 0x1b, which is 0x9b, a C1 character.
    code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(raw[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    return length;
}

} // namespace

std::vector<std::string> stray_controls(std::string_view raw, bool utf8, std::string_view drawn_with)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; at < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[at]);
        if (byte == 0x1b) {
            const std::size_t length = at + 1 < raw.size() && raw[at + 1] == '[' ? csi_length(raw, at) : 0;
            // length is tested first because raw[at + length - 1] is the final byte only when a
            // sequence was measured. ESC [ 3 1 m is reported under the default set, which has no
            // m.
            if (length == 0 || drawn_with.find(raw[at + length - 1]) == std::string_view::npos)
                found.push_back(described("escape", raw, at, length ? length : 2));
            at += length ? length : 1;
        } else if (byte < 0x20 || byte == 0x7f) {
            // A tab is reported too, as it is not among the three bytes let through.
            if (byte != '\r' && byte != '\n' && byte != '\b')
                found.push_back(described("C0 control", raw, at, 1));
            ++at;
        } else if (byte < 0x80) {
            ++at;
        } else if (!utf8) {
            if (byte <= 0x9f)
                found.push_back(described("C1 byte", raw, at, 1));
            ++at;
        } else {
            unsigned code = 0;
            const std::size_t length = utf8_length(raw, at, code);
            if (length == 0)
                found.push_back(described("not UTF-8", raw, at, 1));
            else if (code >= 0x80 && code <= 0x9f)
                found.push_back(described("C1 character", raw, at, length));
            at += length ? length : 1;
        }
    }
    return found;
}

} // namespace daxi::test
