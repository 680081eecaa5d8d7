// A .bat file: its lines run as typed lines, nothing in them expanded.
#include "scratch_dir.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

// The batch file is named in capitals with an extra argument, yet %1 reaches the program as typed.
// The cd holds for the lines after it, so "there" is found in sub, and exit ends the file with its
// own status.
TEST(Batch, RunsEachLineInTurnUntilExit)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    fs::create_directory(dir.path() / "sub");
    dir.program("sub/there.com", "there");
    dir.write("steps.bat", "show one %1\r\n\r\nren a.txt b.txt\r\ncd sub\r\nthere\r\nexit 6\r\nshow never\r\n",
              fs::perms(0755));
    dir.write("a.txt", "a");
    Finished run = run_interpreter(dir.str(), {"-c", "STEPS extra"});
    EXPECT_EQ(run.status, 6);
    // The unbroken run of text also shows that the blank line, ren and cd printed nothing in
    // between.
    EXPECT_NE(run.screen.find("ran show\n[one]\n[%1]\nran there\n"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("never"), std::string::npos) << run.screen;
    EXPECT_EQ(dir.read("b.txt"), "a");
}

TEST(Batch, StatusOfTheLastLineAndCtrlZEndsTheFile)
{
    ScratchDir dir;
    dir.program("show.com", "show");
    dir.write("last.bat", "show a\nnothing\n", fs::perms(0755));
    // The unknown name on the second line decides the status, although the first line succeeded.
    EXPECT_EQ(run_interpreter(dir.str(), {"-c", "last"}).status, 127);
    // The hex escape ends before the s, which is no hex digit, so byte 0x1a follows b directly.
    // The text before it on that line still runs.
    dir.write("eof.bat", "show a\nshow b\x1ashow never\nshow never\n", fs::perms(0755));
    Finished run = run_interpreter(dir.str(), {"-c", "eof"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.screen.find("[b]\n"), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("never"), std::string::npos) << run.screen;
}

TEST(Batch, ABatchFileThatRunsItselfStops)
{
    ScratchDir dir;
    dir.write("again.bat", "again\n", fs::perms(0755));
    // The file calls itself without end, so the exit checked below can come only from the
    // interpreter's limit on nesting.
    PtySession session(interpreter_options(dir.str(), {"-c", "again"}));
    EXPECT_EQ(session.wait_exit(), 1);
    EXPECT_NE(session.screen_text().find("Batch files nested too deeply - ./again.bat"), std::string::npos)
        << session.screen_text();
}

TEST(Batch, NeedsItsRunBitLikeAnyProgram)
{
    ScratchDir dir;
    // Had the file run, the status would be 3. 126 means found but not runnable, as against 127
    // for not found.
    dir.write("plain.bat", "exit 3\n", fs::perms(0644));
    Finished run = run_interpreter(dir.str(), {"-c", "plain"});
    EXPECT_EQ(run.status, 126);
    EXPECT_NE(run.screen.find("Access denied - plain.bat"), std::string::npos) << run.screen;
}

} // namespace
} // namespace daxi::test
