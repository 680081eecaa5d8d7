// The terminal as users have it: unknown to terminfo or without one named,
// smaller than the screens are laid out for, resized while a program runs.
// The programs keep working, the keys still read, and the terminal is
// left as found.
#include "badinput_support.hh"
#include "setup_form.hh"

#include <gtest/gtest.h>

#include <optional>

namespace daxi::test {
namespace {

constexpr int width = 8;

struct Term {
    const char* name;
    std::optional<std::string> term;    // nullopt: not in the environment
};

std::ostream& operator<<(std::ostream& out, const Term& c) { return out << c.name; }

const Term terms[] = {
    {"unset", std::nullopt},
    {"dumb", "dumb"},                     // known, but no cursor addressing at all
    {"unknown", "no-such-terminal-xyz"},
    {"empty", ""},
    {"vt100", "vt100"},                   // known, with padding in its sequences
    {"a_path", "../../../../etc/passwd"},
    {"very_long", std::string(5000, 'x')},
};

std::map<std::string, std::string> with_term(std::map<std::string, std::string> env, const Term& c)
{
    if (c.term)
        env["TERM"] = *c.term;
    else
        env.erase("TERM");
    return env;
}

class MenuTerm : public testing::TestWithParam<Term> {};

TEST_P(MenuTerm, PlacesTheValuesAndReadsTheKeys)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, with_term(dir.env(), GetParam())));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();
    // Keys in the forms terminals send, whatever TERM says.
    session.send_key(Key::f5, KeyForm::linux_console);
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(dir.last_line(), "rename daxim.com daxim.kvd");
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(Table, MenuTerm, testing::ValuesIn(terms),
                         [](const auto& info) { return std::string(info.param.name); });

// daxiset answered the example values, one question after the other: it
// saves them, says so, and leaves the terminal as found.
void answers_the_example_and_saves(PtySession& session, const WorkDir& dir)
{
    for (std::size_t i = 0; i < std::size(prompts); ++i) {
        ASSERT_TRUE(asked(session, i));
        session.send(example_values[i] + "\r");
    }
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    session.wait_quiet();
    // daxiset ends with the cursor on the row below the form: on a terminal
    // no taller than the form, that scrolls it by one.
    const int scrolled = session.rows() <= 25 ? 1 : 0;
    EXPECT_EQ(session.text_at(2, 10 - scrolled, 14), "Saving...Done!");
    EXPECT_EQ(session.cursor(), std::pair(1, std::min(session.rows(), 26)));
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

class SetupTerm : public testing::TestWithParam<Term> {};

TEST_P(SetupTerm, AsksAtThePlacesAndSaves)
{
    WorkDir dir;
    dir.write("daxi.dat", "old");
    PtySession session(options_in(dir, {bin_path("daxiset")}, with_term(dir.env(), GetParam())));
    answers_the_example_and_saves(session, dir);
}

INSTANTIATE_TEST_SUITE_P(Table, SetupTerm, testing::ValuesIn(terms),
                         [](const auto& info) { return std::string(info.param.name); });

// The menu reads keys in a terminal of 40 x 10; what lies off it is not
// drawn there, and nothing breaks.
TEST(SmallTerminal, MenuWorksInFortyByTen)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env(), 40, 10));
    const auto waits_for_key = [&](int paints) {
        return session.wait_until([&] { return dir.menu_paints() == paints && in_key_read(session); });
    };
    ASSERT_TRUE(waits_for_key(1)) << session.screen_text();
    session.send("x");
    ASSERT_TRUE(waits_for_key(2)) << session.screen_text();
    session.send_key(Key::f1);
    ASSERT_TRUE(session.wait_until([&] { return dir.last_line() == "help" && in_key_read(session); }));
    session.send("k");
    ASSERT_TRUE(waits_for_key(3)) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    const std::vector<std::string> hidden = {"author.kvd", "daxi.dat", "daxim.kvd", "daxis.kvd", "help.kvd"};
    EXPECT_EQ(dir.entries(), hidden);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

// Too small, the menu screen is a notice of the size needed; once the
// terminal is large enough, the next key brings the whole screen back.
TEST(SmallTerminal, MenuNoticeGivesWayToTheScreenOnceLargeEnough)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env(), 60, 20));
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 1 && in_key_read(session); }));
    ASSERT_TRUE(session.wait_quiet());
    EXPECT_EQ(session.row_text(1), "Terminal too small: DAXI needs 80 x 25, this one is 60 x 20.")
        << session.screen_text();
    // Only the notice: no value at its 80-column place wraps into it, nor
    // the message of a wrong key.
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2 && in_key_read(session); }));
    ASSERT_TRUE(session.wait_quiet());
    EXPECT_EQ(session.row_text(2), "Enlarge it, then press Esc. F4 quits.") << session.screen_text();
    for (int row = 3; row <= 20; ++row)
        EXPECT_EQ(session.row_text(row), "") << session.screen_text();
    session.resize(80, 25);
    session.send("\033");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 3; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.screen_text().find("Terminal too small"), std::string::npos) << session.screen_text();
    EXPECT_EQ(session.text_at(1, 1, 1), "╔") << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1);
}

TEST(SmallTerminal, SetupWorksInFortyByTen)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxiset")}, dir.env(), 40, 10));
    answers_the_example_and_saves(session, dir);
}

// Resized while the menu waits for a key: the wait goes on untouched, and
// the next cycle lays the values out for the size the terminal has then.
TEST(ResizedTerminal, MenuWaitsOnAndFollowsTheNewSize)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env(), 40, 10));
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 1 && in_key_read(session); }));
    session.resize(80, 25);
    session.wait_quiet();
    EXPECT_EQ(dir.menu_paints(), 1) << "a resize is no key";
    EXPECT_TRUE(in_key_read(session));
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();

    session.resize(40, 10);
    session.wait_quiet();
    EXPECT_EQ(dir.menu_paints(), 2);
    session.resize(80, 25);
    session.send(ctrl('z'));
    ASSERT_TRUE(session.wait_for_text("Filename:")) << session.screen_text();
    session.resize(60, 20);
    session.send("FILE.ZIP");
    session.resize(80, 25);
    session.send("\r");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 3; }));
    const auto lines = dir.lines();
    EXPECT_EQ(lines.at(lines.size() - 2), "dsz port 1 sz -rr C:\\UL\\FILE.ZIP");
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

TEST(ResizedTerminal, SetupQuestionTakesTheWholeAnswer)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxiset")}, dir.env()));
    ASSERT_TRUE(asked(session, 0));
    session.send("C:\\D");
    session.resize(40, 10);
    session.send("L\\\r");
    session.resize(80, 25);
    for (std::size_t i = 1; i < std::size(prompts); ++i) {
        ASSERT_TRUE(asked(session, i));
        session.send(example_values[i] + "\r");
    }
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
}

} // namespace
} // namespace daxi::test
