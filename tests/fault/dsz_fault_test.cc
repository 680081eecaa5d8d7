// The transfer program when the system refuses it: a device that cannot be
// opened or set, a loopback far side that cannot be made or run, a line
// whose reads and writes fail, come short or are interrupted, a screen that
// takes nothing. Each time a message that says what failed, a status, the
// line's settings back as they were, and an end within a bound.
#include "fault_session.hh"
#include "transfer_fixture.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> dsz_fault_env(const std::string& dir, const std::string& rules)
{
    auto env = with_fault({}, "dsz", rules, fault_log(dir));
    env["DAXI_LOCK_DIR"] = dir;
    env["DAXI_IDLE_SECONDS"] = "10";
    return env;
}

bool line_is_silent(const FarLine& line)
{
    char byte;
    return ::read(line.far_fd(), &byte, 1) == -1 && errno == EAGAIN;
}

// text with every DEVICE in it the line's path.
std::string with_device(std::string text, const FarLine& line)
{
    for (auto at = text.find("DEVICE"); at != std::string::npos; at = text.find("DEVICE"))
        text.replace(at, 6, line.device());
    return text;
}

// A transfer of a random file through a line with lrzsz at the far end,
// dsz failing by rules (DEVICE: the line's path).
struct LineCase {
    const char* what;
    bool upload;
    const char* rules;
};

struct LineRun {
    std::string sent;               // the file's bytes
    DszResult result;
    std::string mode_before;        // the line's mode, before and after
    std::string mode_after;
};

LineRun run_through_line(const TempDir& work, const LineCase& c, size_t size, unsigned seed,
                         std::chrono::milliseconds bound)
{
    make_folder(work / "dl");
    make_folder(work / "peer");
    LineRun run;
    run.sent = write_random_file(work / (c.upload ? "FILE.ZIP" : "peer/FILE.ZIP"), size, seed);
    FarLine line;
    run.mode_before = terminal_mode(line.far_fd());
    if (c.upload)
        line.start({"rz", "-q"}, work / "peer");
    else
        line.start({"sz", "-q", "FILE.ZIP"}, work / "peer");
    std::vector<std::string> words = {"port", line.device()};
    if (c.upload)
        words.insert(words.end(), {"sz", work / "FILE.ZIP"});
    else
        words.insert(words.end(), {"rz", work / "dl"});
    run.result = run_dsz({words, dsz_fault_env(work.str(), with_device(c.rules, line)), work.str()}, bound);
    run.mode_after = terminal_mode(line.far_fd());
    return run;
}

// Refusals before anything goes on the line.
TEST(DszFaults, DeviceRefusedBeforeTheTransfer)
{
    struct Case {
        const char* what;
        const char* rules;          // DEVICE stands for the line's path
        const char* message;
    };
    const Case cases[] = {
        {"open refused", "open@DEVICE:1:EACCES", "dsz: permission denied: DEVICE"},
        {"open busy", "open@DEVICE:1:EBUSY", "dsz: DEVICE is busy: another program has it open exclusively"},
        {"open gone", "open@DEVICE:1:ENXIO", "dsz: no such device: DEVICE"},
        {"open failing", "open@DEVICE:1:EIO", "dsz: cannot open DEVICE: Input/output error"},
        {"settings refused", "tcsetattr@DEVICE:1:EIO", "dsz: cannot set up DEVICE: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        write_random_file(work / "FILE.ZIP", 4096, 3);
        FarLine line;
        const std::string line_mode = terminal_mode(line.far_fd());
        auto result = run_dsz({{"port", line.device(), "sz", "-rr", work / "FILE.ZIP"},
                               dsz_fault_env(work.path(), with_device(c.rules, line)), work.path()},
                              20s);
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 1);
        EXPECT_NE(result.screen.find(with_device(c.message, line)), std::string::npos) << result.screen;
        EXPECT_EQ(injected(fault_log(work.path())).size(), 1u);
        EXPECT_TRUE(line_is_silent(line));
        EXPECT_EQ(terminal_mode(line.far_fd()), line_mode);
    }
}

// A line that fails under a running transfer ends it as a hang-up does.
TEST(DszFaults, LineFailingMidTransfer)
{
    const LineCase cases[] = {
        {"the first write to the line", true, "write@DEVICE:1:EIO"},
        {"a later write to the line", true, "write@DEVICE:4:EIO"},
        {"the first read from the line", false, "read@DEVICE:1:EIO"},
        {"a later read from the line", false, "read@DEVICE:5:EIO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const LineRun run = run_through_line(work, c, 300 * 1024, 7, 30s);
        const DszResult& result = run.result;
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 1);
        EXPECT_NE(result.screen.find("Transfer failed: the line hung up"), std::string::npos) << result.screen;
        EXPECT_EQ(injected(fault_log(work.path())).size(), 1u);
        EXPECT_EQ(run.mode_after, run.mode_before);
        if (!c.upload) {
            // What arrived before the failure is not passed off as the file.
            for (const auto& name : files_in(work / "dl"))
                EXPECT_NE(read_file(work / "dl/" + name), run.sent) << name;
        }
    }
}

// Short and interrupted reads and writes are the ordinary life of a relay:
// the file arrives whole.
TEST(DszFaults, ShortAndInterruptedLineCallsLoseNothing)
{
    const LineCase cases[] = {
        {"every write to the line short", true, "write@DEVICE:1+:short"},
        {"writes to the line interrupted", true, "write@DEVICE:2:EINTR,write@DEVICE:5:EINTR"},
        {"every read from the line short", false, "read@DEVICE:1+:short"},
        {"reads from the line interrupted", false, "read@DEVICE:1:EINTR,read@DEVICE:3:EINTR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        const LineRun run = run_through_line(work, c, 200 * 1024, 11, 60s);
        const DszResult& result = run.result;
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 0) << result.screen;
        EXPECT_FALSE(injected(fault_log(work.path())).empty());
        EXPECT_EQ(read_file(work / (c.upload ? "peer/FILE.ZIP" : "dl/FILE.ZIP")), run.sent);
        EXPECT_EQ(run.mode_after, run.mode_before);
    }
}

// Through the loopback port: the second lrzsz cannot be made, or the
// screen takes nothing at all.
TEST(DszFaults, LoopbackFaults)
{
    {
        SCOPED_TRACE("no process for the far end");
        TempDir work;
        write_random_file(work / "FILE.ZIP", 4096, 5);
        auto result = run_dsz({{"port", "loop", "sz", work / "FILE.ZIP"},
                               dsz_fault_env(work.path(), "fork:1:EAGAIN"), work.path()},
                              20s);
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 1);
        EXPECT_NE(result.screen.find("Transfer failed: cannot start rz: Resource temporarily unavailable"),
                  std::string::npos)
            << result.screen;
        EXPECT_TRUE(files_in(work / "remote/inbox").empty());
    }
    {
        SCOPED_TRACE("a far end that cannot be run");
        TempDir work;
        write_random_file(work / "FILE.ZIP", 4096, 5);
        auto result = run_dsz({{"port", "loop", "sz", work / "FILE.ZIP"},
                               dsz_fault_env(work.path(), "exec@rz:1:ENOENT"), work.path()},
                              20s);
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 1);
        EXPECT_NE(result.screen.find("the far side said: cannot run rz: No such file or directory"), std::string::npos)
            << result.screen;
    }
    {
        SCOPED_TRACE("a screen that takes nothing");
        TempDir work;
        std::string sent = write_random_file(work / "FILE.ZIP", 100 * 1024, 5);
        auto result = run_dsz({{"port", "loop", "sz", work / "FILE.ZIP"},
                               dsz_fault_env(work.path(), "write#1:1+:EIO,write#2:1+:EIO"), work.path()},
                              30s);
        ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
        EXPECT_EQ(*result.status, 0);
        EXPECT_EQ(result.screen.find("Sent"), std::string::npos) << result.screen;
        EXPECT_FALSE(injected(fault_log(work.path())).empty());
        EXPECT_EQ(read_file(work / "remote/inbox/FILE.ZIP"), sent);
    }
}

} // namespace
} // namespace daxi::test
