// The header watch over what lrzsz really sends, cut at every point a read
// could end, and over text that only looks like a header.
#include "header_scanner.hh"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using daxi::talk::HeaderScanner;
using namespace std::string_literals;

// sz's opening and rz's ready header, byte for byte as lrzsz writes them.
const std::string sz_start = "rz\r**\x18" "B00000000000000\r\x8a\x11"s;
const std::string rz_ready = "**\x18" "B0100000023be50\r\x8a\x11"s;

struct Seen {
    std::string shown;
    std::vector<int> headers;
};

// Feeds the pieces one after the other, going on after each header, as the
// talk loop does for every header but ZRQINIT.
Seen scan(const std::vector<std::string>& pieces)
{
    HeaderScanner scanner;
    Seen seen;
    for (const auto& piece : pieces) {
        std::string_view rest = piece;
        while (!rest.empty()) {
            auto result = scanner.feed(rest, [&](std::string_view text) { seen.shown += text; });
            rest.remove_prefix(result.consumed);
            if (!result.header)
                break;
            seen.headers.push_back(*result.header);
        }
    }
    seen.shown += scanner.release();
    return seen;
}

std::vector<std::string> cut(const std::string& bytes, size_t at)
{
    return {bytes.substr(0, at), bytes.substr(at)};
}

TEST(HeaderScanner, FindsEachLrzszHeaderWhereverTheReadEnds)
{
    struct Case {
        std::string bytes;
        int type;
        std::string shown;
    };
    const Case cases[] = {
        {"login: " + sz_start + "after", 0, "login: rz\rafter"},
        {"ready " + rz_ready + "$ ", 1, "ready $ "},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= c.bytes.size(); ++at) {
            Seen seen = scan(cut(c.bytes, at));
            EXPECT_EQ(seen.headers, std::vector<int>{c.type}) << "cut at " << at;
            EXPECT_EQ(seen.shown, c.shown) << "cut at " << at;
        }
        std::vector<std::string> bytewise;
        for (char b : c.bytes)
            bytewise.emplace_back(1, b);
        Seen seen = scan(bytewise);
        EXPECT_EQ(seen.headers, std::vector<int>{c.type});
        EXPECT_EQ(seen.shown, c.shown);
    }
}

TEST(HeaderScanner, StopsRightAfterTheHeaderSoTheCallerCanHandOver)
{
    HeaderScanner scanner;
    std::string shown;
    std::string bytes = sz_start + "ZDATA";
    auto result = scanner.feed(bytes, [&](std::string_view text) { shown += text; });
    ASSERT_TRUE(result.header);
    EXPECT_EQ(*result.header, 0);
    EXPECT_EQ(bytes.substr(result.consumed), "\r\x8a\x11ZDATA");
    EXPECT_EQ(shown, "rz\r");
}

TEST(HeaderScanner, PassesLookAlikesThroughAsText)
{
    const std::string look_alikes[] = {
        "**\x18" "B00000000000001\r\n"s,       // wrong CRC
        "**\x18" "B0100000023be51"s,           // wrong CRC, last digit
        "**\x18" "B01000000g3be50"s,           // not a hex digit
        "**\x18" "A00000000000000"s,           // not a hex header
        "* ** *** **\x18 end"s,                // stars and a CAN in text
        "**B00000000000000"s,                  // no ZDLE
    };
    for (const auto& text : look_alikes) {
        for (size_t at = 0; at <= text.size(); ++at) {
            Seen seen = scan(cut(text, at));
            EXPECT_TRUE(seen.headers.empty()) << "cut at " << at;
            EXPECT_EQ(seen.shown, text) << "cut at " << at;
        }
    }
}

TEST(HeaderScanner, FindsAHeaderThatBeginsInsideALookAlike)
{
    // The extra stars and a broken header before the real one are text.
    std::string bytes = "***\x18" "B0000" + sz_start.substr(3);
    Seen seen = scan({bytes});
    EXPECT_EQ(seen.headers, std::vector<int>{0});
    EXPECT_EQ(seen.shown, "***\x18" "B0000");
}

TEST(HeaderScanner, HoldsTheStartOfAHeaderUntilItIsGivenUp)
{
    HeaderScanner scanner;
    std::string shown;
    scanner.feed("echo **\x18", [&](std::string_view text) { shown += text; });
    EXPECT_EQ(shown, "echo ");
    EXPECT_TRUE(scanner.holding());
    EXPECT_EQ(scanner.release(), "**\x18");
    EXPECT_FALSE(scanner.holding());
}

} // namespace
