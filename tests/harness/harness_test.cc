// The harness itself: what a program writes lands at the right cells, the
// cursor is where the program left it, keys arrive as the bytes terminals send,
// and exit statuses come back.
#include "pty_session.hh"
#include "terminal_controls.hh"
#include "temp_dir.hh"
#include "test_files.hh"
#include "menu_screen.hh"

#include <gtest/gtest.h>

#include <filesystem>

namespace daxi::test {
namespace {

PtySession shell(const std::string& script)
{
    return PtySession({{"/bin/sh", "-c", script}, default_env(), {}, 80, 25});
}

TEST(PtySession, PlacesTextAndCursorWhereTheProgramWroteThem)
{
    auto session = shell("printf '\\033[2J\\033[13;51Hport\\033[20;5H'; exit 3");
    ASSERT_EQ(session.wait_exit(), 3);
    EXPECT_EQ(session.text_at(51, 13, 4), "port");
    EXPECT_EQ(session.row_text(13), std::string(50, ' ') + "port");
    EXPECT_EQ(session.cursor(), menu_key_cursor);
}

TEST(PtySession, ReadsUtf8Cells)
{
    auto session = shell("printf '\\342\\224\\214\\342\\224\\200x'; exit 0");
    ASSERT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.text_at(1, 1, 3), "┌─x");
}

TEST(PtySession, SendsBytesToTheProgramAndSeesItsEcho)
{
    // od shows exactly which bytes arrived through the terminal in raw mode.
    auto session = shell("stty raw -echo; echo ready; head -c 5 | od -An -c; stty sane");
    ASSERT_TRUE(session.wait_for_text("ready"));
    session.send(key_bytes(Key::f1) + ctrl('z') + alt('x'));
    ASSERT_TRUE(session.wait_for_text("033   O   P 032 033"));
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST(PtySession, ReportsDeathBySignal)
{
    auto session = shell("kill -TERM $$");
    EXPECT_EQ(session.wait_exit(), 128 + 15);
}

TEST(PtySession, BoundedWaitGivesUpOnAProgramThatNeverEnds)
{
    auto session = shell("exec sleep 30");
    EXPECT_FALSE(session.wait_exit(200ms).has_value());
    EXPECT_FALSE(session.wait_for_text("never", 200ms));
}   // the destructor ends and reaps it

TEST(KeyBytes, FormsAndModifiers)
{
    struct Row { Key key; KeyForm form; int modifier; const char* bytes; };
    const Row rows[] = {
        {Key::f1, KeyForm::xterm, 1, "\033OP"},
        {Key::f1, KeyForm::linux_console, 1, "\033[[A"},
        {Key::f1, KeyForm::rxvt, 1, "\033[11~"},
        {Key::f1, KeyForm::xterm, 2, "\033[1;2P"},
        {Key::f5, KeyForm::xterm, 5, "\033[15;5~"},
        {Key::up, KeyForm::xterm, 3, "\033[1;3A"},
        {Key::home, KeyForm::rxvt, 1, "\033[7~"},
        {Key::end, KeyForm::linux_console, 1, "\033[4~"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(key_bytes(row.key, row.form, row.modifier), row.bytes);
}

namespace fs = std::filesystem;

// A test may leave folders without rights and links pointing out; the
// folder still goes, and what a link points at stays.
TEST(TempDir, RemovesEverythingAndFollowsNoLink)
{
    TempDir outside;
    write_file(outside / "kept", "kept");
    fs::create_directory(outside / "folder");
    fs::permissions(outside / "folder", fs::perms(0500));
    fs::path gone;
    {
        TempDir dir(fs::perms(0755));
        gone = dir.path();
        EXPECT_EQ(fs::status(gone).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(gone, fs::canonical(gone));
        fs::create_directories(dir.path() / "a/b");
        write_file(dir / "a/b/file", "x");
        fs::create_symlink(outside.path(), dir.path() / "a/link");
        fs::create_symlink(outside / "folder", dir.path() / "folder-link");
        fs::permissions(dir.path() / "a/b", fs::perms::none);
        fs::permissions(dir.path() / "a", fs::perms::none);
        fs::permissions(dir.path(), fs::perms::owner_read);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone)));
    EXPECT_EQ(read_file(outside / "kept"), "kept");
    EXPECT_EQ(fs::status(outside / "folder").permissions() & fs::perms::all, fs::perms(0500));
    EXPECT_EQ(fs::status(outside.path()).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(files_in(outside.path()), (std::vector<std::string>{"folder", "kept"}));
}

TEST(TestFiles, WholeFilesAndListings)
{
    TempDir dir;
    const std::string bytes("a\0b\r\n\x1a", 6);
    write_file(dir / "file", bytes);
    EXPECT_EQ(read_file(dir / "file"), bytes);
    EXPECT_EQ(file_bytes(dir / "file"), bytes);
    EXPECT_EQ(file_bytes(dir / "missing"), std::nullopt);
    EXPECT_EQ(read_file(dir / "missing"), "");
    EXPECT_THROW(write_file(dir / "no/such/folder", "x"), std::runtime_error);
    fs::create_directory(dir / "b");
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"b", "file"}));
    EXPECT_TRUE(files_in(dir / "missing").empty());
    write_file(dir / "lines", "one\n\nthree\nno end");
    EXPECT_EQ(file_lines(dir / "lines"), (std::vector<std::string>{"one", "", "three", "no end"}));
    EXPECT_TRUE(file_lines(dir / "missing").empty());
}

// The check the output tests rest on: it lets through what the programs
// draw with and finds every other control.
TEST(StrayControls, FindsWhatATerminalWouldActOn)
{
    struct Case {
        const char* what;
        std::string raw;
        bool utf8;
        size_t found;
    };
    const Case cases[] = {
        {"drawing", "\r\x1b[K\x1b[12;1Hname\x1b[?25l\x1b[2J\r\n\x1b[?25h", true, 0},
        {"box and marks", "\u2502\u2026\u2588\xc3\xa9", true, 0},
        {"a colour not drawn with", "\x1b[31m", true, 1},
        {"OSC and its bell", "\x1b]0;PWNED\a", true, 2},
        {"raw CSI byte", "a\x9b" "2J", true, 1},
        {"raw CSI byte, one byte a character", "a\x9b" "2J", false, 1},
        {"UTF-8 CSI", "a\xc2\x9b" "2J", true, 1},
        {"invalid UTF-8", "\xff\xfe", true, 2},
        {"high bytes, one byte a character", "\xff\xe9\xa0", false, 0},
        {"a tab", "a\tb", true, 1},
        {"cut short", "\x1b[1", true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stray_controls(c.raw, c.utf8).size(), c.found) << c.what;
}

} // namespace
} // namespace daxi::test
