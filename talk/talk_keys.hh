// Splits what the keyboard sends while we talk into the keys `t` acts on and
// everything else, which goes to the line byte for byte. Every key `t` acts
// on begins with ESC, so only an ESC is ever looked at or waited on.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "key_decoder.hh"

namespace daxi::talk {

enum class TalkKey { leave, menu, receive_ymodem, send_break, echo, parity };

struct TalkKeyBinding {
    int scan_code;
    TalkKey key;
};

inline constexpr std::array<TalkKeyBinding, 7> talk_key_bindings{{
    {59, TalkKey::leave},           // F1
    {45, TalkKey::leave},           // Alt+X
    {60, TalkKey::menu},            // F2
    {61, TalkKey::receive_ymodem},  // F3
    {48, TalkKey::send_break},      // Alt+B
    {35, TalkKey::echo},            // Alt+H
    {25, TalkKey::parity},          // Alt+P
}};

std::optional<TalkKey> talk_key_of(KeyCode key);

class TalkKeys {
public:
    explicit TalkKeys(KeyTable table) : m_table(std::move(table)) {}

    // Takes the keyboard's bytes. Bytes for the line go to forward(string_view),
    // keys `t` acts on to act(TalkKey), in the order typed; when act returns
    // false the bytes after its key are kept for the next call. With
    // more_may_follow, an ESC that may begin a longer key is kept back until
    // the next call.
    template <typename Forward, typename Act>
    void feed(std::string_view bytes, bool more_may_follow, Forward&& forward, Act&& act);

    // Bytes are kept back: an ESC waiting for the rest of its key, or what
    // followed a key that stopped the feed.
    bool waiting() const { return !m_kept.empty(); }

private:
    KeyTable m_table;
    std::string m_kept;
};

template <typename Forward, typename Act>
void TalkKeys::feed(std::string_view bytes, bool more_may_follow, Forward&& forward, Act&& act)
{
    std::string joined;
    if (!m_kept.empty()) {
        joined = m_kept + std::string(bytes);
        m_kept.clear();
        bytes = joined;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t escape = bytes.find('\x1b', i);
        std::size_t plain_end = escape == std::string_view::npos ? bytes.size() : escape;
        if (plain_end > i)
            forward(bytes.substr(i, plain_end - i));
        i = plain_end;
        if (i == bytes.size())
            break;
        Decoded decoded = decode_key(bytes.substr(i), m_table, more_may_follow);
        if (decoded.status != DecodeStatus::complete) {
            m_kept = std::string(bytes.substr(i));
            return;
        }
        i += decoded.length;
        auto key = talk_key_of(decoded.key);
        if (!key) {
            forward(bytes.substr(i - decoded.length, decoded.length));
        } else if (!act(*key)) {
            m_kept = std::string(bytes.substr(i));
            return;
        }
    }
}

} // namespace daxi::talk
