// ./run's build progress, as a user meets it: how far the build has got on
// one line at a terminal, a line every tenth in a log, and a failed build's
// errors and status.
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <cstdio>

namespace daxi::test {
namespace {

const std::string script = std::string(DAXI_SOURCE_ROOT) + "/scripts/build-progress";

enum class Generator { make, ninja };

// What a cmake build writes, ending in its status as ./run adds it: Make's
// percentages, or Ninja's counts of 200 steps at the same points (a step
// Ninja repeats in its count, "[10/200]" twice, is one Make repeats too).
std::string build_output(int status, Generator generator = Generator::make)
{
    std::string out;
    for (int percent : {2, 5, 5, 11, 19, 23, 37, 48, 52, 66, 71, 89, 95, 100}) {
        char line[64];
        if (generator == Generator::make)
            std::snprintf(line, sizeof line, "[%3d%%] Building CXX object part%d.o\n", percent, percent);
        else
            std::snprintf(line, sizeof line, "[%d/200] Building CXX object part%d.o\n", 2 * percent, percent);
        out += line;
    }
    if (status != 0)
        out += "part.cc:3:1: error: expected ';'\n";
    return out + "build-status " + std::to_string(status) + "\n";
}

struct Progress {
    std::optional<int> status;
    std::string screen;
    std::string log;
};

// The script fed the output, its own output on the terminal or in a file.
Progress progress(int build_status, bool on_terminal, Generator generator = Generator::make)
{
    TempDir dir;
    write_file(dir.path() / "output", build_output(build_status, generator));
    const std::string to = on_terminal ? "" : " >" + dir / "shown";
    PtySession session({{"/bin/sh", "-c", script + " " + dir / "log" + " <" + dir / "output" + to}, default_env(),
                        dir.str(), 80, 25});
    Progress run{session.wait_exit(), session.screen_text(), read_file(dir.path() / "log")};
    if (!on_terminal)
        run.screen = read_file(dir.path() / "shown") + run.screen;
    // The rows below the last written are no part of it.
    run.screen.erase(run.screen.find_last_not_of('\n') + 1);
    return run;
}

TEST(BuildProgress, OnATerminalOneLineUpdatedInPlace)
{
    const Progress run = progress(0, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, "run: building, 100% done") << "every step written over the last";
    EXPECT_EQ(run.log, build_output(0).substr(0, build_output(0).rfind("build-status")));
}

TEST(BuildProgress, ElsewhereALineAtEveryTenth)
{
    const Progress run = progress(0, false);
    EXPECT_EQ(run.status, 0);
    std::string expected;
    for (int percent : {2, 11, 23, 37, 48, 52, 66, 71, 89, 95, 100})
        expected += "run: building, " + std::to_string(percent) + "% done\n";
    EXPECT_EQ(run.screen + "\n", expected);
}

// Ninja counts its steps, "[45/336]": the same percentages, rounded down.
TEST(BuildProgress, NinjasCountsShowAsPercentages)
{
    const Progress shown = progress(0, false, Generator::ninja);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.screen, progress(0, false, Generator::make).screen);
    EXPECT_EQ(shown.log, build_output(0, Generator::ninja).substr(0, build_output(0, Generator::ninja).rfind("build-status")));

    const Progress on_terminal = progress(0, true, Generator::ninja);
    EXPECT_EQ(on_terminal.status, 0);
    EXPECT_EQ(on_terminal.screen, "run: building, 100% done");

    TempDir dir;
    PtySession session({{"/bin/sh", "-c",
                         "printf '[1/3] a\\n[2/3] b\\nbuild-status 0\\n' | " + script + " " + dir / "log" + " | cat"},
                        default_env(), dir.str(), 80, 25});
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.screen_text().substr(0, session.screen_text().find_last_not_of('\n') + 1),
              "run: building, 33% done\nrun: building, 66% done")
        << "rounded down, never past what is done";
}

TEST(BuildProgress, AFailedBuildShowsItsErrorsAndFails)
{
    for (bool on_terminal : {true, false}) {
        SCOPED_TRACE(on_terminal ? "terminal" : "file");
        const Progress run = progress(2, on_terminal);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.screen.find("part.cc:3:1: error: expected ';'"), std::string::npos) << run.screen;
        EXPECT_NE(run.screen.find("run: the build failed; all of its output is in"), std::string::npos) << run.screen;
    }
}

// Cut short before the status (the build killed, say): a failure.
TEST(BuildProgress, NoStatusIsAFailure)
{
    TempDir dir;
    PtySession session({{"/bin/sh", "-c", "printf '[ 10%%] x\\n' | " + script + " " + dir / "log"}, default_env(),
                        dir.str(), 80, 25});
    EXPECT_EQ(session.wait_exit(), 1);
    EXPECT_NE(session.screen_text().find("the build failed"), std::string::npos) << session.screen_text();
}

} // namespace
} // namespace daxi::test
