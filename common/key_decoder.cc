// Table rows first; then the shapes of escape sequences, so that a sequence
// the table does not know is still taken whole, as one unknown key.
#include "key_decoder.hh"

#include "key_table.hh"

namespace daxi {
namespace {

constexpr char esc = '\x1b';

Decoded complete(KeyCode key, std::size_t length)
{
    return {DecodeStatus::complete, key, length};
}

Decoded partial()
{
    return {DecodeStatus::partial, {}, 0};
}

bool is_parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
// rxvt ends sequences with '$' for Shift, which is an intermediate byte on
// output; in keys it is always the end.
bool is_final(unsigned char b) { return (b >= 0x40 && b <= 0x7e) || b == '$'; }

// ESC then `introducer` ('[' or 'O') and what follows. `allow_intermediates`:
// CSI may carry them, SS3 only digits. Unfinished with nothing more coming,
// or broken off by a byte that cannot belong, it is one unknown key; with
// nothing after the introducer it was Alt and that key.
Decoded decode_escape_sequence(std::string_view bytes, bool more_may_follow, bool allow_intermediates)
{
    const KeyCode alt_introducer = alt_form(ordinary_key(bytes[1])).value_or(unknown_key);
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (is_final(b))
            return complete(unknown_key, i + 1);
        if (is_parameter(b) || (allow_intermediates && is_intermediate(b)))
            continue;
        return i == 2 ? complete(alt_introducer, 2) : complete(unknown_key, i);
    }
    if (more_may_follow)
        return partial();
    return bytes.size() == 2 ? complete(alt_introducer, 2) : complete(unknown_key, bytes.size());
}

// The Linux console's CSI [ X: always four bytes.
Decoded decode_linux_function_key(std::string_view bytes, bool more_may_follow)
{
    if (bytes.size() >= 4)
        return complete(unknown_key, 4);
    if (more_may_follow)
        return partial();
    return complete(unknown_key, bytes.size());
}

// Length of a UTF-8 character from its lead byte; 0 when it cannot lead.
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// A character beyond ASCII is one key, read as its code point. A byte that
// does not start valid UTF-8 is read as its own value.
Decoded decode_beyond_ascii(std::string_view bytes, bool more_may_follow)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = utf8_length(lead);
    const KeyCode lone_byte = ordinary_key(lead);
    if (length == 0)
        return complete(lone_byte, 1);
    int code_point = lead & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size())
            return more_may_follow ? partial() : complete(lone_byte, 1);
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xc0) != 0x80)
            return complete(lone_byte, 1);
        code_point = (code_point << 6) | (b & 0x3f);
    }
    // Overlong forms (E0 80 80 would read as 0, an extended key's lead),
    // surrogates and code points past U+10FFFF are not valid UTF-8 either.
    constexpr int shortest_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < shortest_for_length[length] || (code_point >= 0xd800 && code_point <= 0xdfff)
        || code_point > 0x10ffff)
        return complete(lone_byte, 1);
    return complete(ordinary_key(code_point), length);
}

Decoded decode(std::string_view bytes, const KeyTable& table, bool more_may_follow)
{
    if (bytes.empty())
        return {};
    const Decoded row = match_sequence(bytes, table);
    if (row.status == DecodeStatus::complete)
        return row;
    if (row.status == DecodeStatus::partial && more_may_follow)
        return partial();

    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first >= 0x80)
        return decode_beyond_ascii(bytes, more_may_follow);
    if (first != esc)
        return complete(ordinary_key(first), 1);

    if (bytes.size() == 1)
        return more_may_follow ? partial() : complete(ordinary_key(esc), 1);
    if (bytes[1] == '[' && bytes.size() > 2 && bytes[2] == '[')
        return decode_linux_function_key(bytes, more_may_follow);
    if (bytes[1] == '[')
        return decode_escape_sequence(bytes, more_may_follow, true);
    if (bytes[1] == 'O')
        return decode_escape_sequence(bytes, more_may_follow, false);

    // Alt: ESC and then one whole key.
    const Decoded rest = decode(bytes.substr(1), table, more_may_follow);
    if (rest.status != DecodeStatus::complete)
        return rest;
    return complete(alt_form(rest.key).value_or(unknown_key), rest.length + 1);
}

} // namespace

Decoded match_sequence(std::string_view bytes, const KeyTable& table)
{
    bool is_prefix = false;
    for (const KeySequence& row : table) {
        if (row.bytes.empty())
            continue;
        if (bytes.starts_with(row.bytes))
            return complete(row.key, row.bytes.size());
        if (std::string_view(row.bytes).starts_with(bytes))
            is_prefix = true;
    }
    return is_prefix ? partial() : Decoded{};
}

Decoded decode_key(std::string_view bytes, const KeyTable& table, bool more_may_follow)
{
    // A sequence this long is decided now, so the reader never waits on it.
    if (bytes.size() >= longest_key_sequence)
        more_may_follow = false;
    return decode(bytes.substr(0, longest_key_sequence), table, more_may_follow);
}

} // namespace daxi
