// What the layer takes from terminfo for $TERM: the cursor-address and
// clearing sequences (ANSI when there are none), padding left out, and key
// rows that come before the general table.
#include "key_decoder.hh"
#include "key_table.hh"
#include "screen_output.hh"
#include "terminal_strings.hh"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

daxi::TerminalStrings strings_for(const char* term)
{
    setenv("TERM", term, 1);
    const int fd = open("/dev/null", O_RDWR);
    daxi::TerminalStrings strings = daxi::load_terminal_strings(fd);
    close(fd);
    return strings;
}

struct TermCase {
    const char* term;
    std::string cursor_at_5_20;
    std::string clear;
};

std::ostream& operator<<(std::ostream& out, const TermCase& c) { return out << c.term; }

class TerminalSequences : public testing::TestWithParam<TermCase> {
protected:
    void TearDown() override { unsetenv("TERM"); }
};

TEST_P(TerminalSequences, CursorAndClear)
{
    const daxi::TerminalStrings strings = strings_for(GetParam().term);
    EXPECT_EQ(daxi::cursor_sequence(strings, 5, 20), GetParam().cursor_at_5_20);
    EXPECT_EQ(daxi::clear_sequence(strings), GetParam().clear);
}

const TermCase term_cases[] = {
    {"xterm", "\x1b[20;5H", "\x1b(B\x1b[m\x1b[1;1H\x1b[J"},
    // vt100's entries carry padding ($<5>), which is a delay, not bytes
    {"vt100", "\x1b[20;5H", "\x1b[m\x0f\x1b[1;1H\x1b[J"},
    {"dumb", "\x1b[20;5H", "\x1b[m\x1b[1;1H\x1b[J"},
    {"no-such-terminal-anywhere", "\x1b[20;5H", "\x1b[m\x1b[1;1H\x1b[J"},
};
INSTANTIATE_TEST_SUITE_P(Terms, TerminalSequences, testing::ValuesIn(term_cases),
                         [](const auto& info) {
                             std::string name = info.param.term;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

daxi::KeyCode decoded_with(const daxi::TerminalStrings& strings, std::string_view bytes)
{
    daxi::KeyTable table = strings.keys;
    const daxi::KeyTable builtin = daxi::builtin_key_sequences();
    table.insert(table.end(), builtin.begin(), builtin.end());
    return daxi::decode_key(bytes, table, false).key;
}

TEST(TerminalKeys, RowsComeFromTheTerminalsEntry)
{
    const daxi::TerminalStrings linux_console = strings_for("linux");
    EXPECT_EQ(decoded_with(linux_console, "\x1b[[A"), daxi::extended_key(59));
    const daxi::TerminalStrings xterm = strings_for("xterm");
    EXPECT_EQ(decoded_with(xterm, "\x1bOH"), daxi::extended_key(71));
    EXPECT_EQ(decoded_with(xterm, "\x1b[Z"), daxi::extended_key(15));
    unsetenv("TERM");
}

// Where the running terminal says otherwise, it wins: vt100's F10 is what
// the keypad's 8 sends elsewhere.
TEST(TerminalKeys, TheTerminalsOwnRowsWin)
{
    const daxi::TerminalStrings vt100 = strings_for("vt100");
    EXPECT_EQ(decoded_with(vt100, "\x1bOx"), daxi::extended_key(68));
    EXPECT_EQ(decoded_with(daxi::TerminalStrings{}, "\x1bOx"), daxi::ordinary_key('8'));
    unsetenv("TERM");
}

// Keys that send a bare control character would hide that character's own
// code; they are not taken.
TEST(TerminalKeys, OnlyEscapeSequencesAreTaken)
{
    for (const char* term : {"xterm", "linux", "vt100", "adm3a", "dumb"}) {
        for (const daxi::KeySequence& row : strings_for(term).keys) {
            EXPECT_GE(row.bytes.size(), 2u) << term;
            EXPECT_EQ(row.bytes[0], '\x1b') << term;
        }
    }
    unsetenv("TERM");
}

} // namespace
