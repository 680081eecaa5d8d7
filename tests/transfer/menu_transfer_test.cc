// The whole road of a transfer as a user takes it: a work directory made by
// daxi-workdir (port loop, dsz), daxi's menu, one key, and the file arrives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "made_work_dir.hh"
#include "ser2net_fixture.hh"
#include "menu_screen.hh"
#include "transfer_fixture.hh"
#include "work_dir.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// The menu with the transfer program's hold set to seconds.
std::unique_ptr<PtySession> start_menu(const std::string& work, const std::string& hold_seconds)
{
    auto env = default_env();
    env["DAXI_HOLD_SECONDS"] = hold_seconds;
    return std::make_unique<PtySession>(SessionOptions{{bin_path("daxi")}, env, work, 80, 25});
}

// One key pressed at the menu, whose port shows port_shown; an upload types
// FILE.ZIP at the prompt. Returns once target holds bytes.
struct OneKey {
    const char* name;
    std::string key;
    bool upload;
};

void press_and_wait_for_the_file(PtySession& menu, const std::string& port_shown, const OneKey& c,
                                 const std::string& target, const std::string& bytes)
{
    ASSERT_TRUE(menu.wait_until([&] { return waits_at_menu(menu, port_shown); }, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    menu.send(c.key);
    if (c.upload) {
        ASSERT_TRUE(menu.wait_until([&] { return asks_for_a_name(menu); }, 10s)) << menu.screen_text();
        menu.send("FILE.ZIP\r");
    }
    ASSERT_TRUE(menu.wait_until([&] { return read_file(target) == bytes; }, 30s)) << menu.screen_text();
}

// The menu comes back and quits on F4.
void quit_at_the_menu(PtySession& menu, const std::string& port_shown)
{
    ASSERT_TRUE(menu.wait_until([&] { return waits_at_menu(menu, port_shown); }, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    EXPECT_EQ(menu.quit_with_f4(10s), 1);
}

TEST(MenuTransfer, OneKeySendsAndReceivesThroughTheLoopback)
{
    for (const OneKey& c : {OneKey{"Ctrl+Z sends", ctrl('z'), true}, OneKey{"Alt+Z receives", alt('z'), false}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        std::string work = made_work_dir(root);
        ASSERT_FALSE(work.empty());
        std::string source = c.upload ? work + "/upload/FILE.ZIP" : work + "/remote/outbox/FILE.ZIP";
        std::string bytes = write_random_file(source, 300'000, 21);
        std::string target = c.upload ? work + "/remote/inbox/FILE.ZIP" : work + "/download/FILE.ZIP";

        auto session = start_menu(work, "0");
        ASSERT_NO_FATAL_FAILURE(press_and_wait_for_the_file(*session, "loop", c, target, bytes));
        ASSERT_NO_FATAL_FAILURE(quit_at_the_menu(*session, "loop"));
    }
}

// The menu repaints as soon as the transfer program returns; the hold keeps
// the summary over the menu screen until a key.
TEST(MenuTransfer, TheSummaryStaysUntilAKey)
{
    TempDir root;
    std::string work = made_work_dir(root);
    ASSERT_FALSE(work.empty());
    write_random_file(work + "/remote/outbox/FILE.ZIP", 30'000, 22);

    auto session = start_menu(work, "60");
    PtySession& menu = *session;
    auto at_menu = [&] {
        return waits_at_menu(menu, "loop") && menu.screen_text().find("Press a key") == std::string::npos;
    };
    ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    menu.send(alt('z'));
    ASSERT_TRUE(menu.wait_until([&] {
        std::string screen = menu.screen_text();
        return screen.find("Received FILE.ZIP (30000 bytes)") != std::string::npos
               && screen.find("Press a key to return (") != std::string::npos;
    }, 30s)) << menu.screen_text();
    // Still there a moment later: nothing repaints over it.
    menu.wait_quiet(300ms, 2s);
    EXPECT_NE(menu.screen_text().find("Received FILE.ZIP (30000 bytes)"), std::string::npos) << menu.screen_text();

    menu.send(" ");
    ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    EXPECT_EQ(menu.quit_with_f4(10s), 1);
}

// The menu started from a shell, as from a login shell, and told to stop
// during a download from a line that never answers: the transfer program
// and its lrzsz end with it, long before their idle bound, and the menu
// ends by its quit steps with the terminal as it found it. Told to stop,
// the transfer program does not hold its summary for a key.
TEST(MenuTransfer, StoppingTheMenuEndsItsTransfer)
{
    struct Case {
        const char* name;
        int signal;
        int status;   // what the shell sees of daxi
    };
    for (const Case& c : {Case{"SIGTERM", SIGTERM, 128 + SIGTERM}, Case{"SIGHUP", SIGHUP, 1}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        FarLine silent_line;
        std::string work = made_work_dir(root, silent_line.device());
        ASSERT_FALSE(work.empty());

        auto env = default_env();
        env["DAXI_HOLD_SECONDS"] = "3600";
        env["DAXI_IDLE_SECONDS"] = "300";
        const std::string shell_line =
            "stty -g >stty.before; \"$0\"; echo \"daxi ended $?\"; stty -g >stty.after; sleep 60";
        PtySession session(SessionOptions{{"/bin/sh", "-c", shell_line, bin_path("daxi")}, env, work, 80, 25});
        auto at_menu = [&] {
            return session.cursor() == menu_key_cursor
                   && session.screen_text().find(silent_line.device()) != std::string::npos;
        };
        ASSERT_TRUE(session.wait_until(at_menu, scaled(15s))) << session.screen_text();
        session.wait_quiet(100ms, 2s);

        std::optional<pid_t> daxi, dsz;
        ASSERT_TRUE(session.wait_until([&] { return (daxi = child_named(session.pid(), "daxi")).has_value(); },
                                       scaled(5s)));
        session.send(alt('z'));
        // The keys' hint shows once its transfer runs, its signals caught.
        ASSERT_TRUE(session.wait_until([&] {
            dsz = child_named(*daxi, "dsz");
            return dsz && session.screen_text().find("Ctrl+C cancels, Alt+F skips the file") != std::string::npos;
        }, scaled(15s))) << session.screen_text();

        ASSERT_EQ(::kill(*daxi, c.signal), 0);
        const std::string ended = "daxi ended " + std::to_string(c.status);
        ASSERT_TRUE(session.wait_for_text(ended, scaled(20s))) << session.screen_text();
        EXPECT_FALSE(running(*dsz)) << "dsz outlived the menu";
        EXPECT_EQ(session.raw_output().find("Press a key"), std::string::npos) << session.screen_text();
        EXPECT_NE(session.screen_text().find("Thank you for using DAXI!"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(work + "/daxim.kvd"));
        EXPECT_FALSE(std::filesystem::exists(work + "/daxim.com"));
        ASSERT_TRUE(wait_for_file(work + "/stty.after", scaled(5s)));
        session.wait_quiet(100ms, 2s);
        EXPECT_EQ(read_file(work + "/stty.after"), read_file(work + "/stty.before"));
    }
}

// A download starts on the menu's screen, at the cursor the menu left on
// row 20: every row the transfer program writes is cleared first, so its
// lines and the wrapped summary hold nothing of the frame.
TEST(MenuTransfer, ADownloadClearsTheRowsItWrites)
{
    TempDir root;
    std::string work = made_work_dir(root);
    ASSERT_FALSE(work.empty());
    write_random_file(work + "/remote/outbox/FILE.ZIP", 30'000, 24);

    auto session = start_menu(work, "60");
    PtySession& menu = *session;
    auto at_menu = [&] {
        return waits_at_menu(menu, "loop") && menu.screen_text().find("Press a key") == std::string::npos;
    };
    ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    menu.send(alt('x'));  // XMODEM: the longest summary, with its note on padding
    ASSERT_TRUE(menu.wait_for_text("Press a key to return (", 30s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    // From dsz's first line (the screen may have scrolled) to the prompt.
    int row = 1;
    while (row <= 25 && menu.row_text(row).find("XMODEM receive on loop") == std::string::npos)
        ++row;
    ASSERT_LE(row, 21) << menu.screen_text();
    std::string written;
    for (; row <= 25; ++row) {
        const std::string text = menu.row_text(row);
        for (const char* frame : {"\u2550", "\u2551", "\u255d", "\u255a", "\u2554", "\u2557"})
            EXPECT_EQ(text.find(frame), std::string::npos) << row << "\n" << menu.screen_text();
        written += text + " ";
        if (text.find("Press a key") != std::string::npos)
            break;
    }
    EXPECT_LE(row, 25) << menu.screen_text();
    EXPECT_NE(written.find("multiple of 128 bytes"), std::string::npos) << menu.screen_text();

    menu.send(" ");
    ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
    menu.wait_quiet(100ms, 2s);
    EXPECT_EQ(menu.quit_with_f4(10s), 1);
}

// At "Filename:", a pattern sends the upload folder's files that match it,
// and Enter alone sends them all.
TEST(MenuTransfer, APatternOrEnterAloneSendsABatch)
{
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::string> arrived;
    };
    const Case cases[] = {
        {"a pattern", "*.ZIP\r", {"A.ZIP", "B.ZIP"}},
        {"Enter alone", "\r", {"A.ZIP", "B.ZIP", "NOTES.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        std::string work = made_work_dir(root);
        ASSERT_FALSE(work.empty());
        for (const char* name : {"A.ZIP", "B.ZIP", "NOTES.TXT"})
            write_random_file(work + "/upload/" + name, 5000, 23);

        auto session = start_menu(work, "0");
        PtySession& menu = *session;
        auto at_menu = [&] {
            return menu.cursor() == menu_key_cursor && menu.screen_text().find("loop") != std::string::npos;
        };
        ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        menu.send(ctrl('z'));
        ASSERT_TRUE(menu.wait_until([&] { return menu.text_at(1, 2, 10) == "Filename: "; }, 10s)) << menu.screen_text();
        menu.send(c.typed);
        ASSERT_TRUE(menu.wait_until([&] { return files_in(work + "/remote/inbox") == c.arrived; }, 30s))
            << menu.screen_text();
        ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        EXPECT_EQ(menu.quit_with_f4(10s), 1);
    }
}

// com_port names a port served by ser2net as telnet; lrzsz is at the far end
// of the pty it serves.
TEST(MenuTransfer, OneKeySendsAndReceivesThroughATelnetLine)
{
    for (const OneKey& c : {OneKey{"Ctrl+Z sends", ctrl('z'), true}, OneKey{"Alt+Z receives", alt('z'), false}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        Ser2netPort served(Ser2netMode::telnet);
        std::string work = made_work_dir(root, served.word());
        ASSERT_FALSE(work.empty());
        make_folder(work + "/far");
        std::string source = c.upload ? work + "/upload/FILE.ZIP" : work + "/far/FILE.ZIP";
        std::string bytes = write_random_file(source, 300'000, 23);
        std::string target = c.upload ? work + "/far/FILE.ZIP" : work + "/download/FILE.ZIP";
        FarLine far(served.far_device(), c.upload ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "FILE.ZIP"},
                    work + "/far");

        auto session = start_menu(work, "0");
        ASSERT_NO_FATAL_FAILURE(press_and_wait_for_the_file(*session, "telnet:", c, target, bytes));
        EXPECT_EQ(far.wait(scaled(10s)), 0);
        ASSERT_NO_FATAL_FAILURE(quit_at_the_menu(*session, "telnet:"));
    }
}

} // namespace
} // namespace daxi::test
