// The command interpreter when the system refuses it: a rename that fails,
// a program that cannot be started or exec'd, a terminal that refuses a
// mode, input that fails. Each time a message in the interpreter's words,
// the files as they were, a status, the terminal as found, and an end.
#include "fault_session.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace daxi::test {
namespace {

void write_program(const std::string& path, const std::string& tag)
{
    write_file(path, "#!/bin/sh\necho 'ran " + tag + "'\n");
    ::chmod(path.c_str(), 0755);
}

TEST(InterpreterFaults, OneLineRuns)
{
    struct Case {
        const char* what;
        const char* line;
        const char* rules;
        const char* message;
        int status;
    };
    // Whatever failed, the files are as they were.
    const std::vector<std::string> files = {"fault.log", "help.kvd", "prog.com"};
    const Case cases[] = {
        {"a rename the file system fails", "rename help.kvd help.com", "rename@help.kvd:1:EIO",
         "Rename failed - Input/output error", 1},
        {"a rename refused", "rename help.kvd help.com", "rename@help:1:EACCES",
         "Access denied - help.kvd", 1},
        {"a rename on a full disk", "ren help.kvd help.com", "rename:1:ENOSPC",
         "Rename failed - No space left on device", 1},
        {"an exec refused", "prog", "exec@prog.com:1:EACCES",
         "Cannot execute - prog: Permission denied", 126},
        {"an exec out of memory", "prog one two", "exec:1:ENOMEM",
         "Cannot execute - prog: Cannot allocate memory", 126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "help.kvd", "screen");
        write_program(dir / "prog.com", "prog");
        PtySession session(fault_options({faultable_command(), "-c", c.line}, dir.path(),
                                         "command", c.rules));
        EXPECT_EQ(session.wait_exit(), c.status) << session.screen_text();
        EXPECT_NE(session.screen_text().find(c.message), std::string::npos) << session.screen_text();
        EXPECT_EQ(session.screen_text().find("ran prog"), std::string::npos);
        EXPECT_EQ(injected(fault_log(dir.path())).size(), 1u);
        EXPECT_EQ(files_in(dir.path()), files);
        EXPECT_EQ(read_file(dir / "help.kvd"), "screen");
        EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
    }
}

TEST(InterpreterFaults, AMessageThatCannotBeWrittenStillEnds)
{
    TempDir dir;
    PtySession session(fault_options({faultable_command(), "-c", "rename none.kvd none.com"},
                                     dir.path(), "command", "write#2:1+:EIO"));
    EXPECT_EQ(session.wait_exit(), 1);
    EXPECT_EQ(session.screen_text().find("File not found"), std::string::npos);
    EXPECT_EQ(injected(fault_log(dir.path())), std::vector<std::string>{"command write 1 EIO"});
}

// A session's terminal wide enough that the prompt, which holds the
// directory, never wraps whatever TMPDIR is.
SessionOptions session_options(const TempDir& dir, const std::string& rules)
{
    SessionOptions options = fault_options({faultable_command()}, dir.path(), "command", rules);
    options.columns = 400;
    return options;
}

// The interactive session: a failure of one line is that line's alone.
TEST(InterpreterFaults, SessionCarriesOnAfterAProgramCannotStart)
{
    TempDir dir;
    write_program(dir / "prog.com", "prog");
    PtySession session(session_options(dir, "fork:1:EAGAIN"));
    ASSERT_TRUE(session.wait_for_text(dir.str() + ">")) << session.screen_text();
    session.send("prog\r");
    ASSERT_TRUE(session.wait_for_text("Cannot execute - prog: Resource temporarily unavailable"))
        << session.screen_text();
    session.send("prog\r");
    ASSERT_TRUE(session.wait_for_text("ran prog")) << session.screen_text();
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0) << session.screen_text();
    EXPECT_EQ(injected(fault_log(dir.path())), std::vector<std::string>{"command fork 1 EAGAIN"});
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

TEST(InterpreterFaults, SessionWithATerminalThatRefusesModes)
{
    struct Case {
        const char* rules;
    };
    const Case cases[] = {{"tcsetattr:1:EIO"}, {"tcsetattr:2+:EIO"}, {"tcsetattr:1+:EINTR"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        TempDir dir;
        write_program(dir / "prog.com", "prog");
        PtySession session(session_options(dir, c.rules));
        ASSERT_TRUE(session.wait_for_text(dir.str() + ">")) << session.screen_text();
        session.send("prog\r");
        ASSERT_TRUE(session.wait_for_text("ran prog")) << session.screen_text();
        session.send("exit\r");
        EXPECT_EQ(session.wait_exit(), 0) << session.screen_text();
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
    }
}

TEST(InterpreterFaults, SessionEndsWhenItsInputFails)
{
    TempDir dir;
    PtySession session(fault_options({faultable_command()}, dir.path(), "command", "read#0:1+:EIO"));
    ASSERT_TRUE(session.wait_for_text(">")) << session.screen_text();
    session.send("dir\r");
    EXPECT_EQ(session.wait_exit(), 0) << session.screen_text();
    EXPECT_FALSE(injected(fault_log(dir.path())).empty());
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

} // namespace
} // namespace daxi::test
