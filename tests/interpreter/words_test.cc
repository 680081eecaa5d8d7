// Comparing names without regard to case: ASCII letters only, so that
// characters 32 apart that are not letters ([ and {, @ and `, bytes past
// ASCII) stay different. The fuzz target's model of the program lookup
// leans on this comparison, so it is pinned down here.
#include "words.hh"

#include <gtest/gtest.h>

namespace daxi::interpreter {
namespace {

TEST(SameLetters, OnlyAsciiLettersIgnoreCase)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"", "", true},
        {"prog.com", "PROG.COM", true},
        {"MiXeD.CoM", "mixed.com", true},
        {"az", "AZ", true},
        {"prog", "prog.com", false},
        {"a", "b", false},
        {"[", "{", false},
        {"@", "`", false},
        {"]", "}", false},
        {"\xC9", "\xE9", false},
        {"1", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(same_letters(c.a, c.b), c.same);
        EXPECT_EQ(same_letters(c.b, c.a), c.same);
    }
}

} // namespace
} // namespace daxi::interpreter
