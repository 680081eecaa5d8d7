// The one reader of the numbers users, files and the environment write.
#include "decimal_number.hh"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace daxi {
namespace {

struct Case {
    std::string_view text;
    std::uint64_t most;
    std::optional<std::uint64_t> value;
};

TEST(DecimalNumber, DigitsAloneUpToTheBound)
{
    constexpr auto none = std::nullopt;
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {"0", 255, 0},
        {"7", 255, 7},
        {"255", 255, 255},
        {"256", 255, none},
        {"007", 255, 7},
        {"", 255, none},
        {"-1", 255, none},
        {"+1", 255, none},
        {" 1", 255, none},
        {"1 ", 255, none},
        {"1\n", 255, none},
        {"12a", 255, none},
        {"0x10", 255, none},
        {"1.5", 255, none},
        {"18446744073709551615", top, top},
        {"18446744073709551616", top, none},
        {"99999999999999999999999", top, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(decimal_number(c.text, c.most), c.value);
    }
}

} // namespace
} // namespace daxi
