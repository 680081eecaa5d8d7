// "command -c LINE": how a line becomes words, what reaches the program, the
// exit statuses, and that the program takes the interpreter's place.
#include "scratch_dir.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

// The arguments are joined and then split at blanks, so "show one" with "two" gives the same words
// as three arguments. Doubled blanks, tabs and a blank at the end make no empty words.
TEST(OneLine, LineAsOneArgumentOrAsTheRestOfTheArguments)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    const std::vector<std::vector<std::string>> forms = {
        {"-c", "show one two"},
        {"/c", "show one two"},
        {"/C", "show one two"},
        {"-c", "show", "one", "two"},
        {"-c", "show  one\ttwo "},
        {"/c", "show one", "two"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[1]);
        Finished run = run_interpreter(dir.str(), form);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.screen.find("ran show\n[one]\n[two]\n"), std::string::npos) << run.screen;
    }
}

// Nothing in a line is redirection, a pipe, a variable, a quote, a pattern or
// a separator: each reaches the program as the word it is, and no file appears.
TEST(OneLine, MetacharactersStayPlainWords)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    // With x1 in the folder, an expanded x? or * would show up as [x1] in place of the pattern.
    dir.write("x1", "");
    // No word here may contain a blank, since the line is split at blanks.
    const std::vector<std::string> words = {
        "a>b", "<in", ">>c", "2>&1", "|", "x|y", ";", "&&", "&", "$HOME", "${PATH}", "`id`",
        "$(id)", "'q'", "\"d\"", "*", "x?", "[x]", "~", "%1", "%PATH%", "^", "\\"};
    std::string line = "show";
    for (const std::string& word : words)
        line += " " + word;
    Finished run = run_interpreter(dir.str(), {"-c", line});
    ASSERT_EQ(run.status, 0) << run.screen;
    std::string expected = "ran show\n";
    for (const std::string& word : words)
        expected += "[" + word + "]\n";
    EXPECT_NE(run.screen.find(expected), std::string::npos) << run.screen;
    // These are names that reading a>b, >>c, 2>&1, <in or x|y as redirection or a pipe could have
    // brought into being.
    for (const char* file : {"b", "c", "1", "in", "y"})
        EXPECT_FALSE(dir.exists(file)) << file;
}

TEST(OneLine, ExitStatusIsTheProgramsAndAKillingSignalIs128PlusIt)
{
    ScratchDir dir;
    dir.write("five.com", "#!/bin/sh\nexit 5\n", std::filesystem::perms(0755));
    // $$ is the script's own process, so it ends itself with signal 15 and the status must be 143.
    dir.write("term.com", "#!/bin/sh\nkill -TERM $$\n", std::filesystem::perms(0755));
    EXPECT_EQ(run_interpreter(dir.str(), {"-c", "five"}).status, 5);
    EXPECT_EQ(run_interpreter(dir.str(), {"-c", "term"}).status, 128 + 15);
}

// With nothing after it the program replaces the interpreter: it runs as the
// very process that was started.
TEST(OneLine, ProgramTakesTheInterpretersPlace)
{
    ScratchDir dir;
    dir.write("pid.com", "#!/bin/sh\necho \"pid=$$\"\n", std::filesystem::perms(0755));
    PtySession session(interpreter_options(dir.str(), {"-c", "pid"}));
    ASSERT_EQ(session.wait_exit(), 0);
    // Were the program started as a child, its $$ would differ from the pid the session started.
    // The line break at the end keeps pid 12 from matching 123.
    EXPECT_NE(session.screen_text().find("pid=" + std::to_string(session.pid()) + "\n"), std::string::npos)
        << session.screen_text();
}

// A bare -c counts as an empty line and does not open an interactive session, which would wait for
// input.
TEST(OneLine, EmptyLinesAndADriveAloneDoNothing)
{
    ScratchDir dir;
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"-c"}, {"-c", ""}, {"-c", "  \t "}, {"-c", "C:"}}) {
        Finished run = run_interpreter(dir.str(), arguments);
        EXPECT_EQ(run.status, 0);
        // The screen may hold line ends but no other character, so a prompt or a message fails the
        // test.
        EXPECT_EQ(run.screen.find_first_not_of('\n'), std::string::npos) << run.screen;
    }
}

TEST(OneLine, ExitBuiltIn)
{
    ScratchDir dir;
    struct Case {
        const char* line;
        int status;
        const char* message;
    };
    // 255 is the highest status a process can report, and 256 is refused instead of wrapping to 0.
    // For "exit 1 2" the message tells the refusal apart from a plain exit 1, as the status is 1
    // either way.
    const Case cases[] = {
        {"exit", 0, ""},
        {"EXIT", 0, ""},
        {"Exit 7", 7, ""},
        {"exit 255", 255, ""},
        {"exit 256", 2, "Invalid parameter - 256"},
        {"exit seven", 2, "Invalid parameter - seven"},
        {"exit 1 2", 1, "Too many parameters - 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Finished run = run_interpreter(dir.str(), {"-c", c.line});
        EXPECT_EQ(run.status, c.status);
        // An empty message is found in any text, so the cases without one check the status alone.
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << run.screen;
    }
}

TEST(OneLine, CdBuiltIn)
{
    ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    struct Case {
        const char* line;
        int status;
        std::string shown;
    };
    // With no folder named, cd prints the working folder, which matches because dir.str() is the
    // path the program was started in. For the two moves into sub only the status is checked, as
    // an empty text matches any screen.
    const Case cases[] = {
        {"cd", 0, dir.str() + "\n"},
        {"CHDIR", 0, dir.str() + "\n"},
        {"cd sub", 0, ""},
        {"ChDir sub", 0, ""},
        {"cd nowhere", 1, "Invalid directory - nowhere"},
        {"cd sub other", 1, "Too many parameters - other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Finished run = run_interpreter(dir.str(), {"-c", c.line});
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
    }
}

TEST(OneLine, UnknownSwitchIsRefused)
{
    ScratchDir dir;
    Finished run = run_interpreter(dir.str(), {"/k", "dir"});
    // Status 2 is also what exit gives for an invalid parameter; here the usage line follows the
    // message.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.screen.find("Invalid switch - /k"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("Usage: command [-c LINE]"), std::string::npos) << run.screen;
}

} // namespace
} // namespace daxi::test
