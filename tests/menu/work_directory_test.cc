// The menu in its work directory: one menu at a time, the lock let go on
// every way out, daxiset still usable from the shell key, and a hint on the
// way out when the menu was started outside a work directory.
#include "menu_session.hh"
#include "test_files.hh"
#include "menu_screen.hh"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

const std::string hint_start = "daxi: no daxi.dat and no daxim here.";

// A second daxi started in the menu's directory; its screen once it ended.
std::string second_menu(const MenuSession& first, std::optional<int>& status)
{
    // Wide enough for the message whole, whatever TMPDIR is.
    PtySession second({{bin_path("daxi")}, default_env(), first.work_dir().string(), 400, 25});
    status = second.wait_exit();
    return second.screen_text();
}

TEST(WorkDirectoryInUse, SecondMenuSaysWhoHoldsItAndTouchesNothing)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    std::optional<int> status;
    const std::string screen = second_menu(menu, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(screen.find("daxi: the work directory " + menu.work_dir().string() + " is in use by another daxi "
                          "(process " + std::to_string(menu.pty().pid()) + "); leave that one with F4 first."),
              std::string::npos)
        << screen;
    EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.com")) << "the second menu renamed nothing";
    EXPECT_FALSE(fs::exists(menu.work_dir() / "daxim.kvd"));

    // The first goes on undisturbed.
    menu.pty().send("q");
    EXPECT_TRUE(menu.wait_for_menu(2));
}

// However the first menu ends, the next one can start.
TEST(WorkDirectoryInUse, LetGoOnEveryWayOut)
{
    struct Ending {
        const char* name;
        void (*end)(PtySession&);
        int status;
        bool lock_file_left;  // the quit steps remove it; a kill cannot
    };
    const Ending endings[] = {
        {"f4", [](PtySession& pty) { pty.send_key(Key::f4); }, 1, false},
        {"hang_up", [](PtySession& pty) { pty.hang_up(); }, 1, false},
        {"sigkill", [](PtySession& pty) { ::kill(pty.pid(), SIGKILL); }, 128 + SIGKILL, true},
    };
    MenuSession menu;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const int paints = menu.menu_paints();
        menu.start();
        ASSERT_TRUE(menu.wait_for_menu(paints + 1)) << menu.pty().screen_text();
        ending.end(menu.pty());
        ASSERT_EQ(menu.pty().wait_exit(), ending.status);
        EXPECT_EQ(fs::exists(menu.work_dir() / ".daxi.lock"), ending.lock_file_left);
        // A kill skips the quit steps and leaves daxim stored as daxim.com,
        // which the next start-up works with.
        std::optional<int> status;
        PtySession next({{bin_path("daxi")}, default_env(), menu.work_dir().string(), 80, 25});
        ASSERT_TRUE(next.wait_until([&] { return next.text_at(51, 21, 3) == "dsz"; })) << next.screen_text();
        EXPECT_EQ(next.quit_with_f4(), 1);
    }
}

// Within the first menu's shell, daxiset saves the settings; a daxi started
// there is the second menu in the directory.
TEST(WorkDirectoryInUse, FromTheShellSetupWorksAndTheMenuIsRefused)
{
    MenuSession menu;
    menu.start(false);
    auto& pty = menu.pty();
    ASSERT_TRUE(pty.wait_until([&] { return pty.text_at(51, 21, 3) == "dsz" && pty.cursor() == menu_key_cursor; }))
        << pty.screen_text();
    pty.send_key(Key::f2);
    const std::string prompt = menu.work_dir().filename().string() + ">";
    ASSERT_TRUE(pty.wait_until([&] { return pty.screen_text().find(prompt) != std::string::npos; }))
        << pty.screen_text();
    pty.send("daxiset\r");
    ASSERT_TRUE(pty.wait_for_text("Enter DL path :")) << pty.screen_text();
    pty.send("/d/\r/u/\r9600\r2\rgsz\r");
    ASSERT_TRUE(pty.wait_for_text("Saving...Done!")) << pty.screen_text();
    EXPECT_EQ(read_file(menu.work_dir() / "daxi.dat"), "/d/\r\n\r/u/\r\n\r9600\r\n\r2\r\n\rgsz");

    pty.send("daxi\r");
    // The message is wider than the screen: read it across the line ends.
    const std::string message = "is in use by another daxi (process " + std::to_string(pty.pid()) + ")";
    ASSERT_TRUE(pty.wait_until([&] {
        std::string screen = pty.screen_text();
        std::erase(screen, '\n');
        return screen.find(message) != std::string::npos;
    })) << pty.screen_text();
    pty.send("EXIT\r");
    ASSERT_TRUE(pty.wait_until([&] { return pty.text_at(51, 21, 3) == "gsz"; })) << pty.screen_text();
    EXPECT_EQ(pty.quit_with_f4(), 1);
}

// A lock name that is not a plain file would lock nothing: the menu does not
// start, and says which file is in the way.
TEST(WorkDirectoryInUse, ALockNameThatIsNoFileStopsTheMenu)
{
    struct Case {
        const char* what;
        void (*make)(const fs::path& lock);
        std::string is;
    };
    const Case cases[] = {
        {"a link to a file", [](const fs::path& lock) {
             write_file(lock.parent_path() / "elsewhere", "");
             fs::create_symlink(lock.parent_path() / "elsewhere", lock);
         }, "a symbolic link"},
        {"a dangling link", [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "nowhere", lock); },
         "a symbolic link"},
        {"a folder", [](const fs::path& lock) { fs::create_directory(lock); }, "a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuSession menu;
        const fs::path lock = menu.work_dir() / ".daxi.lock";
        c.make(lock);
        // Wide enough that the message does not wrap, whatever TMPDIR is.
        PtySession daxi({{bin_path("daxi")}, default_env(), menu.work_dir().string(), 400, 25});
        EXPECT_EQ(daxi.wait_exit(), 1) << daxi.screen_text();
        EXPECT_NE(daxi.screen_text().find("daxi: the lock file " + lock.string() + " is " + c.is
                                          + ", so one menu at a time cannot be kept to; remove it, then start daxi "
                                            "again."),
                  std::string::npos)
            << daxi.screen_text();
        EXPECT_TRUE(fs::exists(menu.work_dir() / "daxim.kvd")) << "nothing was renamed";
        EXPECT_FALSE(fs::exists(menu.work_dir() / "nowhere"));
    }
}

// Only the menu of `dsz ... t`, with the line it was lent, runs beside the
// holder: a DAXI_LINE_FD that names no line lets no second menu in.
TEST(WorkDirectoryInUse, ABogusLineDescriptorFromTheShellIsRefused)
{
    MenuSession menu;
    menu.start(false);
    auto& pty = menu.pty();
    ASSERT_TRUE(pty.wait_until([&] { return pty.text_at(51, 21, 3) == "dsz"; })) << pty.screen_text();
    pty.send_key(Key::f2);
    const std::string prompt = menu.work_dir().filename().string() + ">";
    ASSERT_TRUE(pty.wait_for_text(prompt)) << pty.screen_text();
    const std::string message = "is in use by another daxi (process " + std::to_string(pty.pid()) + ")";
    int refused = 0;
    for (const char* value : {"junk", "99", "0"}) {
        SCOPED_TRACE(value);
        pty.send(std::string("env DAXI_LINE_FD=") + value + " " + bin_path("daxi") + "\r");
        ASSERT_TRUE(pty.wait_until([&] {
            std::string screen = pty.screen_text();
            std::erase(screen, '\n');
            size_t count = 0;
            for (size_t at = screen.find(message); at != std::string::npos; at = screen.find(message, at + 1))
                ++count;
            return int(count) == refused + 1;
        })) << pty.screen_text();
        ++refused;
    }
    pty.send("EXIT\r");
    ASSERT_TRUE(pty.wait_until([&] { return pty.text_at(51, 21, 3) == "dsz"; })) << pty.screen_text();
    pty.send_key(Key::f4);
    EXPECT_EQ(pty.wait_exit(), 1);
}

// The hint comes on the way out only when neither daxi.dat nor daxim was
// there: a directory that has either is a work directory with a fault the
// screen already shows.
TEST(WorkDirectoryHint, OnlyWhereNeitherSettingsNorMenuScreenWere)
{
    struct Case {
        const char* name;
        bool settings;
        bool menu_screen;
        bool hint;
    };
    const Case cases[] = {
        {"neither", false, false, true},
        {"settings_only", true, false, false},
        {"menu_screen_only", false, true, false},
        {"both", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuSession menu;
        if (!c.settings)
            menu.remove_settings();
        if (!c.menu_screen)
            fs::remove(menu.work_dir() / "daxim.kvd");
        menu.start(false);
        auto& pty = menu.pty();
        ASSERT_TRUE(pty.wait_until([&] { return pty.cursor() == menu_key_cursor; })) << pty.screen_text();
        ASSERT_TRUE(pty.wait_quiet());
        EXPECT_EQ(pty.quit_with_f4(), 1);
        ASSERT_TRUE(pty.wait_for_text("Thank you for using DAXI!"));
        const std::string screen = pty.screen_text();
        const auto farewell = screen.find("Thank you for using DAXI!");
        const auto hint = screen.find(hint_start);
        EXPECT_EQ(hint != std::string::npos, c.hint) << screen;
        if (c.hint) {
            EXPECT_GT(hint, farewell);
            EXPECT_NE(screen.find("daxi-workdir --start DIR"), std::string::npos) << screen;
        }
    }
}

} // namespace
} // namespace daxi::test
