// `dsz ... t` as a user meets it: typing, the keys of t, the far side
// hanging up, and the line as t leaves it.
#include <gtest/gtest.h>

#include <regex>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "talk_fixture.hh"
#include "pty_mode.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

TEST(Talk, TypedCommandsRunOnTheFarShellEightBitCleanBothWays)
{
    Talk talk;
    EXPECT_TRUE(talk.run_far("echo $((6*7))x", "42x"));
    // Keys beyond ASCII reach the far side as typed, and its bytes the screen.
    EXPECT_TRUE(talk.run_far("echo \xc3\xa9 | od -An -tx1", "c3 a9 0a"));
    EXPECT_TRUE(talk.run_far("printf 'caf\\303\\251 ok\\n'", "caf\xc3\xa9 ok"));
    // Control keys other than ours go through: Ctrl+C ends the far command.
    ASSERT_TRUE(talk.run_far("sleep 1000", "sleep 1000"));
    ASSERT_TRUE(talk.session->wait_quiet());
    int prompts = talk.rows_with(far_prompt);
    talk.session->send(ctrl('c'));
    EXPECT_TRUE(talk.session->wait_until([&] { return talk.rows_with(far_prompt) == prompts + 1; }))
        << talk.session->screen_text();
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

TEST(Talk, AltPClearsTheEighthBitOfWhatIsShownAndBack)
{
    Talk talk({"-8g"});
    talk.session->send(alt('p'));
    ASSERT_TRUE(talk.session->wait_for_text("7-bit"));
    // 0xC3 0xA9 with the eighth bit cleared are 'C' and ')'.
    EXPECT_TRUE(talk.run_far("printf 'x\\303\\251y\\n'", "xC)y")) << talk.session->screen_text();
    talk.session->send(alt('p'));
    ASSERT_TRUE(talk.session->wait_for_text("8-bit"));
    EXPECT_TRUE(talk.run_far("printf 'v\\303\\251w\\n'", "v\xc3\xa9w")) << talk.session->screen_text();
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

TEST(Talk, AZmodemLookAlikeIsShownAndStartsNothing)
{
    Talk talk;
    // A wrong CRC: text like any other (the terminal shows no CAN).
    EXPECT_TRUE(talk.run_far("printf 'A**\\030B00000000000001Z\\n'", "A**B00000000000001Z"));
    EXPECT_EQ(talk.session->screen_text().find("ZMODEM"), std::string::npos);
    // The far side's rz ready header: hidden with its line end, and pointed
    // out in one line.
    EXPECT_TRUE(talk.run_far("printf 'A**\\030B0100000023be50\\r\\212\\021Z\\n'", "waits for a file"));
    const std::string around = "\nA\ndsz: the far side waits for a file (rz): press F2 for the menu and send it from"
                               " there.\nZ\n";
    EXPECT_TRUE(talk.session->wait_until([&] { return talk.session->screen_text().find(around) != std::string::npos; }))
        << talk.session->screen_text();
    EXPECT_TRUE(talk.run_far("echo still-here", "still-here"));
    talk.session->send(alt('x'));
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

TEST(Talk, AltHStepsThroughTheEchoModes)
{
    Talk talk;
    // The far side no longer echoes; what shows is our own echo.
    ASSERT_TRUE(talk.run_far("stty -echo; echo qu''iet", "quiet"));
    talk.session->send("cat >/dev/null\r");
    talk.session->send("hidden");
    talk.session->send(alt('h'));
    ASSERT_TRUE(talk.session->wait_for_text("echo on (half duplex)"));
    talk.session->send("shown1\r");
    ASSERT_TRUE(talk.session->wait_for_text("shown1")) << talk.session->screen_text();
    auto [column, row] = talk.session->cursor();
    EXPECT_EQ(column, 1) << "Enter alone goes back to the line's start";
    talk.session->send(alt('h'));
    ASSERT_TRUE(talk.session->wait_for_text("Enter shown as a new line"));
    auto [note_column, note_row] = talk.session->cursor();
    talk.session->send("shown2\r");
    ASSERT_TRUE(talk.session->wait_for_text("shown2"));
    EXPECT_EQ(talk.session->cursor(), std::make_pair(1, note_row + 1));
    talk.session->send(alt('h'));
    ASSERT_TRUE(talk.session->wait_for_text("echo off (full duplex)"));
    talk.session->send("hidden2\r");
    talk.session->send(ctrl('d'));
    ASSERT_TRUE(talk.run_far("echo do''ne", "done"));
    EXPECT_EQ(talk.session->screen_text().find("hidden"), std::string::npos) << talk.session->screen_text();
    (void)column, (void)row, (void)note_column;
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

TEST(Talk, EchoOptionsSetTheStartingMode)
{
    struct Case {
        const char* option;
        bool newline;
    };
    for (const Case c : {Case{"-h", false}, Case{"-H", true}}) {
        SCOPED_TRACE(c.option);
        Talk talk({c.option});
        ASSERT_TRUE(talk.run_far("stty -echo; echo qu''iet", "quiet"));
        talk.session->send("cat >/dev/null\r");
        ASSERT_TRUE(talk.session->wait_quiet());
        auto [column, row] = talk.session->cursor();
        talk.session->send("typed\r");
        ASSERT_TRUE(talk.session->wait_for_text("typed"));
        EXPECT_EQ(talk.session->cursor(), std::make_pair(1, row + (c.newline ? 1 : 0)));
        (void)column;
        talk.session->send(ctrl('d'));
        talk.session->send_key(Key::f1);
        EXPECT_EQ(talk.session->wait_exit(), 0);
    }
}

TEST(Talk, AltBReachesTheFarSideAsABreak)
{
    Talk talk;
    talk.session->send("cat -v\r");
    ASSERT_TRUE(talk.session->wait_quiet());
    talk.session->send(alt('b'));
    ASSERT_TRUE(talk.session->wait_for_text("break sent"));
    talk.session->send("\r");
    // A Linux serial port reads a break as NUL; cat -v shows it as ^@.
    EXPECT_TRUE(talk.session->wait_for_text("^@")) << talk.session->screen_text();
    talk.session->send(ctrl('d'));
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

TEST(Talk, TheFarSideHangingUpEndsItWithNoCarrier)
{
    Talk talk;
    std::string mode_before = fresh_terminal_mode();
    talk.far.hang_up();
    EXPECT_TRUE(talk.session->wait_for_text("NO CARRIER")) << talk.session->screen_text();
    EXPECT_EQ(talk.session->wait_exit(), 1);
    EXPECT_EQ(terminal_mode(talk.session->master_fd()), mode_before);
}

// The line stays up after t: closing it must not drop DTR through HUPCL,
// and the rest of its settings come back as found. A pseudo-terminal has
// no modem lines to look at, so HUPCL is what shows it here.
TEST(Talk, LeavingKeepsTheLineUpUnlessOAsksToDropIt)
{
    struct Case {
        std::vector<std::string> options;
        bool hang_up_on_close;
    };
    for (const Case& c : {Case{{}, false}, Case{{"o"}, true}, Case{{"-h", "o"}, true}}) {
        Talk talk(c.options);
        termios before {};
        ASSERT_EQ(::tcgetattr(talk.far.slave_fd(), &before), 0);
        before.c_cflag |= HUPCL;
        ASSERT_EQ(::tcsetattr(talk.far.slave_fd(), TCSANOW, &before), 0);
        talk.session->send_key(Key::f1);
        ASSERT_TRUE(talk.session->wait_for_text("leaving"));
        ASSERT_EQ(talk.session->wait_exit(), 0);
        EXPECT_EQ(terminal_mode(talk.session->master_fd()), fresh_terminal_mode());
        termios after {};
        ASSERT_EQ(::tcgetattr(talk.far.slave_fd(), &after), 0);
        EXPECT_EQ((after.c_cflag & HUPCL) != 0, c.hang_up_on_close);
        after.c_cflag = (after.c_cflag & ~tcflag_t(HUPCL)) | (before.c_cflag & HUPCL);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    }
}

// With no serial line at all, `port loop` gives a shell on a pseudo-terminal
// in the loopback's folder, made when missing, with lrzsz on its PATH.
TEST(Talk, TheLoopbackIsAShellInItsFolder)
{
    TempDir work;
    DszRun run({"port", "loop", "t"}, {{"DAXI_LOOP_DIR", work / "remote"}, {"PS1", far_prompt}, {"SHELL", "/bin/sh"},
                                       {"PATH", "/nowhere"}},
               work.str());
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_for_text("talking on loop"));
    ASSERT_TRUE(session->wait_for_text(far_prompt));
    session->send("echo \"[$PWD]\"; command -v sz\r");
    std::string folder = work / "remote";
    EXPECT_TRUE(session->wait_for_text(std::string("[").append(folder).append("]"))) << session->screen_text();
    EXPECT_TRUE(session->wait_for_text("/usr/bin/sz")) << session->screen_text();
    // The shell ending is the far side hanging up.
    session->send("exit\r");
    EXPECT_TRUE(session->wait_for_text("NO CARRIER"));
    EXPECT_EQ(session->wait_exit(), 1);
    EXPECT_EQ(terminal_mode(session->master_fd()), fresh_terminal_mode());
}

// The far end of the line held open and never read: what is typed piles up
// until the line takes no more. The keys of t still work, and what could not
// go is dropped and counted.
TEST(Talk, TheKeysWorkWhenTheFarSideReadsNothing)
{
    TempDir work;
    FarLine peer;  // never started: its far end is open and unread
    DszRun run({"port", peer.device(), "t"}, {{"DAXI_LOCK_DIR", work.path()}}, work.str());
    run.columns = 100;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_for_text("talking on")) << session->screen_text();

    // Far more than the line, the terminal and the program hold together.
    const size_t typed = 4u << 20;
    const std::string chunk(4096, 'a');
    size_t sent = 0;
    const int flags = ::fcntl(session->master_fd(), F_GETFL);
    ::fcntl(session->master_fd(), F_SETFL, flags | O_NONBLOCK);
    ASSERT_TRUE(session->wait_until([&] {
        for (;;) {
            if (sent == typed)
                return true;
            ssize_t n = ::write(session->master_fd(), chunk.data(), std::min(chunk.size(), typed - sent));
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
    }, 30s)) << "the keyboard is not read: " << sent << " bytes typed";
    ::fcntl(session->master_fd(), F_SETFL, flags);

    session->send(alt('h'));
    EXPECT_TRUE(session->wait_for_text("echo on")) << session->screen_text();
    std::smatch dropped;
    std::string screen = session->screen_text();
    ASSERT_TRUE(std::regex_search(screen, dropped,
                                  std::regex(R"(dsz: dropped (\d+) typed bytes: 64 KiB were already waiting for )")))
        << screen;
    size_t count = std::stoul(dropped[1].str());
    EXPECT_LE(count, sent);
    EXPECT_GE(count, sent - (1u << 20)) << "what the line and the terminal hold is under 1 MiB";
    session->send_key(Key::f1);
    EXPECT_EQ(session->wait_exit(), 0) << session->screen_text();
}

// t's messages go through the one printer that makes outside text safe for
// the terminal: a DIRRX (or any setting) reaches it only as shown text.
TEST(Talk, OutsideTextInItsMessagesIsShownNotActedOn)
{
    struct Case {
        const char* what;
        std::string folder;
        std::string shown;
    };
    const Case cases[] = {
        {"an escape sequence", "dl\x1b]0;owned\x07", "dl?]0;owned?"},
        {"a C1 control as UTF-8", "dl\xc2\x9b" "2J", "dl?2J"},
        {"a raw C1 byte", "dl\x9b" "2J", "dl?2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        DszRun run({"port", "loop", "t"}, {{"DIRRX", c.folder}}, work.str());
        auto result = start_dsz(run);
        EXPECT_EQ(result->wait_exit(), 1);
        result->wait_quiet(50ms, 500ms);
        EXPECT_NE(result->screen_text().find("dsz: the download folder (DIRRX) cannot receive into " + c.shown
                                             + ": no such folder"),
                  std::string::npos)
            << result->screen_text();
        EXPECT_EQ(result->raw_output().find(c.folder), std::string::npos) << "the folder's bytes reached the terminal";
    }
}

} // namespace
} // namespace daxi::test
