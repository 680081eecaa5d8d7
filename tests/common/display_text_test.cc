// What may reach the terminal from outside text: controls of both kinds and
// broken UTF-8 become '?', one for each control or bad byte; the rest is kept.
#include "display_text.hh"
#include "search_path.hh"
#include "utf8_locale.hh"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace daxi {
namespace {

struct TextCase {
    std::string text, shown;
};

TEST(DisplayableText, KeepsValidTextAndMarksEachControlOrBadByte)
{
    const TextCase cases[] = {
        {"", ""},
        {"FILE.ZIP", "FILE.ZIP"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},                       // U+00A0 is the first after C1
        {"a\x1b[2Jb", "a?[2Jb"},                                 // C0
        {std::string("n\0l", 3), "n?l"},
        {"tab\there\r\n", "tab?here??"},
        {"del\x7f", "del?"},
        {"c1\xc2\x9b" "31m", "c1?31m"},                          // U+009B: one character, one '?'
        {"\xc2\x80\xc2\x9f", "??"},
        {"raw\x9b" "31m\x85", "raw?31m?"},                       // C1 as raw bytes
        {"lone\xc3", "lone?"},                                   // cut short at the end
        {"\xc3!", "?!"},                                         // lead without continuation
        {"\xe2\x82!", "?" "?!"},                                 // each byte of a broken sequence
        {"\xc0\xaf", "??"},                                      // overlong '/'
        {"\xe0\x80\xaf", "???"},                                 // overlong, three bytes
        {"\xed\xa0\x80", "???"},                                 // a surrogate
        {"\xf4\x90\x80\x80", "????"},                            // past U+10FFFF
        {"\xf5\xff\xfe", "???"},                                 // never in UTF-8
        {"\xa9", "?"},                                           // a stray continuation
        {"%s%n", "%s%n"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(displayable(c.text), c.shown) << c.text;
}

TEST(DisplayableText, ByteTerminalsKeepHighBytesButNotC1)
{
    const TextCase cases[] = {
        {"x\x9b" "2Jy\x85\xe9", "x?2Jy?\xe9"},
        {"\x1b\x7f\x80\x9f\xa0\xff", "????\xa0\xff"},
        {"plain", "plain"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(displayable_bytes(c.text), c.shown) << c.text;
}

// A valid UTF-8 character can hold a C1 byte (U+011B is C4 9B): shown a byte
// a character, that byte would be a control.
TEST(DisplayableText, TheTerminalDecidesWhatIsAControl)
{
    EXPECT_EQ(displayable("\xc4\x9b\x9b", true), "\xc4\x9b?");
    EXPECT_EQ(displayable("\xc4\x9b\x9b", false), "\xc4??");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C", 1);
    EXPECT_EQ(displayable_here("\xc4\x9b"), "\xc4?");
    setenv("LANG", "C.UTF-8", 1);
    EXPECT_EQ(displayable_here("\xc4\x9b"), "\xc4\x9b");
}

TEST(Utf8Locale, FollowsTheEnvironment)
{
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
    EXPECT_TRUE(locale_is_utf8());
    setenv("LC_ALL", "C", 1);
    EXPECT_FALSE(locale_is_utf8());
}

TEST(SearchPath, SplitsEveryEntryAndKeepsEmptyOnes)
{
    struct Case {
        std::string path;
        std::vector<std::string_view> entries;
    };
    const Case cases[] = {
        {"", {""}},
        {"/bin", {"/bin"}},
        {"/usr/bin:/bin", {"/usr/bin", "/bin"}},
        {":/bin:", {"", "/bin", ""}},
        {"/a::/b", {"/a", "", "/b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_entries(c.path), c.entries) << c.path;
}

TEST(SearchPath, FolderAboveStopsAtTheRoot)
{
    EXPECT_EQ(folder_above("/p/libexec/daxi/command", 3), "/p");
    EXPECT_EQ(folder_above("/libexec/daxi/command", 3), "/");
    EXPECT_EQ(folder_above("/daxi/command", 3), "/");
    EXPECT_EQ(folder_above("command", 1), "");
    EXPECT_EQ(folder_above("/a/b", 0), "/a/b");
}

TEST(SearchPath, TheRunningProgramIsThisTest)
{
    const std::string self = running_program_path();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.front(), '/');
    EXPECT_NE(self.find("display_text_test"), std::string::npos) << self;
}

} // namespace
} // namespace daxi
