// Paths as long as a setting holds, from the setup form to the menu
// screen: saved whole, shown on their own line as far as it goes and
// marked as cut, never run into a command line too long to run.
#include "badinput_support.hh"
#include "setup_form.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

std::string long_path(char fill)
{
    return "/srv/" + std::string(93, fill) + "/";    // 99 characters
}

const std::vector<std::string> long_values = {long_path('d'), long_path('u'), std::string(99, '9'),
                                              "/dev/" + std::string(94, 'p'), "/opt/" + std::string(94, 'x')};

// daxiset saves five answers of 99 characters; daxi shows each on its own
// line, cut at the right edge, and refuses the transfers they would make
// too long, saying so.
TEST(LongPaths, SavedWholeShownCutAndNeverRunTooLong)
{
    WorkDir dir;
    {
        PtySession setup(options_in(dir, {bin_path("daxiset")}, dir.env()));
        for (std::size_t i = 0; i < long_values.size(); ++i) {
            ASSERT_TRUE(asked(setup, i));
            setup.send(long_values[i] + "\r");
        }
        ASSERT_EQ(setup.wait_exit(), 0) << setup.screen_text();
    }
    ASSERT_EQ(dir.read("daxi.dat"), settings_file(long_values));

    PtySession menu(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(menu)) << menu.screen_text();
    EXPECT_EQ(menu.text_at(50, 10, 30), std::string(30, ' ')) << "no word is too long";
    for (std::size_t i = 0; i < long_values.size(); ++i) {
        const Position& at = value_positions[i];
        const int room = 77 - at.column + 1;   // to the settings box's side
        EXPECT_EQ(menu.text_at(at.column, at.row, room), long_values[i].substr(0, room - 1) + "\u2026")
            << menu.screen_text();
        // Nothing of it ran on into the line below.
        EXPECT_EQ(menu.row_text(at.row + 1).find(long_values[i].substr(6, 10)), std::string::npos)
            << menu.screen_text();
    }

    for (const std::string& key : {ctrl('x'), alt('r')}) {
        menu.send(key);
        ASSERT_TRUE(menu.wait_for_text("Press a key to return to the menu.")) << menu.screen_text();
        EXPECT_NE(menu.raw_output().find("characters long, and at most 123 can be run."), std::string::npos);
        const int paints = dir.menu_paints();
        menu.send("k");
        ASSERT_TRUE(menu.wait_until([&] { return dir.menu_paints() == paints + 1; }));
        ASSERT_TRUE(waits_at_menu(menu)) << menu.screen_text();
    }
    EXPECT_EQ(menu.quit_with_f4(), 1);
    for (const std::string& line : dir.lines())
        EXPECT_LE(line.size(), 123u) << line;
    EXPECT_EQ(dir.read("daxi.dat"), settings_file(long_values));
    EXPECT_EQ(terminal_mode(menu.master_fd()), fresh_terminal_mode());
}

// An answer far past what a terminal line holds is asked again, whole,
// and the earlier settings are not touched until all five are in.
TEST(LongPaths, AnswerPastTheTerminalsLineIsAskedAgain)
{
    WorkDir dir;
    PtySession setup(options_in(dir, {bin_path("daxiset")}, dir.env()));
    ASSERT_TRUE(asked(setup, 0));
    setup.send("/srv/" + std::string(5000, 'd') + "\r");
    ASSERT_TRUE(setup.wait_for_text("That answer is longer than 99 characters: please type it again."))
        << setup.screen_text();
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    for (std::size_t i = 0; i < example_values.size(); ++i) {
        ASSERT_TRUE(asked(setup, i));
        setup.send(example_values[i] + "\r");
    }
    ASSERT_EQ(setup.wait_exit(), 0) << setup.screen_text();
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
}

} // namespace
} // namespace daxi::test
