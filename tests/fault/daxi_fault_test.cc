// The menu when the system refuses it: a settings file that cannot be
// opened or read, an interpreter that cannot be made, started or run its
// renames, a terminal that refuses the key mode, a screen that takes
// nothing, keys that cannot come. Each time the menu says so or carries
// on, ends by its quit steps with status 1, leaves
// daxi.dat and the companions as they were, and the terminal as found.
#include "fault_session.hh"
#include "menu_screen.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace daxi::test {
namespace {

// daxi.dat before the run: the example settings.
const std::string earlier(example_settings);
const std::vector<std::string> stored = {"author.kvd", "daxi.dat", "daxim.kvd", "fault.log", "help.kvd"};
const std::string not_found = "Error, status file not found!";

void make_work_directory(const TempDir& dir)
{
    for (const char* companion : {"daxim.kvd", "help.kvd", "author.kvd"}) {
        write_file(dir / companion, read_file(libexec_path(companion)));
        ::chmod((dir / companion).c_str(), 0755);
    }
    write_file(dir / "daxi.dat", earlier);
}

SessionOptions menu_options(const TempDir& dir, const std::string& program, const std::string& rules)
{
    auto env = default_env();
    env["COMSPEC"] = faultable_command();
    return fault_options({bin_path("daxi")}, dir.path(), program, rules, env);
}

// The menu waits for a key: cursor parked at column 5, row 20.
bool waits_for_key(PtySession& session)
{
    return session.wait_until([&] { return session.cursor() == menu_key_cursor; }) && session.wait_quiet();
}

bool shows_settings(const PtySession& session)
{
    return session.text_at(51, 13, 1) == "1" && session.text_at(48, 15, 3) == "300"
           && session.text_at(51, 21, 3) == "dsz";
}

TEST(DaxiFaults, CarriesOnAndQuitsCleanly)
{
    struct Case {
        const char* what;
        const char* program;        // where the faults go
        const char* rules;
        bool settings_shown;        // the five values at their places
        const char* message;        // also on the screen at the key read
        const char* typed_after;    // after F4, when the key read is in line mode
    };
    const Case cases[] = {
        {"daxi.dat cannot be opened", "daxi", "open@daxi.dat:1+:EACCES", false, "Error, status file not found!", ""},
        {"daxi.dat cannot be read", "daxi", "read@daxi.dat:1+:EIO", false, "Error, status file not found!", ""},
        {"daxi.dat read comes short", "daxi", "read@daxi.dat:1+:short", true, "", ""},
        {"daxi.dat read interrupted", "daxi", "read@daxi.dat:1:EINTR", true, "", ""},
        {"no process for the interpreter", "daxi", "fork:1+:EAGAIN", true, "", ""},
        {"the interpreter cannot start", "daxi", "exec:1+:ENOENT", true, "", ""},
        {"the key mode refused", "daxi", "tcsetattr:1+:EIO", true, "", "\r"},
        {"the key mode's restore refused", "daxi", "tcsetattr:2:EIO", true, "", ""},
        {"the key read interrupted", "daxi", "read#0:1:EINTR", true, "", ""},
        {"the screen takes half at a time", "daxi", "write#1:1+:short", true, "", ""},
        {"the menu screen cannot be unhidden", "command", "rename@daxim.kvd:1:EIO", true,
         "Rename failed - Input/output error", ""},
        {"the menu screen cannot be run", "command", "exec@daxim.com:1:EACCES", true,
         "Cannot execute - daxim: Permission denied", ""},
    };
    const std::string fresh = fresh_terminal_mode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_work_directory(dir);
        PtySession session(menu_options(dir, c.program, c.rules));
        ASSERT_TRUE(waits_for_key(session)) << session.screen_text();
        EXPECT_EQ(shows_settings(session), c.settings_shown) << session.screen_text();
        if (*c.message != '\0') {
            EXPECT_NE(session.screen_text().find(c.message), std::string::npos) << session.screen_text();
        }
        session.send_key(Key::f4);
        session.send(c.typed_after);
        EXPECT_EQ(session.wait_exit(), 1) << session.screen_text();
        EXPECT_TRUE(session.wait_for_text("Thank you for using DAXI!")) << session.screen_text();
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), earlier);
        EXPECT_EQ(files_in(dir.path()), stored);
        EXPECT_EQ(terminal_mode(session.master_fd()), fresh);
    }
}

// A settings file that fails once is read again at the next cycle.
TEST(DaxiFaults, AFailedReadIsForgottenAtTheNextCycle)
{
    TempDir dir;
    make_work_directory(dir);
    PtySession session(menu_options(dir, "daxi", "read@daxi.dat:1:EIO"));
    ASSERT_TRUE(waits_for_key(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 10, int(not_found.size())), not_found);
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return shows_settings(session); })) << session.screen_text();
    ASSERT_TRUE(waits_for_key(session));
    EXPECT_EQ(session.screen_text().find(not_found), std::string::npos) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(files_in(dir.path()), stored);
}

// Where nothing can be shown or no key can come, the menu still ends by
// its quit steps, with the menu screen stored back.
TEST(DaxiFaults, EndsWhenNothingCanBeShownOrTyped)
{
    struct Case {
        const char* what;
        const char* rules;
        bool press_f4;
    };
    const Case cases[] = {
        {"the screen takes nothing", "write#1:1+:EIO", true},
        {"the key read fails", "read#0:1+:EIO", false},
    };
    const std::string fresh = fresh_terminal_mode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        make_work_directory(dir);
        PtySession session(menu_options(dir, "daxi", c.rules));
        if (c.press_f4) {
            session.wait_quiet();
            session.send_key(Key::f4);
        }
        EXPECT_EQ(session.wait_exit(), 1) << session.screen_text();
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), earlier);
        EXPECT_EQ(files_in(dir.path()), stored);
        EXPECT_EQ(terminal_mode(session.master_fd()), fresh);
    }
}

} // namespace
} // namespace daxi::test
