// Keys pressed during a transfer, on a download held midway: nothing typed is
// echoed into the display; Ctrl+C and Alt+B end it telling the other end,
// Alt+N ends it at once with nothing more on the line, Alt+F skips the file
// (the sender is told), keeping the part received.
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

struct Press {
    const char* name;
    std::string keys;
    bool ends;              // the transfer ends; else it goes on to the end
    std::string said;       // a regular expression, on the screen afterwards
    bool tells_far_side;    // when it ends: a cancel goes on the line
    bool skips = false;     // the file is skipped: the sender ends the batch
};

void PrintTo(const Press& press, std::ostream* out) { *out << press.name; }

class KeysDuringTransfer : public testing::TestWithParam<Press> {};

TEST_P(KeysDuringTransfer, DoWhatTheySayAndNeverEcho)
{
    const Press& press = GetParam();
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string bytes = write_random_file(work / "far/big.bin", 300'000, 95);
    FarLine peer;
    peer.hold_after(60'000);
    peer.start({"sz", "big.bin"}, work / "far");
    auto session = start_dsz({{"port", peer.device(), "rz", "-rrm", work / "dl/"}, {{"DAXI_LOCK_DIR", work.path()}},
                              work.path()});
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= 60'000; }, 10s)) << session->screen_text();
    ASSERT_TRUE(session->wait_for_text("big.bin", 10s)) << session->screen_text();
    size_t heard_before = peer.taken();

    session->send(press.keys);
    if (press.skips) {
        ASSERT_TRUE(session->wait_until([&] { return std::regex_search(session->screen_text(), std::regex(press.said)); },
                                        5s))
            << session->screen_text();
        peer.release();
        ASSERT_EQ(session->wait_exit(15s), 1) << session->screen_text();
    } else if (press.ends) {
        ASSERT_EQ(session->wait_exit(10s), 1) << session->screen_text();
    } else {
        // Whatever the keys do shows by now: an echo, or what the press says.
        session->wait_until([&] {
            std::string shown = session->screen_text();
            return shown.find("abc") != std::string::npos || shown.find('^') != std::string::npos
                   || std::regex_search(shown, std::regex(press.said));
        }, 1s);
        peer.release();
        ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
        EXPECT_EQ(read_file(work / "dl/big.bin"), bytes);
    }
    session->wait_quiet(50ms, 500ms);
    std::string screen = session->screen_text();
    EXPECT_TRUE(std::regex_search(screen, std::regex(press.said))) << screen;
    for (const char* echo : {"^", "abc"})
        EXPECT_EQ(screen.find(echo), std::string::npos) << "echoed " << echo << "\n" << screen;
    if (press.ends) {
        size_t told = peer.taken() - heard_before;
        if (press.tells_far_side)
            EXPECT_GE(told, 10u) << "no cancel went to the other end";
        else
            EXPECT_EQ(told, 0u) << "bytes went on the line after Alt+N";
        std::smatch kept;
        ASSERT_TRUE(std::regex_search(screen, kept, std::regex("partial file kept: .*/dl/big\\.bin \\(([0-9]+) bytes\\)")))
            << screen;
        EXPECT_EQ(bytes.compare(0, std::stoul(kept[1]), read_file(work / "dl/big.bin")), 0);
    }
}

const Press presses[] = {
    {"ctrl_c", ctrl('c'), true, "Transfer failed: cancelled by Ctrl\\+C; the line is restored", true},
    {"alt_b", alt('b'), true, "Transfer failed: cancelled by Alt\\+B: the session is cancelled at both ends", true},
    {"alt_n", alt('n'), true, "Transfer failed: cancelled by Alt\\+N, at once, without a word to the other end", false},
    {"alt_f", alt('f'), true, "Alt\\+F: skipping the current file", true, true},
    {"other_keys", "abc" + ctrl('x') + ctrl('x') + ctrl('z') + alt('x') + "\r", false,
     "Received big\\.bin \\(300000 bytes\\)", false},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeysDuringTransfer, testing::ValuesIn(presses),
                         [](const auto& info) { return std::string(info.param.name); });

// Started in the background of a shell with job control, dsz leaves the
// terminal to the foreground: a change of its mode would stop dsz.
TEST(KeysInTheBackground, TheTransferRunsWithoutTheTerminal)
{
    TempDir work;
    make_folder(work / "up");
    std::string bytes = write_random_file(work / "up/FILE.ZIP", 100'000, 96);
    const std::string wrapper = work / "background";
    write_file(wrapper, "#!/bin/sh\nset -m\n\"" + bin_path("dsz") + "\" \"$@\" &\nwait $!\n");
    ::chmod(wrapper.c_str(), 0755);
    DszRun run({"port", "loop", "sz", work / "up/FILE.ZIP"}, {}, work.path());
    run.wrapper = wrapper;
    auto result = run_dsz(run, 20s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "remote/inbox/FILE.ZIP"), bytes);
}

} // namespace
} // namespace daxi::test
