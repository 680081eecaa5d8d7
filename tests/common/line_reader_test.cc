// Reading lines from standard input that is a pipe or a file: line ends,
// the end of input in its forms, over-long lines, and that exactly the line
// is taken from the input, so a child started later reads on from there.
#include "line_reader.hh"
#include "pipe_fixture.hh"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <vector>

using daxi::LineResult;

namespace {

struct Read {
    LineResult result;
    std::string field;  // what the field holds afterwards; it starts as "old"
};

struct LineCase {
    const char* name;
    std::string input;
    std::size_t limit;
    std::vector<Read> reads;
    std::string left_in_input;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

const LineCase line_cases[] = {
    {"EnterEndsTheLine", "abc\n", 10, {{LineResult::line, "abc"}, {LineResult::ended, "abc"}}, ""},
    {"LineEndNotStored", "abc\r\n", 10, {{LineResult::line, "abc"}}, ""},
    {"EmptyLineStoresEmpty", "\nabc\n", 10, {{LineResult::line, ""}, {LineResult::line, "abc"}}, ""},
    {"BlanksKept", "  a b  \n", 10, {{LineResult::line, "  a b  "}}, ""},
    {"NothingAtAllStoresNothing", "", 10, {{LineResult::ended, "old"}, {LineResult::ended, "old"}}, ""},
    {"LastLineWithoutEnd", "one\ntwo", 10,
     {{LineResult::line, "one"}, {LineResult::line, "two"}, {LineResult::ended, "two"}}, ""},
    {"CtrlZEndsLineAndInput", "abc\x1a" "def\nghi\n", 10,
     {{LineResult::line, "abc"}, {LineResult::ended, "abc"}, {LineResult::ended, "abc"}}, "def\nghi\n"},
    {"CtrlZAloneStoresNothingAndEnds", "\x1a" "abc\n", 10,
     {{LineResult::ended, "old"}, {LineResult::ended, "old"}}, "abc\n"},
    {"CtrlZAfterLines", "a\nb\n\x1a", 10,
     {{LineResult::line, "a"}, {LineResult::line, "b"}, {LineResult::ended, "b"}}, ""},
    {"ExactlyTheLimit", "abcde\n", 5, {{LineResult::line, "abcde"}}, ""},
    {"ExactlyTheLimitWithCrLf", "abcde\r\n", 5, {{LineResult::line, "abcde"}}, ""},
    {"OneOverTheLimit", "abcdef\nnext\n", 5, {{LineResult::too_long, "old"}, {LineResult::line, "next"}}, ""},
    {"FarOverTheLimitDiscardsTheRest", std::string(10000, 'x') + "\nnext\n", 99,
     {{LineResult::too_long, "old"}, {LineResult::line, "next"}}, ""},
    {"OverLongEndedByEndOfFile", "abcdefgh", 3, {{LineResult::too_long, "old"}, {LineResult::ended, "old"}}, ""},
    {"OverLongEndedByCtrlZ", "abcdefgh\x1arest\n", 3,
     {{LineResult::too_long, "old"}, {LineResult::ended, "old"}}, "rest\n"},
    {"OnlyTheLineIsTaken", "first\nsecond\nthird\n", 10, {{LineResult::line, "first"}}, "second\nthird\n"},
    {"ZeroLimitTakesOnlyEmpty", "\nx\n", 0, {{LineResult::line, ""}, {LineResult::too_long, ""}}, ""},
};

class ReadLineFromPipe : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineFromPipe, GivesResultsAndLeavesTheRest)
{
    const LineCase& c = GetParam();
    daxi::test::InputPipe input;
    input.write_bytes(c.input);
    input.close_writing();
    daxi::TerminalMode mode(input.reading());
    ASSERT_FALSE(mode.is_terminal());
    daxi::LineReader reader(input.reading(), mode);
    std::string field = "old";
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        EXPECT_EQ(reader.read_line(field, c.limit), c.reads[i].result) << "read " << i;
        EXPECT_EQ(field, c.reads[i].field) << "read " << i;
    }
    EXPECT_EQ(input.rest(), c.left_in_input);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLineFromPipe, testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe still open: reading waits for the line, then stops at its end.
TEST(ReadLine, WaitsOnAnOpenPipeAndTakesOneLine)
{
    daxi::test::InputPipe input;
    input.write_bytes("typed\nahead");
    daxi::TerminalMode mode(input.reading());
    daxi::LineReader reader(input.reading(), mode);
    std::string field;
    EXPECT_EQ(reader.read_line(field, 20), LineResult::line);
    EXPECT_EQ(field, "typed");
    EXPECT_EQ(input.rest(), "ahead");
}

// Standard input taken from a file.
TEST(ReadLine, ReadsFromAFile)
{
    std::string path = (std::filesystem::temp_directory_path() / "daxi-line-XXXXXX").string();
    const int fd = mkstemp(path.data());
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, "C:\\DL\r\n300\r\n", 12), 12);
    lseek(fd, 0, SEEK_SET);
    {
        daxi::TerminalMode mode(fd);
        daxi::LineReader reader(fd, mode);
        std::string field;
        EXPECT_EQ(reader.read_line(field, 99), LineResult::line);
        EXPECT_EQ(field, "C:\\DL");
        EXPECT_EQ(reader.read_line(field, 99), LineResult::line);
        EXPECT_EQ(field, "300");
        EXPECT_EQ(reader.read_line(field, 99), LineResult::ended);
        EXPECT_EQ(field, "300");
    }
    close(fd);
    std::remove(path.c_str());
}

// Input that cannot be read is no end of input: the read says it failed,
// keeps the field, and so does every later one.
TEST(ReadLine, UnreadableInputFails)
{
    struct Case {
        const char* what;
        int fd;
    };
    const int directory = open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_NE(directory, -1);
    for (const Case& c : {Case{"a directory", directory}, Case{"a closed descriptor", 1000}}) {
        SCOPED_TRACE(c.what);
        daxi::TerminalMode mode(c.fd);
        daxi::LineReader reader(c.fd, mode);
        std::string field = "old";
        EXPECT_EQ(reader.read_line(field, 20), LineResult::failed);
        EXPECT_EQ(reader.read_line(field, 20), LineResult::failed);
        EXPECT_EQ(field, "old");
    }
    close(directory);
}

// A terminal that hung up ends the input for good.
TEST(ReadLine, HungUpTerminalEndsInput)
{
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    {
        daxi::TerminalMode mode(terminal);
        ASSERT_TRUE(mode.is_terminal());
        daxi::LineReader reader(terminal, mode);
        ASSERT_EQ(write(master, "typed\n", 6), 6);
        std::string field = "old";
        EXPECT_EQ(reader.read_line(field, 20), LineResult::line);
        EXPECT_EQ(field, "typed");
        close(master);
        EXPECT_EQ(reader.read_line(field, 20), LineResult::ended);
        EXPECT_EQ(reader.read_line(field, 20), LineResult::ended);
        EXPECT_EQ(field, "typed");
    }
    close(terminal);
}

} // namespace
