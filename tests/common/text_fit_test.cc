// Fitting text to a terminal's width: rows broken at blanks, a number kept
// with its unit, a word longer than a row broken inside, names shortened in
// the middle; and the "program: message" lines built on them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "program_message.hh"
#include "text_fit.hh"

namespace daxi {
namespace {

using Rows = std::vector<std::string>;

TEST(TextFit, WrapsAtBlanks)
{
    struct Case {
        std::string text;
        int width;
        Rows rows;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"F1 leaves, Alt+B break.", 14, {"F1 leaves,", "Alt+B break."}},
        {"speed 12345: it can: 300 19200 38400", 31, {"speed 12345: it can: 300 19200", "38400"}},
        // A number keeps its unit, punctuation and all.
        {"Sent a.bin by ZMODEM in 1.0 s, 2.1 MiB/s", 26, {"Sent a.bin by ZMODEM in", "1.0 s, 2.1 MiB/s"}},
        {"a.bin (3000 bytes) to loop", 12, {"a.bin", "(3000 bytes)", "to loop"}},
        // ...but not a word that only looks like one.
        {"take 3 steps", 7, {"take 3", "steps"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"\u00e9t\u00e9 \u00e9t\u00e9", 4, {"\u00e9t\u00e9", "\u00e9t\u00e9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrap_at_blanks(c.text, c.width, true), c.rows) << c.text;
}

TEST(TextFit, ShortensInTheMiddle)
{
    EXPECT_EQ(shorten_middle("abcdefghij.zip", 9, true), "abcd\u2026.zip");
    EXPECT_EQ(shorten_middle("abcdefghij.zip", 9, false), "abc...zip");
    EXPECT_EQ(shorten_middle("short", 9, true), "short");
}

TEST(TextFit, CharactersKeepEachUtf8SequenceWhole)
{
    using Cells = std::vector<std::string_view>;
    EXPECT_EQ(characters("a\u00e9\u2026b", true), (Cells{"a", "\u00e9", "\u2026", "b"}));
    EXPECT_EQ(characters("a\u00e9", false), (Cells{"a", "\xc3", "\xa9"}));
    // A stray continuation byte stands alone at the start, and joins the
    // character before it elsewhere.
    EXPECT_EQ(characters("\x80\x80" "b\x80", true), (Cells{"\x80\x80", "b" "\x80"}));
    EXPECT_EQ(characters("", true), Cells{});
}

TEST(TextFit, CutAtTheEndWithAMark)
{
    EXPECT_EQ(cut_end("abcdefgh", 5, true, "\u2026"), "abcd\u2026");
    EXPECT_EQ(cut_end("\u00e9t\u00e9 \u00e9t\u00e9", 5, true, "\u2026"), "\u00e9t\u00e9 \u2026");
    EXPECT_EQ(cut_end("\u00e9t\u00e9", 2, false, ">"), "\xc3>");
    EXPECT_EQ(cut_end("abcde", 5, true, ">"), "abcde") << "what fits stays whole";
    EXPECT_EQ(cut_end("abc", 1, true, ">"), ">");
    EXPECT_EQ(cut_end("abc", 0, true, ">"), "");
}

TEST(TextFit, ClearedRowsClearEachRowBeforeItIsWritten)
{
    EXPECT_EQ(cleared_rows("one two", 4, true), "\r\x1b[Kone\r\n\x1b[Ktwo\r\n");
}

TEST(ProgramMessage, APlainLineWhereNoTerminalIs)
{
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(program_message(fd, "dsz", "cannot send a\x1b[2Jb"), "dsz: cannot send a?[2Jb\n");
    ::close(fd);
}

} // namespace
} // namespace daxi
