// What is waiting on a line when dsz opens it: a receiver that is already
// there has sent its start signal (NAK, C, ZRINIT) and repeats it only every
// ten seconds or so, so it must reach our sender; the cancel bytes an
// aborted run left would end the transfer at once, so they must not.
#include <gtest/gtest.h>

#include <unistd.h>

#include "stale_input.hh"
#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Waiting {
    const char* name;
    std::vector<std::string> far;  // the receiver, started before dsz
    std::string ours;
    std::string stale;             // on the line before the receiver starts
};

void PrintTo(const Waiting& waiting, std::ostream* out) { *out << waiting.name; }

class WaitingReceiver : public testing::TestWithParam<Waiting> {};

TEST_P(WaitingReceiver, StartsAtOnce)
{
    const Waiting& waiting = GetParam();
    TempDir work;
    make_folder(work / "far");
    std::string bytes = write_random_file(work / "a.bin", 20'000, 81);
    FarLine peer;
    if (!waiting.stale.empty()) {
        ASSERT_EQ(::write(peer.far_fd(), waiting.stale.data(), waiting.stale.size()), ssize_t(waiting.stale.size()));
    }
    peer.start(waiting.far, work / "far");
    // Its start signal is on the line before dsz opens it.
    ASSERT_TRUE(wait_for([&] { return peer.forwarded() > 0; }, 5s)) << "the receiver said nothing";

    auto started = Clock::now();
    auto result = run_dsz({{"port", peer.device(), waiting.ours, work / "a.bin"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()},
                          30s);
    double took = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(result.status, 0) << result.screen;
    // lrzsz itself takes a second or three to end X/YMODEM; a repeated start signal comes after ten.
    EXPECT_LT(took, double(scaled(6s).count()) / 1000) << "waited for the receiver to repeat itself";
    std::string got = read_file(work / "far/a.bin");
    if (waiting.ours == "sx")
        EXPECT_TRUE(is_xmodem_copy(bytes, got)) << got.size();
    else
        EXPECT_EQ(got, bytes);
}

const std::string stale_cancel = std::string(8, '\x18') + std::string(8, '\b');

const Waiting waitings[] = {
    {"xmodem", {"rx", "a.bin"}, "sx", ""},
    {"ymodem", {"rb"}, "sb", ""},
    {"zmodem", {"rz"}, "sz", ""},
    {"xmodem_after_a_stale_cancel", {"rx", "a.bin"}, "sx", stale_cancel},
    {"ymodem_after_a_stale_cancel", {"rb"}, "sb", stale_cancel},
    {"zmodem_after_a_stale_cancel", {"rz"}, "sz", "\x18\x18\x18\x18\x18"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, WaitingReceiver, testing::ValuesIn(waitings),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs of CAN are a cancel; one CAN alone is ZMODEM's escape, inside a header.
TEST(StaleInput, DropsCancelsKeepsStartSignals)
{
    struct Case {
        const char* name;
        std::string waiting, kept;
    };
    const std::string zrinit = "**\x18" "B0100000023be50\r\n\x11";
    const Case cases[] = {
        {"nothing", "", ""},
        {"a NAK", "\x15", "\x15"},
        {"C twice", "CC", "CC"},
        {"a ZRINIT keeps its escape", zrinit, zrinit},
        {"a cancel and its backspaces", std::string(10, '\x18') + std::string(10, '\b'), ""},
        {"a cancel, then a start signal", "\x18\x18\x18\x18\x18\b\b\b\b\bC", "C"},
        {"a start signal, then a cancel", "\x15\x18\x18", "\x15"},
        {"two CANs are a cancel too", "\x18\x18" "C", "C"},
        {"backspaces not after a cancel stay", "\b\x15", "\b\x15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer::without_stale_cancels(c.waiting), c.kept) << c.name;
}

} // namespace
} // namespace daxi::test
