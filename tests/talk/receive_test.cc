// Files the far side sends while we talk: ZMODEM started by its sz and
// received without a key (AutoDownload), YMODEM on F3 after its sb.
#include <gtest/gtest.h>

#include <csignal>

#include "talk_fixture.hh"
#include "pty_mode.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// slow.py in folder: its input to its output, about 200 KB a second, to
// pace a far sender.
void write_pacer(const std::string& folder)
{
    write_file(folder + "/slow.py",
               "import os, time\n"
               "while True:\n"
               "    b = os.read(0, 4096)\n"
               "    if not b:\n"
               "        break\n"
               "    os.write(1, b)\n"
               "    time.sleep(0.02)\n");
}

TEST(AutoDownload, TheFarSidesSzIsReceivedAndTalkingGoesOn)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string arrives_in;  // under work
    };
    for (const Case& c : {Case{"current folder", {}, "here"}, Case{"DIRRX", {{"DIRRX", "../dl"}}, "dl"}}) {
        SCOPED_TRACE(c.name);
        Talk talk({}, c.env);
        std::string bytes = write_random_file(talk.far_folder + "/FILE.ZIP", 200'000, 5);
        talk.session->send("sz FILE.ZIP; touch finished\r");
        EXPECT_TRUE(talk.session->wait_for_text("talking again", 60s)) << talk.session->screen_text();
        EXPECT_EQ(file_bytes(talk.work / (c.arrives_in + "/FILE.ZIP")), bytes);
        EXPECT_EQ(talk.session->screen_text().find("B00000000000000"), std::string::npos);
        // What the far side writes as its sz ends may go to the receive; and
        // sz ends before it has read the line end of the receiver's last
        // header, which the far shell then reads. So: wait for sz to end,
        // then Ctrl+U clears that line end.
        ASSERT_TRUE(wait_for_file(talk.far_folder + "/finished", scaled(10s)));
        talk.session->send(ctrl('u') + "echo bac''k\r");
        EXPECT_TRUE(talk.session->wait_for_text("back")) << talk.session->screen_text();
        talk.session->send_key(Key::f1);
        EXPECT_EQ(talk.session->wait_exit(), 0);
        EXPECT_EQ(terminal_mode(talk.session->master_fd()), fresh_terminal_mode());
    }
}

// The receive runs in the same process (no program is started for it), and
// what the far shell writes as the transfer ends is shown.
TEST(AutoDownload, RunsInTheSameProcessAndShowsWhatFollows)
{
    Talk talk;
    std::string bytes = write_random_file(talk.far_folder + "/big.bin", 20'000'000, 8);
    talk.session->send("sz big.bin; echo after-the-transfer\r");
    ASSERT_TRUE(talk.session->wait_for_text("ZMODEM receive", 20s)) << talk.session->screen_text();
    EXPECT_FALSE(child_named(talk.session->pid(), "dsz").has_value());
    EXPECT_TRUE(talk.session->wait_for_text("talking again", 60s)) << talk.session->screen_text();
    EXPECT_TRUE(talk.session->wait_for_text("after-the-transfer")) << talk.session->screen_text();
    EXPECT_TRUE(file_bytes(talk.here + "/big.bin") == bytes);
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

// Cancelled with Ctrl+C, an AutoDownload is not started again by the far
// side's next requests: they are told in one line, and F1 leaves.
TEST(AutoDownload, AfterACancelTheNextRequestsAreToldNotStarted)
{
    Talk talk;
    write_random_file(talk.far_folder + "/big.bin", 2'000'000, 9);
    write_pacer(talk.far_folder);
    const std::string paced = "sz big.bin 2>/dev/null | python3 slow.py";
    talk.session->send(paced + "; " + paced + "; " + paced + "\r");
    ASSERT_TRUE(talk.session->wait_for_text("Ctrl+C cancels", 20s)) << talk.session->screen_text();
    talk.session->send(ctrl('c'));
    ASSERT_TRUE(talk.session->wait_for_text("cancelled by Ctrl+C", 20s)) << talk.session->screen_text();
    ASSERT_TRUE(talk.session->wait_for_text("not started", 20s)) << talk.session->screen_text();
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(10s), 0) << talk.session->screen_text();
    std::string screen = talk.session->screen_text();
    size_t receives = 0;
    for (size_t at = 0; (at = screen.find("ZMODEM receive on", at)) != std::string::npos; ++at)
        ++receives;
    EXPECT_EQ(receives, 1u) << screen;
}

// SIGTERM or SIGHUP during an AutoDownload ends it and `t` at once: the
// partial kept, the terminal as it was found.
TEST(AutoDownload, ASignalEndsItAtOnce)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Talk talk;
        std::string bytes = write_random_file(talk.far_folder + "/big.bin", 2'000'000, 10);
        write_pacer(talk.far_folder);
        talk.session->send("sz big.bin 2>/dev/null | python3 slow.py\r");
        ASSERT_TRUE(talk.session->wait_for_text("Ctrl+C cancels", 20s)) << talk.session->screen_text();
        ASSERT_TRUE(wait_for([&] { return file_bytes(talk.here + "/big.bin").value_or("").size() > 0; }, 10s));
        auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(talk.session->pid(), signal), 0);
        EXPECT_EQ(talk.session->wait_exit(10s), 1) << talk.session->screen_text();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, scaled(2s));
        EXPECT_EQ(terminal_mode(talk.session->master_fd()), fresh_terminal_mode());
        std::string kept = file_bytes(talk.here + "/big.bin").value_or("");
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LT(kept.size(), bytes.size());
        EXPECT_EQ(bytes.compare(0, kept.size(), kept), 0);
    }
}

TEST(AutoDownload, WithTItEndsAfterTheFirstWithItsStatus)
{
    Talk talk({"-T"});
    std::string bytes = write_random_file(talk.far_folder + "/one.bin", 50'000, 6);
    talk.session->send("sz one.bin\r");
    EXPECT_EQ(talk.session->wait_exit(60s), 0) << talk.session->screen_text();
    EXPECT_EQ(file_bytes(talk.here + "/one.bin"), bytes);
    EXPECT_EQ(terminal_mode(talk.session->master_fd()), fresh_terminal_mode());
}

TEST(TalkF3, ReceivesWhatTheFarSidesSbSends)
{
    Talk talk;
    std::string bytes = write_random_file(talk.far_folder + "/batch.dat", 100'000, 7);
    talk.session->send("sb batch.dat; touch finished\r");
    ASSERT_TRUE(talk.session->wait_quiet());
    talk.session->send_key(Key::f3);
    EXPECT_TRUE(talk.session->wait_for_text("talking again", 60s)) << talk.session->screen_text();
    EXPECT_EQ(file_bytes(talk.here + "/batch.dat"), bytes);
    ASSERT_TRUE(wait_for_file(talk.far_folder + "/finished", scaled(10s)));
    talk.session->send(ctrl('u') + "echo bac''k\r");
    EXPECT_TRUE(talk.session->wait_for_text("back")) << talk.session->screen_text();
    talk.session->send_key(Key::f1);
    EXPECT_EQ(talk.session->wait_exit(), 0);
}

} // namespace
} // namespace daxi::test
