// Turns the bytes a terminal sends into PC key codes. Pure: no clock, no
// descriptor. Whether more bytes may still come is the caller's to say, so
// the wait that tells a lone Esc from the start of a sequence lives with
// the reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace daxi {

// A key as the PC keyboard gives it: an ordinary character code, or an
// extended key that reads as 0 and then this scan code.
struct KeyCode {
    bool extended = false;
    int code = 0;

    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

constexpr KeyCode ordinary_key(int code) { return {false, code}; }
constexpr KeyCode extended_key(int scan_code) { return {true, scan_code}; }

// The scan code of a key the PC keyboard has no code for (an unknown
// sequence, a modifier combination without a PC code). No PC key has it, so
// every caller's table treats it as a wrong key.
inline constexpr int unknown_scan_code = 255;
inline constexpr KeyCode unknown_key = extended_key(unknown_scan_code);

// Past this many bytes a sequence is taken as complete, so that a stream of
// garbage is a bounded number of wrong keys and never a wait without end.
inline constexpr std::size_t longest_key_sequence = 32;

// One row of the sequence table: these bytes are this key.
struct KeySequence {
    std::string bytes;
    KeyCode key;
};

using KeyTable = std::vector<KeySequence>;

enum class DecodeStatus {
    complete,   // `key` was decoded from the first `length` bytes
    partial,    // the bytes so far may start a longer sequence: wait for more
    no_match,   // nothing starts here
};

struct Decoded {
    DecodeStatus status = DecodeStatus::no_match;
    KeyCode key{};
    std::size_t length = 0;
};

// Looks the start of `bytes` up in the table alone: a row it begins with
// (complete), a row it is the beginning of (partial), or neither (no_match).
// The first row that matches wins.
Decoded match_sequence(std::string_view bytes, const KeyTable& table);

// Decodes one key from the start of `bytes`. `more_may_follow` false means no
// further byte will come in time, so whatever is there must be decided now:
// a lone ESC is Esc, ESC and one key is that key with Alt, an unfinished
// sequence is one unknown key. Empty input is no_match; anything else is
// complete, or partial only while more may follow.
Decoded decode_key(std::string_view bytes, const KeyTable& table, bool more_may_follow);

} // namespace daxi
