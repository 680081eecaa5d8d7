// The platform layer both programs stand on, when the terminal refuses a
// mode, the screen refuses text, input fails, or the command runner cannot
// make its process or start the interpreter: the program carries on as the
// layer promises, and the terminal ends as it was found.
#include "fault_session.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

TEST(ConsoleFaults, CarriesOnAndGivesTheTerminalBack)
{
    struct Case {
        const char* what;
        const char* rules;
        std::vector<std::string> steps;
        const char* typed;
        const char* shown;          // on the screen at the end
        const char* not_shown;      // never on the screen
        int status;
    };
    const Case cases[] = {
        {"key mode refused", "tcsetattr:1:EIO", {"key", "end:0"}, "x\r", "<120>", "", 0},
        {"a key read's restore refused", "tcsetattr:2:EIO", {"key", "text:after", "end:0"}, "x", "<120>after", "",
         0},
        {"every mode refused", "tcsetattr:1+:EIO", {"key", "end:0"}, "x\r", "<120>", "", 0},
        {"modes interrupted", "tcsetattr:1:EINTR,tcsetattr:2:EINTR", {"key", "end:0"}, "x\r", "<120>", "", 0},
        {"no process for the interpreter", "fork:1:EAGAIN", {"run:echo ran", "text:|", "end:0"}, "", "(run=-1)|",
         "ran", 0},
        {"the interpreter cannot start", "exec:1:ENOENT", {"run:echo ran", "text:|", "end:0"}, "", "(run=-1)|",
         "ran", 0},
        {"a failed run leaves the next one alone", "fork:1:EAGAIN",
         {"run:echo one", "run:echo two", "end:0"}, "", "(run=-1)two", "one", 0},
        {"a run whose terminal hand-over is refused", "tcsetattr:1+:EIO", {"run:echo ran", "end:0"}, "",
         "ran", "", 0},
        {"the key read fails", "read#0:1+:EIO", {"key", "end:0"}, "", "<none>", "", 0},
        {"the key read is interrupted", "read#0:1:EINTR", {"key", "end:0"}, "x", "<120>", "", 0},
        {"the line read fails", "read#0:1+:EIO", {"line:99", "end:0"}, "", "{ended:old}", "", 0},
        {"the screen takes nothing", "write#1:1+:EIO", {"text:hello", "key", "end:3"}, "x", "", "hello", 3},
        {"the screen takes half at a time", "write#1:1+:short", {"text:hello world", "end:0"}, "",
         "hello world", "", 0},
        {"a screen write interrupted", "write#1:1:EINTR", {"text:hello world", "end:0"}, "", "hello world", "", 0},
    };
    const std::string fresh = fresh_terminal_mode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto env = default_env();
        env["COMSPEC"] = "/bin/sh";
        std::vector<std::string> argv = {build_path("tests/console_probe")};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        PtySession session(fault_options(argv, dir.path(), "console_probe", c.rules, env));
        if (*c.typed != '\0') {
            session.wait_quiet();
            session.send(c.typed);
        }
        EXPECT_EQ(session.wait_exit(), c.status) << session.screen_text();
        const std::string screen = session.screen_text();
        std::string joined;     // the screen's rows run together, for texts split by a run
        for (char ch : screen)
            if (ch != '\n')
                joined += ch;
        EXPECT_NE(joined.find(c.shown), std::string::npos) << screen;
        if (*c.not_shown != '\0') {
            EXPECT_EQ(screen.find(c.not_shown), std::string::npos) << screen;
        }
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(terminal_mode(session.master_fd()), fresh);
    }
}

} // namespace
} // namespace daxi::test
