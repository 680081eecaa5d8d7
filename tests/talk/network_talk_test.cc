// t over a network line: a shell at the far end of a pty that ser2net
// serves on 127.0.0.1, raw and as telnet; an AutoDownload goes over the same
// connection.
#include <gtest/gtest.h>

#include "far_shell.hh"
#include "ser2net_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

TEST(NetworkTalk, AFarShellThroughSer2netAndAnAutoDownloadOverTheSameConnection)
{
    for (Ser2netMode mode : {Ser2netMode::raw, Ser2netMode::telnet}) {
        SCOPED_TRACE(line_kind(mode));
        Ser2netPort port(mode);
        TempDir work;
        make_folder(work / "far");
        std::string bytes = write_random_file(work / "far/NET.BIN", 100'000, 41);
        Child shell({"socat", "FILE:" + port.far_device() + ",rawer",
                     std::string("EXEC:env PS1=") + far_prompt + " sh -i,pty,setsid,ctty,stderr,sane"},
                    work / "far");
        DszRun run({"port", port.word(), "t"}, {}, work.str());
        run.columns = 100;
        auto session = start_dsz(run);
        ASSERT_TRUE(session->wait_for_text("talking on")) << session->screen_text();
        session->send("\r");
        ASSERT_TRUE(session->wait_for_text(far_prompt)) << session->screen_text();
        session->send("echo $((6*7))x\r");
        EXPECT_TRUE(session->wait_for_text("42x")) << session->screen_text();
        session->send("sz NET.BIN; touch finished\r");
        EXPECT_TRUE(session->wait_for_text("talking again", 60s)) << session->screen_text();
        EXPECT_EQ(file_bytes(work / "NET.BIN"), bytes);
        ASSERT_TRUE(wait_for_file(work / "far/finished", scaled(10s)));
        session->send_key(Key::f1);
        EXPECT_EQ(session->wait_exit(), 0);
    }
}

} // namespace
} // namespace daxi::test
