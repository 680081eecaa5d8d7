// The menu cycle as a user meets it: start-up, the values on the painted
// screen, the keys that are not transfers, and the way out.
#include <gtest/gtest.h>

#include <functional>

#include "menu_screen.hh"
#include "menu_session.hh"
#include "test_files.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

const std::string unhide = "rename daxim.kvd daxim.com";
const std::string hide = "rename daxim.com daxim.kvd";
const std::string all_hidden = "daxim.kvd help.kvd author.kvd";
const std::string menu_shown = "daxim.com help.kvd author.kvd";

TEST(MenuCycle, StartUpUnhidesThenPaintsAndShowsTheFiveValues)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1)) << menu.pty().screen_text();

    const std::vector<RecordedLine> expected{{all_hidden, unhide}, {menu_shown, "daxim"}};
    EXPECT_EQ(menu.lines(), expected);

    auto& pty = menu.pty();
    EXPECT_EQ(shown_values(pty, 8), padded(example_values, 8));
    EXPECT_EQ(pty.cursor(), menu_key_cursor);
    EXPECT_EQ(pty.text_at(50, 10, 29), std::string(29, ' ')) << "no message on a good start";
}

TEST(MenuCycle, BundledInterpreterIsTakenWhenComspecIsUnset)
{
    MenuSession menu;
    menu.start(false);
    auto& pty = menu.pty();
    ASSERT_TRUE(pty.wait_until([&] {
        return pty.cursor() == menu_key_cursor && pty.text_at(51, 21, 3) == "dsz" && in_key_read(menu.pty());
    })) << pty.screen_text();
    EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.com"));
    EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.kvd"));

    EXPECT_EQ(pty.quit_with_f4(), 1);
    EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.kvd"));
    EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.com"));
}

TEST(MenuCycle, MissingSettingsFileIsReportedAndTheMenuGoesOn)
{
    MenuSession menu;
    menu.remove_settings();
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    EXPECT_EQ(menu.pty().text_at(50, 10, 29), "Error, status file not found!") << menu.pty().screen_text();

    // The file appearing later is read at the next cycle, and the message goes.
    menu.write_settings(example_settings);
    menu.pty().send("q");
    ASSERT_TRUE(menu.wait_for_menu(2));
    EXPECT_EQ(menu.pty().text_at(50, 10, 29), std::string(29, ' '));
    EXPECT_EQ(menu.pty().text_at(51, 21, 3), "dsz");
}

TEST(MenuCycle, ValuesAreShownExactlyAsRead)
{
    MenuSession menu;
    menu.write_settings(settings_file({"C:\\%DL%\\", "%s%n\\", "%d", "1%", "%%dsz"}));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    auto& pty = menu.pty();
    EXPECT_EQ(shown_values(pty, 9), padded({"C:\\%DL%\\", "%s%n\\", "%d", "1%", "%%dsz"}, 9));
}

TEST(MenuCycle, ControlCharactersInAValueNeverReachTheTerminal)
{
    // An escape sequence in daxi.dat would clear the screen or move the cursor.
    MenuSession menu;
    menu.write_settings(settings_file({"C:\\DL\\", "C:\\UL\\", "300", "1", "ds\033[2J\033[1;1Hz"}));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    EXPECT_EQ(menu.pty().text_at(51, 21, 15), "ds?[2J?[1;1Hz  ");
    EXPECT_EQ(menu.pty().text_at(50, 17, 7), "C:\\DL\\ ") << "the screen was not cleared";
    EXPECT_EQ(menu.output_count("ds\033["), 0u);
}

TEST(MenuCycle, ValueTooLongForItsLineIsCutAndMarked)
{
    const std::string long_dl = "/srv/" + std::string(94, 'd');   // 99 characters
    MenuSession menu;
    menu.write_settings(settings_file({long_dl, "C:\\UL\\", "300", "1", "dsz"}));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    // Columns 50 to 77: 27 characters of the value, then the mark, then
    // the settings box's side untouched.
    EXPECT_EQ(menu.pty().text_at(50, 17, 29), long_dl.substr(0, 27) + "\u2026\u2502") << menu.pty().screen_text();

    // The command line takes it whole: exactly 123 characters, which runs.
    menu.pty().send(alt('z'));
    ASSERT_TRUE(menu.wait_for_menu(2));
    const std::string line = "dsz port 1 speed 300 rz " + long_dl;
    ASSERT_EQ(line.size(), 123u);
    EXPECT_EQ(menu.line_texts().at(2), line);
    EXPECT_EQ(menu.transfers().at(0).back(), long_dl);
}

TEST(MenuCycle, WordTooLongInSettingsFileIsReported)
{
    MenuSession menu;
    menu.write_settings(settings_file({"C:\\DL\\", std::string(150, 'u'), "300", "1", "dsz"}));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    EXPECT_EQ(menu.pty().text_at(50, 10, 30), "Error, daxi.dat word too long!");
    EXPECT_EQ(menu.pty().text_at(50, 17, 7), "C:\\DL\\ ") << "the value before it is taken";
}

TEST(MenuCycle, SettingsAreReadAgainEveryCycle)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));

    menu.write_settings(settings_file({"/in/", "/out/", "9600", "2", "gsz"}));
    menu.pty().send("x");
    ASSERT_TRUE(menu.wait_for_menu(2));
    auto& pty = menu.pty();
    EXPECT_EQ(shown_values(pty, 6), padded({"/in/", "/out/", "9600", "2", "gsz"}, 6));

    // A file with only two values replaces those two and keeps the rest.
    menu.write_settings(settings_file({"/dl2/", "/ul2/"}));
    menu.pty().send("x");
    ASSERT_TRUE(menu.wait_for_menu(3));
    EXPECT_EQ(shown_values(pty, 6), padded({"/dl2/", "/ul2/", "9600", "2", "gsz"}, 6));
}

struct WrongKey {
    const char* name;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const WrongKey& key)
{
    return out << key.name;
}

class WrongKeys : public ::testing::TestWithParam<WrongKey> {};

TEST_P(WrongKeys, GiveTheMessageAndANewCycleAtOnce)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    const std::size_t before = menu.output_count("Error, wrong key!");

    menu.pty().send(GetParam().bytes);
    ASSERT_TRUE(menu.wait_for_menu(2)) << menu.pty().screen_text();
    EXPECT_EQ(menu.output_count("Error, wrong key!"), before + 1);
    const std::vector<std::string> expected{unhide, "daxim", "daxim"};
    EXPECT_EQ(menu.line_texts(), expected) << "nothing but the next cycle runs";
    // daxim's repaint took the message away again.
    EXPECT_EQ(menu.pty().text_at(50, 10, 17), std::string(17, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongKeys,
    ::testing::Values(
        WrongKey{"letter", "a"}, WrongKey{"capital", "X"}, WrongKey{"digit", "7"},
        WrongKey{"enter", "\r"}, WrongKey{"escape", "\033"}, WrongKey{"ctrl_c", "\003"},
        WrongKey{"ctrl_d", "\004"}, WrongKey{"ctrl_a", "\001"}, WrongKey{"backspace", "\177"},
        WrongKey{"f5", key_bytes(Key::f5)}, WrongKey{"f6", key_bytes(Key::f6)},
        WrongKey{"f7", key_bytes(Key::f7)}, WrongKey{"f8", key_bytes(Key::f8)},
        WrongKey{"f9", key_bytes(Key::f9)}, WrongKey{"f10", key_bytes(Key::f10)},
        WrongKey{"f5_linux", key_bytes(Key::f5, KeyForm::linux_console)},
        WrongKey{"f6_rxvt", key_bytes(Key::f6, KeyForm::rxvt)},
        WrongKey{"shift_f1", key_bytes(Key::f1, KeyForm::xterm, 2)},
        WrongKey{"shift_f4", key_bytes(Key::f4, KeyForm::xterm, 2)},
        WrongKey{"ctrl_f2", key_bytes(Key::f2, KeyForm::xterm, 5)},
        WrongKey{"ctrl_f4", key_bytes(Key::f4, KeyForm::xterm, 5)},
        WrongKey{"alt_f1", key_bytes(Key::f1, KeyForm::xterm, 3)},
        WrongKey{"alt_f3", key_bytes(Key::f3, KeyForm::xterm, 3)},
        WrongKey{"alt_a", alt('a')}, WrongKey{"alt_o", alt('o')}, WrongKey{"alt_p", alt('p')},
        WrongKey{"alt_q", alt('q')}, WrongKey{"alt_1", alt('1')}, WrongKey{"alt_0", alt('0')},
        WrongKey{"up", key_bytes(Key::up)}, WrongKey{"page_down", key_bytes(Key::page_down)},
        WrongKey{"unknown_sequence", "\033[99~"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuCycle, WrongKeyMessageIsWrittenAtColumn50Row10)
{
    // With a menu screen that paints nothing, the message stays to be seen.
    MenuSession menu;
    menu.install_companion("daxim.kvd", "/bin/true");
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send("w");
    ASSERT_TRUE(menu.wait_for_menu(2));
    EXPECT_EQ(menu.pty().text_at(49, 10, 19), " Error, wrong key! ");
    EXPECT_EQ(menu.pty().cursor(), menu_key_cursor);
}

// Help and author: the screen cleared, the companion unhidden, run, one key
// read, hidden again.
struct CompanionScreen {
    const char* name;
    Key key;
    std::string during;   // the companions' files while it shows
};

std::ostream& operator<<(std::ostream& out, const CompanionScreen& screen)
{
    return out << screen.name;
}

class CompanionScreens : public ::testing::TestWithParam<CompanionScreen> {};

TEST_P(CompanionScreens, RunUnhiddenReadOneKeyAndHideAgain)
{
    const CompanionScreen& screen = GetParam();
    const std::string name = screen.name;
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send_key(screen.key);
    ASSERT_TRUE(menu.wait_for_key_read_after(name)) << menu.pty().screen_text();

    const std::vector<RecordedLine> during{
        {all_hidden, unhide}, {menu_shown, "daxim"},
        {menu_shown, "rename " + name + ".kvd " + name + ".com"}, {screen.during, name}};
    EXPECT_EQ(menu.lines(), during);
    EXPECT_TRUE(fs::exists(menu.work_dir() / (name + ".com")));

    // The help screen may itself name the message; count from here.
    const std::size_t wrong_keys = menu.output_count("Error, wrong key!");
    menu.pty().send("k");
    ASSERT_TRUE(menu.wait_for_menu(2)) << menu.pty().screen_text();
    const auto after = menu.lines();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[4], (RecordedLine{screen.during, "rename " + name + ".com " + name + ".kvd"}));
    EXPECT_EQ(after[5], (RecordedLine{menu_shown, "daxim"}));
    EXPECT_EQ(menu.output_count("Error, wrong key!"), wrong_keys) << "the key was taken by the screen";
}

TEST_P(CompanionScreens, ExtendedKeyLeavesItsScanCodeForTheMenu)
{
    const CompanionScreen& screen = GetParam();
    struct Leftover {
        std::string bytes;
        bool upload;   // the scan code is an upload key's ordinary code
    };
    // F1 leaves 59 (a wrong key); Alt+O leaves 24 (Ctrl+X) and Alt+P 25 (Ctrl+Y).
    for (const Leftover& leftover : {Leftover{key_bytes(Key::f1), false}, Leftover{alt('o'), true},
                                     Leftover{alt('p'), true}}) {
        SCOPED_TRACE(leftover.bytes.substr(1));
        MenuSession menu;
        menu.start();
        ASSERT_TRUE(menu.wait_for_menu(1));
        menu.pty().send_key(screen.key);
        ASSERT_TRUE(menu.wait_for_key_read_after(screen.name));
        const std::size_t wrong_keys = menu.output_count("Error, wrong key!");
        menu.pty().send(leftover.bytes);
        if (leftover.upload) {
            ASSERT_EQ(menu.wait_for_name_prompt(), 2) << menu.pty().screen_text();
            EXPECT_EQ(menu.menu_paints(), 2);
        } else {
            ASSERT_TRUE(menu.wait_for_menu(3)) << menu.pty().screen_text();
            EXPECT_EQ(menu.output_count("Error, wrong key!"), wrong_keys + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CompanionScreens,
                         ::testing::Values(CompanionScreen{"help", Key::f1, "daxim.com help.com author.kvd"},
                                           CompanionScreen{"author", Key::f3, "daxim.com help.kvd author.com"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Until the F2 shell runs and its prompt, ending in `end`, has the cursor
// right after it.
bool wait_for_shell_prompt(MenuSession& menu, const std::string& end)
{
    auto& pty = menu.pty();
    return pty.wait_until([&] {
        const auto texts = menu.line_texts();
        const auto [column, row] = pty.cursor();
        const int length = static_cast<int>(end.size());
        return !texts.empty() && texts.back() == "C:COMMAND" && column > length
            && pty.text_at(column - length, row, length) == end;
    });
}

TEST(MenuCycle, DosShellHidesTheMenuScreenUntilExit)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send_key(Key::f2);
    auto& pty = menu.pty();
    ASSERT_TRUE(pty.wait_until([&] {
        const auto recorded = menu.lines();
        return !recorded.empty() && recorded.back().line == "C:COMMAND" && pty.cursor().second >= 3;
    })) << pty.screen_text();
    ASSERT_TRUE(pty.wait_quiet());

    const std::vector<RecordedLine> during{
        {all_hidden, unhide}, {menu_shown, "daxim"}, {menu_shown, hide}, {all_hidden, "C:COMMAND"}};
    EXPECT_EQ(menu.lines(), during);
    EXPECT_EQ(pty.row_text(1), "Please type 'EXIT' to return to DAXI");
    EXPECT_EQ(pty.row_text(2), "");

    pty.send("EXIT\r");
    ASSERT_TRUE(menu.wait_for_menu(2)) << pty.screen_text();
    const auto after = menu.lines();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[4], (RecordedLine{all_hidden, unhide}));
    EXPECT_EQ(after[5], (RecordedLine{menu_shown, "daxim"}));
}

TEST(MenuCycle, DirectoryChangedInTheShellEndsWithTheShell)
{
    // The shell is a process of its own: its cd cannot move the menu, which
    // comes back in its work directory with its screen and settings.
    MenuSession menu;
    fs::create_directory(menu.work_dir() / "sub");
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send_key(Key::f2);
    ASSERT_TRUE(wait_for_shell_prompt(menu, "work>")) << menu.pty().screen_text();
    menu.pty().send("cd sub\r");
    ASSERT_TRUE(wait_for_shell_prompt(menu, "sub>")) << menu.pty().screen_text();
    menu.pty().send("EXIT\r");
    ASSERT_TRUE(menu.wait_for_menu(2)) << menu.pty().screen_text();

    const auto after = menu.lines();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[4], (RecordedLine{all_hidden, unhide}));
    EXPECT_EQ(after[5], (RecordedLine{menu_shown, "daxim"}));
    EXPECT_EQ(menu.pty().text_at(50, 10, 29), std::string(29, ' ')) << "daxi.dat was found";
    EXPECT_EQ(menu.pty().text_at(51, 21, 3), "dsz");
}

TEST(MenuCycle, QuitSaysGoodbyeHidesTheMenuScreenAndEndsWithStatus1)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    EXPECT_EQ(menu.pty().quit_with_f4(), 1);

    const std::vector<RecordedLine> expected{{all_hidden, unhide}, {menu_shown, "daxim"}, {menu_shown, hide}};
    EXPECT_EQ(menu.lines(), expected);
    EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.kvd"));
    EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.com"));
    menu.pty().wait_quiet();
    EXPECT_EQ(menu.pty().row_text(1), "Thank you for using DAXI!");
    EXPECT_EQ(menu.pty().cursor(), (std::pair{1, 6}));
}

TEST(MenuCycle, MenuScreenLeftUnhiddenByAnEarlierRunStillWorks)
{
    // A run ended without its quit steps leaves daxim.com behind: the
    // start-up rename fails in the interpreter and the menu works on.
    MenuSession menu;
    fs::rename(menu.work_dir() / "daxim.kvd", menu.work_dir() / "daxim.com");
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1)) << menu.pty().screen_text();
    const std::vector<RecordedLine> expected{{menu_shown, unhide}, {menu_shown, "daxim"}};
    EXPECT_EQ(menu.lines(), expected);
    EXPECT_EQ(menu.pty().text_at(51, 21, 3), "dsz");

    EXPECT_EQ(menu.pty().quit_with_f4(), 1);
    EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.kvd"));
    EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.com"));
}

TEST(MenuCycle, EndOfInputAtTheKeyReadQuits)
{
    struct Input {
        const char* shell_line;
        std::size_t wrong_keys;
    };
    for (const Input& input : {Input{"exec \"$0\" </dev/null", 0}, Input{"printf ab | \"$0\"", 2}}) {
        SCOPED_TRACE(input.shell_line);
        MenuSession menu;
        menu.start_command({"/bin/sh", "-c", input.shell_line, menu.daxi_path()});
        EXPECT_EQ(menu.pty().wait_exit(), 1);
        EXPECT_EQ(menu.menu_paints(), static_cast<int>(input.wrong_keys) + 1);
        ASSERT_FALSE(menu.line_texts().empty());
        EXPECT_EQ(menu.line_texts().back(), hide);
        EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.kvd"));
        EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.com"));
        menu.pty().wait_quiet();
        EXPECT_EQ(menu.output_count("Error, wrong key!"), input.wrong_keys);
        EXPECT_EQ(menu.output_count("Thank you for using DAXI!"), 1u);
    }
}

// The terminal hanging up (the line or the connection dropped) wherever the
// menu waits for the user: it ends by its quit steps, every companion stored
// back, and starts nothing for a key or a name that never came.
struct HangUpPoint {
    const char* name;
    std::function<bool(MenuSession&)> reach;   // true once the menu waits there
};

std::ostream& operator<<(std::ostream& out, const HangUpPoint& point)
{
    return out << point.name;
}

class HangUps : public ::testing::TestWithParam<HangUpPoint> {};

TEST_P(HangUps, EndTheMenuByItsQuitSteps)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    ASSERT_TRUE(GetParam().reach(menu)) << menu.pty().screen_text();
    const std::size_t transfers = menu.transfers().size();

    menu.pty().hang_up();
    EXPECT_EQ(menu.pty().wait_exit(), 1);
    ASSERT_FALSE(menu.line_texts().empty());
    EXPECT_EQ(menu.line_texts().back(), hide);
    for (const char* name : {"daxim", "help", "author"}) {
        EXPECT_TRUE(fs::exists(menu.work_dir() / (std::string(name) + ".kvd"))) << name;
        EXPECT_FALSE(fs::exists(menu.work_dir() / (std::string(name) + ".com"))) << name;
    }
    EXPECT_EQ(menu.transfers().size(), transfers) << "nothing was sent for the hang-up";
}

INSTANTIATE_TEST_SUITE_P(
    Table, HangUps,
    ::testing::Values(
        HangUpPoint{"menu_key_read", [](MenuSession&) { return true; }},
        HangUpPoint{"help_screen",
                    [](MenuSession& menu) {
                        menu.pty().send_key(Key::f1);
                        return menu.wait_for_key_read_after("help");
                    }},
        HangUpPoint{"dos_shell",
                    [](MenuSession& menu) {
                        menu.pty().send_key(Key::f2);
                        return wait_for_shell_prompt(menu, "work>");
                    }},
        // The name kept from the first upload would serve the second.
        HangUpPoint{"upload_prompt_after_an_upload",
                    [](MenuSession& menu) {
                        menu.pty().send(ctrl('z'));
                        if (!menu.wait_for_name_prompt())
                            return false;
                        menu.pty().send("FILE.ZIP\r");
                        if (!menu.wait_for_menu(2) || menu.transfers().size() != 1)
                            return false;
                        menu.pty().send(ctrl('z'));
                        return menu.wait_for_name_prompt().has_value();
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuCycle, TerminalModesAreAsFoundAfterQuit)
{
    MenuSession menu;
    const fs::path before = menu.work_dir() / "stty.before";
    const fs::path after = menu.work_dir() / "stty.after";
    menu.start_command({"/bin/sh", "-c",
                        "stty -g >stty.before; \"$0\"; echo $? >status; stty -g >stty.after",
                        menu.daxi_path()});
    ASSERT_TRUE(menu.wait_for_menu(1));
    // A few actions that change the mode on the way: a key, help, an upload.
    menu.pty().send("z");
    ASSERT_TRUE(menu.wait_for_menu(2));
    menu.pty().send_key(Key::f1);
    ASSERT_TRUE(menu.wait_for_key_read_after("help"));
    menu.pty().send("k");
    ASSERT_TRUE(menu.wait_for_menu(3));
    menu.pty().send(ctrl('z'));
    ASSERT_TRUE(menu.wait_for_name_prompt());
    menu.pty().send("FILE.ZIP\r");
    ASSERT_TRUE(menu.wait_for_menu(4));
    menu.pty().send_key(Key::f4);
    ASSERT_TRUE(menu.pty().wait_exit());

    EXPECT_EQ(read_file(menu.work_dir() / "status"), "1\n");
    const std::string found = read_file(before);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(read_file(after), found);
}

} // namespace
} // namespace daxi::test
