// Reading keys from standard input that is a pipe: bytes one by one, the
// wait that makes a lone ESC Esc, the pending second code, and the end of
// input reported, not spun on.
#include "key_reader.hh"
#include "key_table.hh"
#include "pipe_fixture.hh"

#include <gtest/gtest.h>

#include <optional>
#include <pty.h>
#include <vector>

namespace {

struct Keys {
    daxi::test::InputPipe input;
    daxi::TerminalMode mode{input.reading()};
    daxi::KeyReader reader{input.reading(), mode, daxi::builtin_key_sequences()};
};

TEST(ReadKey, ExtendedKeyGivesZeroThenScanCode)
{
    Keys keys;
    keys.input.write_bytes("\x1bOP");
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), 59);
}

// The scan code waits for the next read, whoever makes it, and comes before
// anything typed after.
TEST(ReadKey, PendingScanCodeComesBeforeLaterKeys)
{
    Keys keys;
    keys.input.write_bytes("\x1bOP" "a\x1b[24~");
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), 59);
    EXPECT_EQ(keys.reader.read_key(), 'a');
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), 134);
}

// Nothing after the ESC within the wait: it was Esc; what comes later is a key
// of its own, not the end of a sequence.
TEST(ReadKey, LoneEscAfterTheWait)
{
    Keys keys;
    keys.input.write_bytes("\x1b");
    EXPECT_EQ(keys.reader.read_key(), 27);
    keys.input.write_bytes("[A");
    EXPECT_EQ(keys.reader.read_key(), '[');
    EXPECT_EQ(keys.reader.read_key(), 'A');
}

TEST(ReadKey, UnknownSequenceIsOneWrongKey)
{
    Keys keys;
    keys.input.write_bytes("\x1b[99;9~x");
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), daxi::unknown_scan_code);
    EXPECT_EQ(keys.reader.read_key(), 'x');
}

// The pipe has ended: no key can come. Every later read says so at once.
TEST(ReadKey, EndOfInputIsReportedEveryTime)
{
    Keys keys;
    keys.input.write_bytes("q");
    keys.input.close_writing();
    EXPECT_EQ(keys.reader.read_key(), 'q');
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keys.reader.read_key(), std::nullopt);
}

// An unfinished sequence at the end of input is still one key, then the end.
TEST(ReadKey, UnfinishedSequenceAtEndOfInput)
{
    Keys keys;
    keys.input.write_bytes("\x1b[1;");
    keys.input.close_writing();
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), daxi::unknown_scan_code);
    EXPECT_EQ(keys.reader.read_key(), std::nullopt);
}

TEST(ReadKey, PendingScanCodeSurvivesEndOfInput)
{
    Keys keys;
    keys.input.write_bytes("\x1bx");
    keys.input.close_writing();
    EXPECT_EQ(keys.reader.read_key(), 0);
    EXPECT_EQ(keys.reader.read_key(), 45);
    EXPECT_EQ(keys.reader.read_key(), std::nullopt);
}

// Keys are read a byte at a time: what follows the key stays in the input
// for whoever reads next (a child process).
TEST(ReadKey, TakesNoMoreThanTheKey)
{
    Keys keys;
    keys.input.write_bytes("\x1a" "for the child\n");
    EXPECT_EQ(keys.reader.read_key(), 26);
    EXPECT_EQ(keys.input.rest(), "for the child\n");
}

// A terminal that hung up: no key can come, and every later read says so
// at once instead of spinning or waiting.
TEST(ReadKey, HungUpTerminalEndsKeysForGood)
{
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    {
        daxi::TerminalMode mode(terminal);
        ASSERT_TRUE(mode.is_terminal());
        daxi::KeyReader reader(terminal, mode, daxi::builtin_key_sequences());
        ASSERT_EQ(write(master, "\x1bOQ", 3), 3);
        EXPECT_EQ(reader.read_key(), 0);
        close(master);
        EXPECT_EQ(reader.read_key(), 60);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(reader.read_key(), std::nullopt);
    }
    close(terminal);
}

} // namespace
