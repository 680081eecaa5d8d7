// The idle bound: a transfer ends when nothing has come from the far side
// for DAXI_IDLE_SECONDS, however often our own lrzsz repeats itself (every
// ten seconds or so: a bound above that shows whether its retries count),
// and a receiver that is quiet while data streams to it is not idle.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto idle = 12s;
const std::map<std::string, std::string> idle_env{{"DAXI_IDLE_SECONDS", "12"}};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Ended by the bound, idle after the moment the far side went quiet.
void expect_idle_end(PtySession& session, Clock::time_point quiet_since)
{
    auto status = session.wait_exit(idle + 10s);
    double took = seconds_since(quiet_since);
    ASSERT_EQ(status, 1) << "still running " << took << " s after the far side went quiet\n" << session.screen_text();
    session.wait_quiet(50ms, 500ms);
    EXPECT_TRUE(std::regex_search(session.screen_text(),
                                  std::regex("Transfer failed: no answer from the other end for 12\\.0 s")))
        << session.screen_text();
    EXPECT_GE(took, 11.9);
    EXPECT_LT(took, 12.0 + double(scaled(3s).count()) / 1000) << session.screen_text();
}

class SilentFarSide : public testing::TestWithParam<std::string> {};

TEST_P(SilentFarSide, EndsAtTheBound)
{
    const std::string& command = GetParam();
    TempDir work;
    write_random_file(work / "a.bin", 5000, 71);
    FarLine line;
    std::string path = command[0] == 's' ? work / "a.bin" : work.str();
    auto env = idle_env;
    env["DAXI_LOCK_DIR"] = work.path();
    auto started = Clock::now();
    auto session = start_dsz({{"port", line.device(), command, path}, env, work.path()});
    expect_idle_end(*session, started);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SilentFarSide, testing::Values("sz", "sb", "sx", "rz", "rb", "rx"),
                         [](const auto& info) { return info.param; });

struct Midway {
    const char* name;
    std::vector<std::string> far;  // the far side's lrzsz
    std::string ours;              // our word
    bool upload;
};

void PrintTo(const Midway& midway, std::ostream* out) { *out << midway.name; }

class FarSideDies : public testing::TestWithParam<Midway> {};

// The far side's lrzsz is killed in the middle of a file; the line stays
// open, so no hang-up tells of it.
TEST_P(FarSideDies, EndsAtTheBoundAfterItsLastByte)
{
    const Midway& midway = GetParam();
    TempDir work;
    make_folder(work / "far");
    write_random_file(midway.upload ? work / "big.bin" : work / "far/big.bin", 2'000'000, 72);
    FarLine peer;
    constexpr size_t cut = 100'000;
    if (midway.upload)
        peer.hold_input_after(cut);
    else
        peer.hold_after(cut);
    peer.start(midway.far, work / "far");
    auto env = idle_env;
    env["DAXI_LOCK_DIR"] = work.path();
    std::string path = midway.upload ? work / "big.bin" : work.str();
    auto session = start_dsz({{"port", peer.device(), midway.ours, path}, env, work.path()});
    ASSERT_TRUE(session->wait_until([&] { return (midway.upload ? peer.taken() : peer.forwarded()) >= cut; }, 10s))
        << session->screen_text();
    ::kill(peer.pid(), SIGKILL);
    auto killed = Clock::now();
    peer.release();  // what it had sent before it died still arrives
    expect_idle_end(*session, killed);
}

const Midway midways[] = {
    {"zmodem_receive", {"sz", "big.bin"}, "rz", false},
    {"ymodem_receive", {"sb", "big.bin"}, "rb", false},
    {"zmodem_send", {"rz"}, "sz", true},
    {"ymodem_send", {"rb"}, "sb", true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, FarSideDies, testing::ValuesIn(midways),
                         [](const auto& info) { return std::string(info.param.name); });

// A ZMODEM receiver says nothing while a file streams to it: on a slow line
// a file takes many times the bound, and is not cut off.
TEST(QuietReceiver, SlowUploadLongerThanTheBoundFinishes)
{
    TempDir work;
    make_folder(work / "far");
    std::string bytes = write_random_file(work / "big.bin", 600'000, 73);
    FarLine peer;
    peer.pace_input(150'000);
    peer.start({"rz"}, work / "far");
    auto result = run_dsz({{"port", peer.device(), "sz", work / "big.bin"},
                           {{"DAXI_IDLE_SECONDS", "1"}, {"DAXI_LOCK_DIR", work.path()}},
                           work.path()},
                          30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "far/big.bin"), bytes);
}

} // namespace
} // namespace daxi::test
