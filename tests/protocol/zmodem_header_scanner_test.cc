// The talk mode's look for a transfer's start: a ZRQINIT or ZRINIT found
// across reads split anywhere, every other byte handed back unchanged, and
// runs of ZPADs passed on without being held.
#include <gtest/gtest.h>

#include "zmodem_header_scanner.hh"

namespace {

using namespace daxi::protocol;
using namespace daxi::protocol::zmodem;

const std::string zrqinit = std::string("**\x18" "B00000000000000\r\x8a\x11");
const std::string zrinit = std::string("**\x18" "B0100000023be50\r\x8a\x11");

Bytes bytes(const std::string& s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

struct Scan {
    std::string text;
    std::vector<Type> found;
    std::string after;  // what came after the first header, untaken
};

// Feeds stream in pieces of the given sizes (the last repeated), stops at the
// first header; held bytes at the end are released.
Scan scan(const std::string& stream, std::vector<std::size_t> pieces)
{
    HeaderScanner scanner;
    Scan out;
    std::size_t at = 0, k = 0;
    while (at < stream.size()) {
        std::size_t n = std::min(pieces[std::min(k++, pieces.size() - 1)], stream.size() - at);
        Bytes piece = bytes(stream).subspan(at, n);
        auto result = scanner.feed(piece, out.text);
        if (result.header) {
            out.found.push_back(result.header->type);
            // What follows goes to the engine.
            out.after = stream.substr(at + result.consumed);
            return out;
        }
        EXPECT_EQ(result.consumed, n);
        at += n;
    }
    out.text += scanner.release();
    return out;
}

TEST(ZmodemHeaderScanner, FindsTheStartSplitAnywhere)
{
    for (const auto& [header, type] : {std::pair{zrqinit, Type::rqinit}, std::pair{zrinit, Type::rinit}}) {
        std::string stream = "rz\r* a star ** two\r\n" + header + "after";
        for (std::size_t split = 1; split <= stream.size(); ++split) {
            Scan whole = scan(stream, {split, stream.size()});
            ASSERT_EQ(whole.found.size(), 1u) << split;
            EXPECT_EQ(whole.found[0], type);
            EXPECT_EQ(whole.text, "rz\r* a star ** two\r\n") << split;
            EXPECT_EQ(whole.after, "\r\x8a\x11" "after") << split;
        }
        Scan bytewise = scan(stream, {1});
        ASSERT_EQ(bytewise.found.size(), 1u);
        EXPECT_EQ(bytewise.text, "rz\r* a star ** two\r\n");
    }
}

TEST(ZmodemHeaderScanner, LookAlikesAreTextByteForByte)
{
    std::string stream = std::string("a * b ** c **\x18 d ***\x18" "B0z **\x18" "B0100000023be51\r\n"  // wrong CRC
                                     "**\x18" "B0800000000022d\r\n"                                     // ZFIN: not a start
                                     "****\x18" "A0") +
                         std::string(1, '\0') + "\xff*";
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(1000)}) {
        Scan s = scan(stream, {piece});
        EXPECT_TRUE(s.found.empty()) << piece;
        EXPECT_EQ(s.text, stream) << piece;
    }
}

TEST(ZmodemHeaderScanner, ALineOfStarsIsNotHeldBack)
{
    HeaderScanner scanner;
    std::string text;
    std::string stars(10000, '*');
    auto result = scanner.feed(bytes(stars), text);
    EXPECT_EQ(result.consumed, stars.size());
    // Only the last two may begin a header.
    EXPECT_EQ(text.size(), stars.size() - 2);
    EXPECT_TRUE(scanner.holding());
    EXPECT_EQ(scanner.release(), "**");
    text.clear();
    scanner.feed(bytes("*\r\n"), text);
    EXPECT_EQ(text, "*\r\n");
    EXPECT_FALSE(scanner.holding());
}

TEST(ZmodemHeaderScanner, TheHeadersLineEndIsTakenWithIt)
{
    HeaderScanner scanner;
    std::string text;
    std::string stream = zrinit + "$ ";
    auto result = scanner.feed(bytes(stream), text);
    ASSERT_TRUE(result.header);
    EXPECT_EQ(result.header->flag(f0), 0x23);
    EXPECT_EQ(result.consumed, zrinit.size() - 3);
    text.clear();
    auto rest = scanner.feed(bytes(stream).subspan(result.consumed), text);
    EXPECT_EQ(rest.consumed, 5u);
    EXPECT_EQ(text, "$ ");
}

} // namespace
