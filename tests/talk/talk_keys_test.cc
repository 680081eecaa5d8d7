// What `t` takes from the keyboard: its own keys in every form terminals
// send them, and everything else passed to the line byte for byte.
#include "talk_keys.hh"

#include "key_table.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using daxi::talk::TalkKey;
using daxi::talk::TalkKeys;
using namespace std::string_literals;

struct Split {
    std::string to_line;
    std::vector<TalkKey> keys;
};

// Feeds the pieces as reads that more may follow, then says nothing more
// comes; a key in `stopping` stops its feed, as the talk loop's children do.
Split split(const std::vector<std::string>& pieces, std::vector<TalkKey> stopping = {})
{
    TalkKeys keys(daxi::builtin_key_sequences());
    Split result;
    auto forward = [&](std::string_view bytes) { result.to_line += bytes; };
    auto act = [&](TalkKey key) {
        result.keys.push_back(key);
        return std::find(stopping.begin(), stopping.end(), key) == stopping.end();
    };
    for (const auto& piece : pieces)
        keys.feed(piece, true, forward, act);
    while (keys.waiting())
        keys.feed({}, false, forward, act);
    return result;
}

TEST(TalkKeys, TakesItsOwnKeysInEveryForm)
{
    struct Case {
        std::string bytes;
        TalkKey key;
    };
    const Case cases[] = {
        {"\x1bOP", TalkKey::leave},          // F1, xterm
        {"\x1b[11~", TalkKey::leave},        // F1, vt220
        {"\x1b[[A", TalkKey::leave},         // F1, Linux console
        {"\x1bx", TalkKey::leave},           // Alt+X
        {"\x1bOQ", TalkKey::menu},           // F2
        {"\x1b[12~", TalkKey::menu},
        {"\x1bOR", TalkKey::receive_ymodem}, // F3
        {"\x1b[[C", TalkKey::receive_ymodem},
        {"\x1b" "b", TalkKey::send_break},   // Alt+B
        {"\x1bh", TalkKey::echo},            // Alt+H
        {"\x1bp", TalkKey::parity},          // Alt+P
    };
    for (const auto& c : cases) {
        Split whole = split({"a" + c.bytes + "z"});
        EXPECT_EQ(whole.to_line, "az") << c.bytes;
        EXPECT_EQ(whole.keys, std::vector<TalkKey>{c.key}) << c.bytes;
        for (size_t at = 1; at < c.bytes.size(); ++at) {
            Split pieces = split({c.bytes.substr(0, at), c.bytes.substr(at)});
            EXPECT_EQ(pieces.keys, std::vector<TalkKey>{c.key}) << c.bytes << " cut at " << at;
            EXPECT_EQ(pieces.to_line, "");
        }
    }
}

TEST(TalkKeys, PassesEverythingElseUnchanged)
{
    const std::string typed[] = {
        "ls -l\r",
        "\x1b[A\x1b[B\x1bOD",          // cursor keys, for the far side's editor
        "\x1bOS\x1b[15~",              // F4, F5: not ours
        "\x1b:wq\r",                   // Esc then a command, as vi takes it
        "\x03\x1a\x11\x13\x00\x7f"s,   // control codes, NUL and DEL
        "caf\xc3\xa9 \xff\xfe\x80",    // UTF-8 and bytes that are not
        "\x1b",                        // a lone Esc, once nothing more comes
        "\x1b\x1b",
        "\x1b[",
    };
    for (const auto& bytes : typed) {
        Split result = split({bytes});
        EXPECT_EQ(result.to_line, bytes);
        EXPECT_TRUE(result.keys.empty()) << bytes;
    }
}

TEST(TalkKeys, KeepsWhatFollowsAStoppingKeyForLater)
{
    TalkKeys keys(daxi::builtin_key_sequences());
    std::string to_line;
    std::vector<TalkKey> acted;
    auto forward = [&](std::string_view bytes) { to_line += bytes; };
    auto stop = [&](TalkKey key) {
        acted.push_back(key);
        return false;
    };
    keys.feed("ab\x1bOQcd", true, forward, stop);
    EXPECT_EQ(to_line, "ab");
    EXPECT_EQ(acted, std::vector<TalkKey>{TalkKey::menu});
    ASSERT_TRUE(keys.waiting());
    keys.feed("e", true, forward, stop);
    EXPECT_EQ(to_line, "abcde");
    EXPECT_FALSE(keys.waiting());
}

} // namespace
