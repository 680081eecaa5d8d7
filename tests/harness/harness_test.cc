// The harness itself: what a program writes lands at the right cells, the
// cursor is where the program left it, keys arrive as the bytes terminals send,
// and exit statuses come back.
#include "pty_session.hh"

#include <gtest/gtest.h>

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
    EXPECT_EQ(session.cursor(), std::make_pair(5, 20));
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

} // namespace
} // namespace daxi::test
