#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "block_start_request.hh"

namespace {

// A request counts only alone or at the start of a row: the last letter of
// a word is text.
TEST(BlockStartRequest, AloneOrOnARowOfItsOwn)
{
    const struct {
        std::string_view seen;
        std::optional<char> request;
    } cases[] = {
        {"C", 'C'},
        {"CCC", 'C'},
        {"G", 'G'},
        {"\x15", '\x15'},
        {"## Ready for binary (ymodem) download at 115200 bps...\r\nC", 'C'},
        {"Ready\nCC", 'C'},
        {"", std::nullopt},
        {"ABC", std::nullopt},
        {"login: ", std::nullopt},
        {"C\r\n", std::nullopt},
        {"\r\nX", std::nullopt},
        {"\r\nGC", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daxi::protocol::block_start_request(c.seen), c.request) << c.seen;
}

} // namespace
