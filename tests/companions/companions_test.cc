// The four companion screens as the menu and the setup program meet them: each
// paints a whole 80 x 25 screen and returns, leaves the cells the menu or the
// setup program writes into blank, and hands back the terminal's colours.
#include "pty_session.hh"
#include "menu_screen.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

const char* const companions[] = {"daxim", "daxis", "help", "author"};

std::string companion_path(const std::string& name) { return libexec_path(name + ".kvd"); }

// Fills the screen with junk first, so that whatever the companion does not
// paint over shows.
PtySession paint(const std::string& name, const std::string& lang = "C.UTF-8", int columns = 80, int rows = 25)
{
    auto env = default_env();
    env["LANG"] = lang;
    std::string script = "i=0; while [ $i -lt 25 ]; do printf 'JUNK%.0s' $(seq 20); i=$((i+1)); done; exec "
                       + companion_path(name);
    return PtySession({{"/bin/sh", "-c", script}, env, {}, columns, rows});
}

std::string blanks(int count) { return std::string(std::size_t(count), ' '); }

TEST(Companions, EachPaintsTheWholeScreenAndReturns)
{
    for (const char* name : companions) {
        SCOPED_TRACE(name);
        PtySession session = paint(name);
        ASSERT_EQ(session.wait_exit(), 0);
        std::string screen = session.screen_text();
        EXPECT_EQ(screen.find("JUNK"), std::string::npos) << screen;
        // Nothing scrolled: the first and last rows are the ones painted.
        EXPECT_NE(session.row_text(1), "") << screen;
        EXPECT_NE(session.row_text(25), "") << screen;
        if (std::string(name) != "daxis") {
            EXPECT_EQ(session.text_at(1, 1, 1), "╔") << screen;
            EXPECT_EQ(session.text_at(80, 1, 1), "╗") << screen;
            EXPECT_EQ(session.text_at(1, 25, 1), "╚") << screen;
            EXPECT_EQ(session.text_at(80, 25, 1), "╝") << screen;
        }
    }
}

// The last attribute change is a reset: the menu's values and the setup
// program's answers come out in the terminal's own colours.
TEST(Companions, ColoursAreResetAtTheEnd)
{
    for (const char* name : companions) {
        SCOPED_TRACE(name);
        PtySession session = paint(name);
        ASSERT_EQ(session.wait_exit(), 0);
        const std::string& output = session.raw_output();
        std::size_t last_sgr = std::string::npos;
        for (std::size_t at = output.find("\033["); at != std::string::npos; at = output.find("\033[", at + 1)) {
            std::size_t end = output.find_first_not_of("0123456789;", at + 2);
            if (end != std::string::npos && output[end] == 'm')
                last_sgr = at;
        }
        ASSERT_NE(last_sgr, std::string::npos);
        EXPECT_EQ(output.compare(last_sgr, 4, "\033[0m"), 0) << output.substr(last_sgr, 12);
    }
}

TEST(Companions, BoxDrawingInAUtf8LocaleAsciiOtherwise)
{
    for (const char* name : {"daxim", "help", "author"}) {
        SCOPED_TRACE(name);
        PtySession unicode = paint(name, "C.UTF-8");
        ASSERT_EQ(unicode.wait_exit(), 0);
        EXPECT_EQ(unicode.text_at(1, 1, 2), "╔═");
        PtySession ascii = paint(name, "C");
        ASSERT_EQ(ascii.wait_exit(), 0);
        EXPECT_EQ(ascii.text_at(1, 1, 2), "+=");
        std::string screen = ascii.screen_text();
        for (char c : screen)
            ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << screen;
    }
    PtySession ascii = paint("daxis", "C");
    ASSERT_EQ(ascii.wait_exit(), 0);
    for (char c : ascii.screen_text())
        ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << ascii.screen_text();
}

struct ValuePosition {
    const char* value;
    int column;
    int row;
};

constexpr ValuePosition value_positions[] = {
    {"com_port", 51, 13},
    {"speed", 48, 15},
    {"dl_path", 50, 17},
    {"ul_path", 50, 19},
    {"xfer_program", 51, 21},
};

TEST(Daxim, LeavesTheMenusCellsBlankWithLabelsEndingJustBefore)
{
    for (const char* lang : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        PtySession session = paint("daxim", lang);
        ASSERT_EQ(session.wait_exit(), 0);
        std::string screen = session.screen_text();
        for (const ValuePosition& position : value_positions) {
            SCOPED_TRACE(position.value);
            EXPECT_EQ(session.text_at(position.column, position.row, 19), blanks(19)) << screen;
            EXPECT_EQ(session.text_at(position.column - 1, position.row, 1), " ") << screen;
            EXPECT_NE(session.text_at(position.column - 2, position.row, 1), " ") << screen;
        }
        // "Error, status file not found!" and "Error, wrong key!" go here.
        EXPECT_EQ(session.text_at(50, 10, 30), blanks(30)) << screen;
        EXPECT_EQ(session.text_at(5, 20, 1), " ") << screen;
        // A small box around the waiting cursor.
        EXPECT_EQ(session.text_at(3, 19, 5), lang == std::string("C") ? "+---+" : "┌───┐");
        EXPECT_EQ(session.text_at(4, 20, 3), blanks(3));
        EXPECT_NE(session.text_at(3, 20, 1), " ");
        EXPECT_NE(session.text_at(7, 20, 1), " ");
        EXPECT_NE(screen.find("press a key"), std::string::npos);
        EXPECT_EQ(session.cursor(), menu_key_cursor);
    }
}

TEST(Daxim, ShowsEveryKeyWithItsProtocol)
{
    PtySession session = paint("daxim");
    ASSERT_EQ(session.wait_exit(), 0);
    struct Row {
        const char* key;
        const char* shown;
    };
    const Row rows[] = {
        {"Ctrl+X", "Ctrl+X   XMODEM"},     {"Ctrl+Y", "Ctrl+Y   YMODEM"},
        {"Ctrl+G", "Ctrl+G   YMODEM-g"},   {"Ctrl+Z", "Ctrl+Z   ZMODEM"},
        {"Alt+X", "Alt+X    XMODEM"},      {"Alt+Y", "Alt+Y    YMODEM"},
        {"Alt+G", "Alt+G    YMODEM-g"},    {"Alt+Z", "Alt+Z    ZMODEM "},
        {"Alt+R", "Alt+R    ZMODEM, recovery"},
        {"F1", "F1 Help"},                 {"F2", "F2 Shell"},
        {"F3", "F3 About"},                {"F4", "F4 Quit"},
    };
    std::string screen = session.screen_text();
    for (const Row& row : rows)
        EXPECT_NE(screen.find(row.shown), std::string::npos) << row.key << "\n" << screen;
}

// The setup program asks at column 2 of rows 3 to 7 and reports at row 10;
// answers may run to the right edge.
TEST(Daxis, LeavesTheSetupProgramsRowsBlank)
{
    for (const char* lang : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        PtySession session = paint("daxis", lang);
        ASSERT_EQ(session.wait_exit(), 0);
        for (int row = 3; row <= 7; ++row)
            EXPECT_EQ(session.text_at(2, row, 79), blanks(79)) << row << "\n" << session.screen_text();
        EXPECT_EQ(session.row_text(10), "") << session.screen_text();
        EXPECT_NE(session.screen_text().find("paths must not contain blanks"), std::string::npos);
    }
}

TEST(Help, ExplainsEveryKeyAndHowToChangeTheSettings)
{
    PtySession session = paint("help");
    ASSERT_EQ(session.wait_exit(), 0);
    std::string screen = session.screen_text();
    for (const char* text : {"Ctrl+X", "Ctrl+Y", "Ctrl+G", "Ctrl+Z", "Alt+X", "Alt+Y", "Alt+G", "Alt+Z", "Alt+R",
                             "F1", "F2", "F3", "F4", "EXIT", "daxiset", "daxi.dat",
                             "a value holding a blank is read as two words", "paths must not contain blanks",
                             "Press any key"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
}

TEST(Author, ShowsWhatTheSystemIsItsVersionAndLicence)
{
    PtySession session = paint("author");
    ASSERT_EQ(session.wait_exit(), 0);
    std::string screen = session.screen_text();
    for (const char* text : {"DAXI", "version " DAXI_VERSION, "MIT licence", "serial line", "Press any key"})
        EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
}

// Smaller than 80 x 25, a screen would wrap into fragments: each companion
// paints a notice that fits instead, its words whole, nothing scrolled.
TEST(Companions, SmallTerminalGetsANoticeThatFits)
{
    struct Size {
        int columns;
        int rows;
    };
    const Size sizes[] = {{79, 25}, {80, 24}, {60, 20}, {40, 10}, {20, 5}};
    for (const Size& size : sizes) {
        for (const char* name : companions) {
            const bool form = std::string(name) == "daxis";
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
            PtySession session = paint(name, "C.UTF-8", size.columns, size.rows);
            ASSERT_EQ(session.wait_exit(), 0);
            const std::string now = std::to_string(size.columns) + " x " + std::to_string(size.rows);
            const std::string notice = form ? "The setup form needs 80 x 25; this terminal is " + now + "."
                                            : "Terminal too small: DAXI needs 80 x 25, this one is " + now
                                                  + ". Enlarge it, then press Esc. F4 quits.";
            // Rows joined by a blank give the notice back: it was broken
            // at blanks only, and it starts on the first row.
            std::string joined;
            int last_row = 0;
            for (int row = 1; row <= size.rows; ++row) {
                const std::string text = session.row_text(row);
                if (text.empty())
                    continue;
                joined += (joined.empty() ? "" : " ") + text;
                last_row = row;
            }
            EXPECT_EQ(session.row_text(1).substr(0, 4), notice.substr(0, 4)) << session.screen_text();
            EXPECT_EQ(notice.rfind(joined, 0), 0u) << session.screen_text();
            EXPECT_EQ(joined.find("JUNK"), std::string::npos);
            if (form) {
                // The setup program asks from row 3 on.
                EXPECT_LE(last_row, 2) << session.screen_text();
            } else if (size.columns >= 20 && size.rows >= 10) {
                EXPECT_EQ(joined, notice) << "all of it fits";
            }
        }
    }
}

} // namespace
} // namespace daxi::test
