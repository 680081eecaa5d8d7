// The interactive session: a prompt with the current directory, lines run one
// after the other, and the way out, with the terminal handed back as found.
#include "scratch_dir.hh"
#include "terminal_controls.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

// The prompt stands alone on the last line that holds anything: the line
// before it has been run and the session waits for the next.
bool waits_at_prompt(const PtySession& session, const std::string& dir)
{
    std::string screen = session.screen_text();
    std::size_t end = screen.find_last_not_of('\n');
    if (end == std::string::npos)
        return false;
    std::size_t start = screen.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return screen.substr(start, end + 1 - start) == dir + ">";
}

TEST(Session, RunsLinesUntilExitOrTheEndOfInput)
{
    struct Case {
        const char* ending;  // what is typed to leave
        int status;
    };
    const Case cases[] = {
        {"EXIT\r", 0},
        {"exit\r", 0},
        {"ExIt\r", 0},
        {"exit 3\r", 3},
        {"\x04", 0},  // Ctrl+D on an empty line: the end of input
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        ScratchDir dir;
        dir.program("show.com", "show");
        PtySession session(interpreter_options(dir.str(), {}));
        ASSERT_TRUE(session.wait_for_text(dir.str() + ">")) << session.screen_text();
        session.send("show one\r");
        ASSERT_TRUE(session.wait_for_text("[one]")) << session.screen_text();
        ASSERT_TRUE(session.wait_until([&] { return waits_at_prompt(session, dir.str()); }))
            << session.screen_text();
        session.send(c.ending);
        EXPECT_EQ(session.wait_exit(), c.status) << session.screen_text();
    }
}

TEST(Session, PromptFollowsCdAndMessagesDoNotEndTheSession)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    PtySession session(interpreter_options(dir.str(), {}));
    ASSERT_TRUE(session.wait_for_text(dir.str() + ">"));
    session.send("cd sub\r");
    ASSERT_TRUE(session.wait_for_text(dir.str() + "/sub>")) << session.screen_text();
    session.send("nothing here\r");
    ASSERT_TRUE(session.wait_for_text("Bad command or file name - nothing")) << session.screen_text();
    session.send("rename a b\r");
    ASSERT_TRUE(session.wait_for_text("File not found - a")) << session.screen_text();
    session.send("cd ..\r");
    ASSERT_TRUE(session.wait_until([&] { return waits_at_prompt(session, dir.str()); }))
        << session.screen_text();
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0);
}

// A folder's name can come from a sender. Standing in it, the prompt and CD
// show it with '?' for what would act on the terminal, and nothing of it
// reaches the terminal raw.
TEST(Session, AFolderNameCannotActOnTheTerminal)
{
    struct Case {
        const char* what;
        std::string name, shown_utf8, shown_bytes;
    };
    const Case cases[] = {
        {"escape sequence", "esc\x1b[6nX", "esc?[6nX", "esc?[6nX"},
        {"OSC title", "osc\x1b]0;PWNED\a", "osc?]0;PWNED?", "osc?]0;PWNED?"},
        {"raw CSI byte", "raw\x9b" "2J", "raw?2J", "raw?2J"},
        {"UTF-8 CSI", "u\xc2\x9b" "2J", "u?2J", "u\xc2?2J"},
        {"invalid UTF-8", "bad\xff\xfe", "bad??", "bad\xff\xfe"},
        {"line break", "nl\nC:\\>", "nl?C:\\>", "nl?C:\\>"},
    };
    for (const std::string lang : {"C.UTF-8", "C"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(lang + ", " + c.what);
            ScratchDir dir;
            const std::filesystem::path folder = dir.path() / c.name;
            std::filesystem::create_directory(folder);
            auto options = interpreter_options(folder.string(), {});
            options.env["LANG"] = lang;
            PtySession session(options);
            const std::string shown = dir.str() + "/" + (lang == "C" ? c.shown_bytes : c.shown_utf8);
            auto shown_times = [&] {
                size_t times = 0;
                for (size_t at = 0; (at = session.raw_output().find(shown, at)) != std::string::npos; at += shown.size())
                    ++times;
                return times;
            };
            ASSERT_TRUE(session.wait_until([&] { return shown_times() >= 1; })) << session.screen_text();
            session.send("cd\r");
            // CD's line, then the next prompt.
            ASSERT_TRUE(session.wait_until([&] { return shown_times() >= 3; })) << session.screen_text();
            session.send("exit\r");
            EXPECT_EQ(session.wait_exit(), 0);
            const auto stray = stray_controls(session.raw_output(), lang != "C", "");
            EXPECT_TRUE(stray.empty()) << testing::PrintToString(stray);
        }
    }
}

TEST(Session, APromptStartsOnALineOfItsOwn)
{
    ScratchDir dir;
    dir.write("part.com", "#!/bin/sh\nprintf 'no line end'\n", std::filesystem::perms(0755));
    PtySession session(interpreter_options(dir.str(), {}));
    ASSERT_TRUE(session.wait_for_text(dir.str() + ">"));
    session.send("part\r");
    ASSERT_TRUE(session.wait_for_text("no line end"));
    ASSERT_TRUE(session.wait_until([&] { return waits_at_prompt(session, dir.str()); })) << session.screen_text();
    EXPECT_NE(session.screen_text().find("\nno line end\n"), std::string::npos) << session.screen_text();
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0);
}

// Ctrl+C at the prompt drops what was typed; Ctrl+C in a program ends the
// program, not the session. Ctrl+\ does the same: it must not end the
// session and leave the terminal as the session set it.
TEST(Session, CtrlCEndsTheLineOrTheProgramNotTheSession)
{
    for (const char* key : {"\x03", "\x1c"}) {
        SCOPED_TRACE(key[0] == '\x03' ? "Ctrl+C" : "Ctrl+\\");
        ScratchDir dir;
        dir.program("show.com", "show");
        dir.write("wait.com", "#!/bin/sh\necho waiting\nexec sleep 30\n", std::filesystem::perms(0755));
        PtySession session(interpreter_options(dir.str(), {}));
        ASSERT_TRUE(session.wait_for_text(dir.str() + ">"));
        session.send("show never");
        ASSERT_TRUE(session.wait_for_text("show never"));
        session.send(key);
        ASSERT_TRUE(session.wait_until([&] { return waits_at_prompt(session, dir.str()); }))
            << session.screen_text();
        session.send("wait\r");
        ASSERT_TRUE(session.wait_for_text("waiting"));
        session.send(key);
        ASSERT_TRUE(session.wait_until([&] { return waits_at_prompt(session, dir.str()); }))
            << session.screen_text();
        session.send("show after\r");
        ASSERT_TRUE(session.wait_for_text("[after]")) << session.screen_text();
        EXPECT_EQ(session.screen_text().find("[never]"), std::string::npos);
        session.send("exit\r");
        EXPECT_EQ(session.wait_exit(), 0);
    }
}

// Started from a raw terminal, the session edits lines in the terminal's own
// way and gives the raw mode back; a program that leaves the terminal raw
// does not spoil the next prompt.
TEST(Session, HandsTheTerminalBackAsFound)
{
    ScratchDir dir;
    dir.write("raw.com", "#!/bin/sh\nstty raw -echo\n", std::filesystem::perms(0755));
    std::string script = "stty raw -echo; before=$(stty -g); " + libexec_path("command")
                       + "; after=$(stty -g); stty sane; "
                         "[ \"$before\" = \"$after\" ] && echo MODE-KEPT || echo MODE-CHANGED";
    PtySession session({{"/bin/sh", "-c", script}, default_env(), dir.str(), 400, 25});  // no prompt wraps
    ASSERT_TRUE(session.wait_for_text(dir.str() + ">"));
    session.send("raw\r");
    // Typed only at the next prompt, or the bytes would meet the child's raw mode.
    ASSERT_TRUE(session.wait_until([&] {
        const std::string screen = session.screen_text(), prompt = dir.str() + ">";
        return screen.find(prompt) != screen.rfind(prompt) && waits_at_prompt(session, dir.str());
    })) << session.screen_text();
    // Line editing is back for the next line: the erased x never arrives.
    session.send("cdx\x7f\r");
    ASSERT_TRUE(session.wait_for_text(dir.str() + "\n")) << session.screen_text();
    session.send("exit\r");
    ASSERT_TRUE(session.wait_for_text("MODE-KEPT")) << session.screen_text();
    EXPECT_EQ(session.wait_exit(), 0);
}

// COMMAND typed at the prompt is a session inside the session: it edits
// lines too, EXIT leaves only it, and the raw mode the outer one found is
// what the terminal has at the end.
TEST(Session, ASessionInsideTheSessionEditsLinesAndReturnsToIt)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    std::string script = "stty raw -echo; before=$(stty -g); " + libexec_path("command")
                       + "; status=$?; after=$(stty -g); stty sane; echo STATUS-$status; "
                         "[ \"$before\" = \"$after\" ] && echo MODE-KEPT || echo MODE-CHANGED";
    PtySession session({{"/bin/sh", "-c", script}, default_env(), dir.str(), 400, 25});  // no prompt wraps
    // Each prompt, the outer and the inner session's, is one more on the screen.
    const auto at_prompt_number = [&](std::size_t number) {
        const std::string screen = session.screen_text(), prompt = dir.str() + ">";
        std::size_t count = 0;
        for (auto at = screen.find(prompt); at != std::string::npos; at = screen.find(prompt, at + 1))
            ++count;
        return count == number && waits_at_prompt(session, dir.str());
    };
    ASSERT_TRUE(session.wait_until([&] { return at_prompt_number(1); })) << session.screen_text();
    session.send("command\r");
    ASSERT_TRUE(session.wait_until([&] { return at_prompt_number(2); })) << session.screen_text();
    session.send("show innerx\x7f\r");
    ASSERT_TRUE(session.wait_for_text("[inner]")) << session.screen_text();
    ASSERT_TRUE(session.wait_until([&] { return at_prompt_number(3); })) << session.screen_text();
    session.send("exit\r");
    ASSERT_TRUE(session.wait_until([&] { return at_prompt_number(4); })) << session.screen_text();
    session.send("show outer\r");
    ASSERT_TRUE(session.wait_for_text("[outer]")) << session.screen_text();
    session.send("exit 3\r");
    ASSERT_TRUE(session.wait_for_text("MODE-KEPT")) << session.screen_text();
    EXPECT_NE(session.screen_text().find("STATUS-3"), std::string::npos) << session.screen_text();
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(Session, ReadsLinesFromAPipeWithoutPrompts)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    std::string script = "printf 'show a\\nshow b\\nexit 4\\nshow never\\n' | " + libexec_path("command");
    PtySession session({{"/bin/sh", "-c", script}, default_env(), dir.str(), 400, 25});  // no prompt wraps
    EXPECT_EQ(session.wait_exit(), 4);
    EXPECT_EQ(session.screen_text().rfind("ran show\n[a]\nran show\n[b]\n", 0), 0u) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("never"), std::string::npos);
    EXPECT_EQ(session.screen_text().find(">"), std::string::npos);
}

// A line past the limit is refused whole, never run cut short.
TEST(Session, ALineTooLongIsRefusedWhole)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    const std::string long_line = "show " + std::string(9000, 'x');
    dir.write("input", long_line + "\nshow after\n" + long_line);
    std::string script = libexec_path("command") + " < input";
    PtySession session({{"/bin/sh", "-c", script}, default_env(), dir.str(), 400, 25});  // no prompt wraps
    EXPECT_EQ(session.wait_exit(), 0);
    std::string screen = session.screen_text();
    EXPECT_EQ(screen.rfind("Line too long\nran show\n[after]\nLine too long\n", 0), 0u) << screen;
}

} // namespace
} // namespace daxi::test
