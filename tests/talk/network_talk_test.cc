// t over a network line: a shell at the far end of a pty that ser2net
// serves on 127.0.0.1, raw and as telnet, and the far account's shell over
// SSH; an AutoDownload goes over the same connection.
#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>

#include "transfer_fixture.hh"
#include "ser2net_fixture.hh"
#include "sshd_fixture.hh"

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
        FarLine shell(port.far_device());
        shell.start_shell(work / "far");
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

// The receive is a child of t, handed the line: the session stays in t,
// which relays for it. The server's end is a hang-up.
TEST(NetworkTalk, AFarShellOverSshAnAutoDownloadThroughTheSessionAndNoCarrierAtItsEnd)
{
    SshServer server;
    TempDir work;
    make_folder(work / "far");
    std::string bytes = write_random_file(work / "far/SSH.BIN", 300'000, 42);
    server.set_far_command("cd '" + work / "far" + "' && PS1='" + far_prompt + "' exec sh -i");
    DszRun run({"port", server.word(), "t"}, server.env(), work.str());
    run.columns = 100;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_for_text("talking on " + server.word())) << session->screen_text();
    ASSERT_TRUE(session->wait_for_text(far_prompt)) << session->screen_text();
    session->send("echo $((6*7))x\r");
    EXPECT_TRUE(session->wait_for_text("42x")) << session->screen_text();
    session->send("sz SSH.BIN 2>/dev/null; touch finished\r");
    EXPECT_TRUE(session->wait_for_text("talking again", 60s)) << session->screen_text();
    EXPECT_EQ(file_bytes(work / "SSH.BIN"), bytes);
    ASSERT_TRUE(wait_for_file(work / "far/finished", scaled(10s)));
    session->send("echo al''ive\r");
    EXPECT_TRUE(session->wait_for_text("alive")) << session->screen_text();
    server.stop_server();
    EXPECT_TRUE(session->wait_for_text("NO CARRIER")) << session->screen_text();
    EXPECT_EQ(session->wait_exit(), 1);
}

// The far pseudo-terminal takes the terminal's size at the start and
// follows it when it changes, as a full-screen far program needs.
TEST(NetworkTalk, TheFarPseudoTerminalFollowsTheTerminalsSize)
{
    SshServer server;
    TempDir work;
    server.set_far_command("PS1='" + std::string(far_prompt) + "' exec sh -i");
    DszRun run({"port", server.word(), "t"}, server.env(), work.str());
    run.columns = 100;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_for_text(far_prompt)) << session->screen_text();
    session->send("stty size\r");
    EXPECT_TRUE(session->wait_for_text("25 100")) << session->screen_text();
    session->resize(90, 30);
    // Asked until it shows: the size is taken within a moment, not at once.
    EXPECT_TRUE(session->wait_until([&] {
        session->send("clear; stty size\r");
        return session->wait_for_text("30 90", std::chrono::milliseconds(300));
    }, 10s)) << session->screen_text();
    session->send_key(Key::f1);
    EXPECT_EQ(session->wait_exit(), 0);
}

// The server stopped in the middle of an AutoDownload: the receive, handed
// the line, ends as a hang-up with its partial file, and t then says NO
// CARRIER.
TEST(NetworkTalk, AnSshServerStoppedInAnAutoDownload)
{
    SshServer server;
    TempDir work;
    make_folder(work / "far");
    // The far sender is stopped (SIGSTOP) once a part has arrived.
    std::string first = write_random_file(work / "far/HELD.BIN", 64'000'000, 43);
    server.set_far_command("cd '" + work / "far" + "' && PS1='" + far_prompt + "' exec sh -i");
    DszRun run({"port", server.word(), "t"}, server.env(), work.str());
    run.columns = 100;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_for_text(far_prompt)) << session->screen_text();
    session->send("sh -c 'echo $$ >sz.pid; exec sz HELD.BIN 2>/dev/null'\r");
    auto received = [&] {
        std::error_code error;
        return std::filesystem::file_size(work / "HELD.BIN", error) > 0 && !error;
    };
    ASSERT_TRUE(session->wait_until(received, 20s)) << session->screen_text();
    const pid_t sender = pid_t(std::stol(read_file(work / "far/sz.pid")));
    StoppedProcess held(sender);
    ASSERT_TRUE(held.stopped());
    server.stop_server();
    EXPECT_TRUE(session->wait_for_text("the line hung up; partial file kept")) << session->screen_text();
    EXPECT_TRUE(session->wait_for_text("NO CARRIER")) << session->screen_text();
    EXPECT_EQ(session->wait_exit(), 1);
    auto partial = file_bytes(work / "HELD.BIN");
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->size(), first.size());
    EXPECT_EQ(*partial, first.substr(0, partial->size()));
}

} // namespace
} // namespace daxi::test
