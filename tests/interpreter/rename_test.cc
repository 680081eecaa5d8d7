// rename and ren: one file renamed in place, and a failed rename changes
// nothing.
#include "scratch_dir.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

TEST(Rename, RenamesInPlaceUnderEitherNameInAnyCase)
{
    for (const char* name : {"rename", "ren", "RENAME", "Ren", "c:rename"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        dir.write("help.kvd", "screen");
        Finished run = run_interpreter(dir.str(), {"-c", std::string(name) + " help.kvd help.com"});
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(dir.exists("help.kvd"));
        EXPECT_EQ(dir.read("help.com"), "screen");
        EXPECT_EQ(run.screen.find_first_not_of('\n'), std::string::npos) << run.screen;
    }
}

TEST(Rename, KeepsTheRunBits)
{
    ScratchDir dir;
    dir.write("daxim.kvd", "x", fs::perms(0755));
    ASSERT_EQ(run_interpreter(dir.str(), {"-c", "rename daxim.kvd daxim.com"}).status, 0);
    EXPECT_EQ(fs::status(dir.path() / "daxim.com").permissions(), fs::perms(0755));
}

TEST(Rename, TheNewNameLandsInTheOldOnesDirectory)
{
    ScratchDir dir;
    dir.write("sub/a.txt", "a");
    ASSERT_EQ(run_interpreter(dir.str(), {"-c", "ren sub/a.txt b.txt"}).status, 0);
    EXPECT_EQ(dir.read("sub/b.txt"), "a");
    EXPECT_FALSE(dir.exists("b.txt"));
}

// Each failure shows its message and leaves every file as it was.
TEST(Rename, FailuresChangeNothing)
{
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"rename missing.kvd missing.com", "File not found - missing.kvd"},
        {"rename old.txt new.txt", "Duplicate file name or file not found"},
        {"ren old.txt old.txt", "Duplicate file name or file not found"},
        {"rename old.txt", "Required parameter missing"},
        {"rename", "Required parameter missing"},
        {"rename old.txt x y", "Too many parameters - y"},
        {"rename old.txt sub/new.txt", "Invalid parameter - sub/new.txt"},
        {"rename old.txt ../new.txt", "Invalid parameter - ../new.txt"},
        {"rename *.txt *.com", "File not found - *.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchDir dir;
        dir.write("old.txt", "old");
        dir.write("new.txt", "new");
        fs::create_directory(dir.path() / "sub");
        Finished run = run_interpreter(dir.str(), {"-c", c.line});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.screen.find(c.message), std::string::npos) << run.screen;
        EXPECT_EQ(dir.read("old.txt"), "old");
        EXPECT_EQ(dir.read("new.txt"), "new");
        EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 3u);
    }
}

// The target is never replaced, also not when it is a dangling link or a
// directory.
TEST(Rename, NeverReplacesWhateverHoldsTheTargetName)
{
    ScratchDir dir;
    dir.write("a", "a");
    fs::create_symlink("nowhere", dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    for (const char* target : {"link", "folder"}) {
        SCOPED_TRACE(target);
        Finished run = run_interpreter(dir.str(), {"-c", std::string("rename a ") + target});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.screen.find("Duplicate file name or file not found"), std::string::npos) << run.screen;
        EXPECT_EQ(dir.read("a"), "a");
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

} // namespace
} // namespace daxi::test
