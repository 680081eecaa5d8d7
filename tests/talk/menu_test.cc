// F2 during talk: the menu, run in the current folder, whose transfers go
// over the line `t` holds open, and talking again after F4; the menu with
// its port an ssh: line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "transfer_fixture.hh"
#include "made_work_dir.hh"
#include "sshd_fixture.hh"
#include "work_dir.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// dsz t in work on the far line, once the far shell's prompt shows.
std::unique_ptr<PtySession> start_talk(const FarLine& far, const std::string& work)
{
    DszRun run({"port", far.device(), "t"}, {}, work);
    run.columns = 80;
    auto session = start_dsz(run);
    if (!session->wait_for_text("talking on"))
        throw std::runtime_error("no talk: " + session->screen_text());
    session->send("\r");
    if (!session->wait_for_text(far_prompt))
        throw std::runtime_error("no far prompt: " + session->screen_text());
    return session;
}

TEST(TalkMenu, F2TransfersOverTheSameLineAndTalkingGoesOnAfterF4)
{
    TempDir root;
    make_folder(root / "far");
    FarLine far;
    far.start_shell(root / "far");
    const std::string& port = far.device();
    std::string work = made_work_dir(root, port);
    ASSERT_FALSE(work.empty());
    std::string down = write_random_file(root / "far/DOWN.ZIP", 150'000, 31);
    std::string up = write_random_file(work + "/upload/UP.BIN", 120'000, 32);

    auto session = start_talk(far, work);
    PtySession& screen = *session;
    // The far side waits for a file, and says so; then, once that is over
    // and the menu shows again, it sends one. Each starts before its key in
    // the menu, as a user would do it; while the menu waits for a key nobody
    // reads the line, so what the far side sent first waits there.
    screen.send("rz; echo got; while [ ! -e go ]; do sleep 0.1; done; sz DOWN.ZIP; touch sent\r");
    ASSERT_TRUE(screen.wait_for_text("the far side waits for a file")) << screen.screen_text();

    screen.send_key(Key::f2);
    // The menu's own screen, painted afresh after each transfer's summary,
    // its port value written.
    auto at_menu = [&] {
        std::string text = screen.screen_text();
        return text.find("press a key") != std::string::npos
               && screen.text_at(51, 13, int(port.substr(0, 10).size())) == port.substr(0, 10)
               && text.find("Received") == std::string::npos && text.find("Sent") == std::string::npos;
    };
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    screen.send(ctrl('z'));
    ASSERT_TRUE(screen.wait_for_text("Filename:")) << screen.screen_text();
    screen.send("UP.BIN\r");
    ASSERT_TRUE(screen.wait_until([&] { return read_file(root / "far/UP.BIN") == up; }, 30s)) << screen.screen_text();

    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    write_file(root / "far/go", "");
    // sz is ready once it has written "rz\r" and its first hex header (21
    // bytes) and waits for an answer.
    int last = -1;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen.wait_until([&] {
        int unread = far.unread();
        auto now = std::chrono::steady_clock::now();
        if (unread != last) {
            last = unread;
            since = now;
        }
        return unread >= 3 + 21 && now - since >= scaled(300ms);
    })) << far.unread();
    screen.send(alt('z'));
    ASSERT_TRUE(screen.wait_until([&] { return read_file(work + "/download/DOWN.ZIP") == down; }, 30s))
        << screen.screen_text();

    // Neither transfer opened the port a second time: no lock was in the way.
    EXPECT_EQ(screen.raw_output().find("busy"), std::string::npos);
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    screen.send_key(Key::f4);
    ASSERT_TRUE(screen.wait_for_text("back from the menu")) << screen.screen_text();
    // Once sz is over, Ctrl+U clears what it left unread in its terminal (the
    // line end of the receiver's last header).
    ASSERT_TRUE(wait_for_file(root / "far/sent", scaled(10s)));
    screen.send(ctrl('u') + "echo ali''ve\r");
    EXPECT_TRUE(screen.wait_for_text("alive")) << screen.screen_text();
    screen.send_key(Key::f1);
    EXPECT_EQ(screen.wait_exit(), 0);
}

// A block receiver of the test's own on the far shell: it asks to start
// once, with 'C' at the start of a row, and never again; what it asks
// later is only what the protocol asks after each block 0. XMODEM
// (x) keeps the file as got.bin, YMODEM (y) under block 0's name.
constexpr const char* asks_once = R"(import os, select, sys, tty
tty.setraw(0)
def read(n):
    data = b""
    while len(data) < n:
        if not select.select([0], [], [], 60)[0]:
            sys.exit(2)
        got = os.read(0, n - len(data))
        if not got:
            sys.exit(3)
        data += got
    return data
def block():
    head = read(1)
    if head == b"\x04":
        return None
    if head not in (b"\x01", b"\x02"):
        sys.exit(4)
    size = 128 if head == b"\x01" else 1024
    return read(2 + size + 2)[2:2 + size]
ACK = b"\x06"
os.write(1, b"ready\r\nC")
name, size, data = "got.bin", None, b""
if sys.argv[1] == "y":
    zero = block()
    os.write(1, ACK)
    fields = zero.split(b"\0")
    name, size = fields[0].decode(), int(fields[1].split(b" ")[0])
    os.write(1, b"C")
while True:
    got = block()
    os.write(1, ACK)
    if got is None:
        break
    data += got
if sys.argv[1] == "y":
    os.write(1, b"C")
    block()
    os.write(1, ACK)
    data = data[:size]
open(name, "wb").write(data)
)";

// The far side's one request, read by t, goes with F2 to the menu's send,
// which starts on it: without it the send would wait for a request that
// never comes.
TEST(TalkMenu, TheFarSidesOneRequestGoesToTheMenusSend)
{
    struct Case {
        const char* name;
        std::string key;
        const char* mode;
        const char* arrives;
    };
    const Case cases[] = {
        {"Ctrl+Y", ctrl('y'), "y", "UP.BIN"},
        {"Ctrl+X", ctrl('x'), "x", "got.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        make_folder(root / "far");
        write_file(root / "far/asks_once.py", asks_once);
        FarLine far;
        far.start_shell(root / "far");
        const std::string& port = far.device();
        std::string work = made_work_dir(root, port);
        ASSERT_FALSE(work.empty());
        std::string up = write_random_file(work + "/upload/UP.BIN", under_valgrind() ? 5'000 : 50'000, 36);

        auto session = start_talk(far, work);
        PtySession& screen = *session;
        screen.send(std::string("/usr/bin/python3 asks_once.py ") + c.mode + "; echo done\r");
        auto asked = [&] {
            for (int row = 1; row <= 25; ++row)
                if (screen.row_text(row) == "C")
                    return true;
            return false;
        };
        ASSERT_TRUE(screen.wait_until([&] { return screen.screen_text().find("ready") != std::string::npos && asked(); }))
            << screen.screen_text();

        screen.send_key(Key::f2);
        auto at_menu = [&] {
            std::string text = screen.screen_text();
            return text.find("press a key") != std::string::npos
                   && screen.text_at(51, 13, int(port.substr(0, 10).size())) == port.substr(0, 10)
                   && text.find("Sent") == std::string::npos;
        };
        ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
        screen.wait_quiet(100ms, 2s);
        screen.send(c.key);
        ASSERT_TRUE(screen.wait_for_text("Filename:")) << screen.screen_text();
        screen.send("UP.BIN\r");
        std::string arrived = root / "far/" + c.arrives;
        ASSERT_TRUE(screen.wait_until([&] {
            std::string got = read_file(arrived);
            return c.mode == std::string("y") ? got == up : is_xmodem_copy(up, got);
        }, 30s)) << screen.screen_text();

        ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
        screen.wait_quiet(100ms, 2s);
        screen.send_key(Key::f4);
        ASSERT_TRUE(screen.wait_for_text("back from the menu")) << screen.screen_text();
        screen.send_key(Key::f1);
        EXPECT_EQ(screen.wait_exit(), 0);
    }
}

// The road the help screen gives: the menu's F2 shell, `dsz port loop t`
// there, and F2 of t: a menu inside the first one, which waits for it, with
// its send going over the loopback's far shell.
TEST(TalkMenu, FromTheMenusShellAndBack)
{
    TempDir root;
    std::string work = made_work_dir(root);
    ASSERT_FALSE(work.empty());
    std::string up = write_random_file(work + "/upload/UP.BIN", 60'000, 33);
    auto env = default_env();
    env["DAXI_HOLD_SECONDS"].assign(1, '0');
    env["PS1"] = far_prompt;
    env["SHELL"] = "/bin/sh";
    PtySession screen({{bin_path("daxi")}, env, work, 80, 25});
    auto at_menu = [&] { return screen.screen_text().find("press a key") != std::string::npos; };
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    screen.send_key(Key::f2);
    ASSERT_TRUE(screen.wait_until([&] { return !at_menu(); })) << screen.screen_text();
    screen.wait_quiet();
    screen.send("dsz port loop t\r");
    ASSERT_TRUE(screen.wait_for_text("talking on loop")) << screen.screen_text();
    ASSERT_TRUE(screen.wait_for_text(far_prompt)) << screen.screen_text();
    screen.send("rz\r");
    ASSERT_TRUE(screen.wait_for_text("the far side waits for a file")) << screen.screen_text();

    screen.send_key(Key::f2);
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    screen.send(ctrl('z'));
    ASSERT_TRUE(screen.wait_for_text("Filename:")) << screen.screen_text();
    screen.send("UP.BIN\r");
    ASSERT_TRUE(screen.wait_until([&] { return read_file(work + "/remote/UP.BIN") == up; }, 30s))
        << screen.screen_text();
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    screen.send_key(Key::f4);
    ASSERT_TRUE(screen.wait_for_text("back from the menu")) << screen.screen_text();
    screen.send_key(Key::f1);
    ASSERT_TRUE(screen.wait_for_text("leaving loop")) << screen.screen_text();
    screen.send("exit\r");
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    EXPECT_EQ(screen.quit_with_f4(), 1);
}

// Each transfer of the menu opens a session of its own; the far account's
// shell runs the far side of each.
TEST(TalkMenu, WithItsPortAnSshLineAltZAndCtrlZ)
{
    SshServer server;
    TempDir root;
    make_folder(root / "far");
    std::string work = made_work_dir(root, server.word());
    ASSERT_FALSE(work.empty());
    std::string down = write_random_file(root / "far/DOWN.ZIP", 150'000, 34);
    std::string up = write_random_file(work + "/upload/UP.BIN", 120'000, 35);
    auto env = default_env();
    env["HOME"] = server.home();
    env["DAXI_HOLD_SECONDS"] = "0";
    PtySession screen({{bin_path("daxi")}, env, work, 80, 25});
    auto at_menu = [&] { return screen.screen_text().find("press a key") != std::string::npos; };
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);

    server.set_far_command("cd '" + root / "far" + "' && exec sz DOWN.ZIP 2>/dev/null");
    screen.send(alt('z'));
    ASSERT_TRUE(screen.wait_until([&] { return read_file(work + "/download/DOWN.ZIP") == down; }, 30s))
        << screen.screen_text();
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);

    // lrzsz's receiver on a socketpair to the far pseudo-terminal, so that
    // its last answer is not lost as it puts the terminal back.
    server.set_far_command("cd '" + root / "far" + "' && exec socat EXEC:rz FILE:$(tty),rawer 2>/dev/null");
    screen.send(ctrl('z'));
    ASSERT_TRUE(screen.wait_for_text("Filename:")) << screen.screen_text();
    screen.send("UP.BIN\r");
    ASSERT_TRUE(screen.wait_until([&] { return read_file(root / "far/UP.BIN") == up; }, 30s)) << screen.screen_text();
    ASSERT_TRUE(screen.wait_until(at_menu, 15s)) << screen.screen_text();
    screen.wait_quiet(100ms, 2s);
    EXPECT_EQ(screen.quit_with_f4(), 1);
}

} // namespace
} // namespace daxi::test
