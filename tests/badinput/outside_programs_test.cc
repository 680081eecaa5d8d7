// The programs the menu and the setup program hand their work to, when
// they are not there to take it: a COMSPEC that cannot run (silent, as
// the menu wants), companions missing, not executable or left as .com
// by an earlier run, and a work directory nothing can be renamed in.
#include "badinput_support.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <functional>

namespace daxi::test {
namespace {

constexpr int width = 8;
const std::vector<std::string> stored = {"author.kvd", "daxi.dat", "daxim.kvd", "daxis.kvd", "help.kvd"};

struct Comspec {
    const char* name;
    std::function<std::string(const WorkDir&)> value;
};

std::ostream& operator<<(std::ostream& out, const Comspec& c) { return out << c.name; }

const Comspec comspecs[] = {
    {"empty", [](const WorkDir&) { return std::string(); }},
    {"a_missing_file", [](const WorkDir& d) { return d.outside("no-such-interpreter").string(); }},
    {"a_file_without_run_bits",
     [](const WorkDir& d) {
         const fs::path plain = d.outside("plain-interpreter");
         fs::copy_file(libexec_path("command"), plain);
         fs::permissions(plain, fs::perms(0644));
         return plain.string();
     }},
    {"a_directory", [](const WorkDir& d) { return d.outside("").string(); }},
    {"a_text_file_the_system_cannot_start",
     [](const WorkDir& d) {
         const fs::path text = d.outside("text-interpreter");
         write_file(text, "rename daxim.kvd daxim.com\n");
         fs::permissions(text, fs::perms(0755));
         return text.string();
     }},
    {"a_relative_name_not_found", [](const WorkDir&) { return std::string("command"); }},
};

class MenuComspec : public testing::TestWithParam<Comspec> {};

// Nothing runs and nothing is said: the menu writes its values on a screen
// nobody painted, takes its keys, and quits.
TEST_P(MenuComspec, NothingRunsAndNothingIsWritten)
{
    WorkDir dir;
    auto env = dir.env();
    env["COMSPEC"] = GetParam().value(dir);
    PtySession session(options_in(dir, {bin_path("daxi")}, env));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();
    for (int row = 1; row <= 12; ++row)
        EXPECT_EQ(session.row_text(row), "") << "row " << row << ":\n" << session.screen_text();

    session.send("x");
    ASSERT_TRUE(session.wait_for_text("Error, wrong key!"));
    ASSERT_TRUE(waits_at_menu(session));
    session.send(alt('z'));          // a download: its line cannot run either
    session.send_key(Key::f1);       // help clears the screen and waits for a key
    ASSERT_TRUE(session.wait_until([&] { return session.cursor() == std::pair{1, 1} && in_key_read(session); }))
        << session.screen_text();
    EXPECT_EQ(session.screen_text(), std::string(25, '\n'));
    session.send("k");
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(session.row_text(1), "Thank you for using DAXI!");
    EXPECT_EQ(session.screen_text().find("rror"), std::string::npos) << session.screen_text();
    EXPECT_TRUE(dir.lines().empty());
    EXPECT_EQ(dir.entries(), stored);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(Table, MenuComspec, testing::ValuesIn(comspecs),
                         [](const auto& info) { return std::string(info.param.name); });

class SetupComspec : public testing::TestWithParam<Comspec> {};

// The questions are asked and the answers saved; the status says the last
// line was not handed over.
TEST_P(SetupComspec, AsksSavesAndSaysNothingRan)
{
    WorkDir dir;
    dir.write("daxi.dat", "old");
    auto env = dir.env();
    env["COMSPEC"] = GetParam().value(dir);
    PtySession session(options_in(dir, {bin_path("daxiset")}, env, 80, 26));  // a row below the form
    for (std::size_t i = 0; i < example_values.size(); ++i) {
        ASSERT_TRUE(session.wait_until([&] { return session.cursor().second == static_cast<int>(i) + 3
                                                        && session.cursor().first > 2; }))
            << session.screen_text();
        session.send(example_values[i] + "\r");
    }
    // Under valgrind the spawn of a COMSPEC that cannot start looks handed over.
    const bool spawned = !env["COMSPEC"].empty();
    ASSERT_EQ(session.wait_exit(), spawned && under_valgrind() ? 0 : 255) << session.screen_text();
    session.wait_quiet();
    EXPECT_EQ(session.text_at(2, 10, 14), "Saving...Done!");
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(dir.entries(), stored);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(Table, SetupComspec, testing::ValuesIn(comspecs),
                         [](const auto& info) { return std::string(info.param.name); });

// A companion not there, not executable, or stored wrongly by a run that
// ended without its closing steps: the interpreter says so in its own
// words, the program carries on, and nothing is lost.
struct Companion {
    const char* name;
    std::function<void(const WorkDir&)> make;
    std::string key;                     // what shows the companion; "" for the menu screen itself
    std::string message;                 // the interpreter's, written before the key is awaited
    std::vector<std::string> after;      // the work directory after quitting
};

std::ostream& operator<<(std::ostream& out, const Companion& c) { return out << c.name; }

const std::string f1 = key_bytes(Key::f1);
const std::string f3 = key_bytes(Key::f3);

void without_run_bits(const fs::path& path)
{
    fs::permissions(path, fs::perms(0644));
}

class MenuCompanions : public testing::TestWithParam<Companion> {};

TEST_P(MenuCompanions, InterpreterSaysWhatIsWrongAndTheMenuGoesOn)
{
    const Companion& c = GetParam();
    WorkDir dir;
    c.make(dir);
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();
    if (!c.key.empty()) {
        session.send(c.key);
        // A companion that runs paints its whole screen over the message.
        ASSERT_TRUE(session.wait_until([&] {
            return session.raw_output().find(c.message) != std::string::npos && in_key_read(session);
        })) << session.screen_text();
        session.send("k");
        ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
        ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    } else {
        EXPECT_NE(session.screen_text().find(c.message), std::string::npos) << session.screen_text();
    }
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(dir.entries(), c.after);
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuCompanions,
    testing::Values(
        Companion{"menu_screen_missing", [](const WorkDir& d) { fs::remove(d / "daxim.kvd"); }, "",
                  "Bad command or file name - daxim", {"author.kvd", "daxi.dat", "daxis.kvd", "help.kvd"}},
        Companion{"menu_screen_not_executable", [](const WorkDir& d) { without_run_bits(d / "daxim.kvd"); }, "",
                  "Access denied - daxim.com", stored},
        Companion{"help_missing", [](const WorkDir& d) { fs::remove(d / "help.kvd"); }, f1,
                  "Bad command or file name - help", {"author.kvd", "daxi.dat", "daxim.kvd", "daxis.kvd"}},
        Companion{"author_not_executable", [](const WorkDir& d) { without_run_bits(d / "author.kvd"); }, f3,
                  "Access denied - author.com", stored},
        // Put back under .kvd when the action ends, as if stored right.
        Companion{"help_left_as_com",
                  [](const WorkDir& d) { fs::rename(d / "help.kvd", d / "help.com"); }, f1,
                  "File not found - help.kvd", stored},
        // Both names present: neither rename touches either file.
        Companion{"author_left_as_com_beside_a_new_kvd",
                  [](const WorkDir& d) { fs::copy_file(d / "author.kvd", d / "author.com"); }, f3,
                  "Duplicate file name or file not found",
                  {"author.com", "author.kvd", "daxi.dat", "daxim.kvd", "daxis.kvd", "help.kvd"}}),
    [](const auto& info) { return std::string(info.param.name); });

class SetupCompanion : public testing::TestWithParam<Companion> {};

TEST_P(SetupCompanion, InterpreterSaysWhatIsWrongAndTheSettingsAreSaved)
{
    const Companion& c = GetParam();
    WorkDir dir;
    dir.write("daxi.dat", "old");
    c.make(dir);
    PtySession session(options_in(dir, {bin_path("daxiset")}, dir.env(), 80, 26));  // a row below the form
    // The form, when it runs, paints its whole screen over the message.
    ASSERT_TRUE(session.wait_until([&] { return session.raw_output().find(c.message) != std::string::npos; }))
        << session.screen_text();
    for (std::size_t i = 0; i < example_values.size(); ++i) {
        ASSERT_TRUE(session.wait_until([&] { return session.cursor().second == static_cast<int>(i) + 3
                                                        && session.cursor().first > 2; }))
            << session.screen_text();
        session.send(example_values[i] + "\r");
    }
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    session.wait_quiet();
    EXPECT_EQ(session.text_at(2, 10, 14), "Saving...Done!");
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(dir.entries(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupCompanion,
    testing::Values(
        Companion{"form_missing", [](const WorkDir& d) { fs::remove(d / "daxis.kvd"); }, "",
                  "Bad command or file name - daxis", {"author.kvd", "daxi.dat", "daxim.kvd", "help.kvd"}},
        Companion{"form_not_executable", [](const WorkDir& d) { without_run_bits(d / "daxis.kvd"); }, "",
                  "Access denied - daxis.com", stored},
        Companion{"form_left_as_com", [](const WorkDir& d) { fs::rename(d / "daxis.kvd", d / "daxis.com"); }, "",
                  "File not found - daxis.kvd", stored}),
    [](const auto& info) { return std::string(info.param.name); });

// A work directory that cannot be written: no companion can be unhidden, so
// the interpreter says so and the programs go on; daxi.dat is untouched.
TEST(ReadOnlyWorkDirectory, MenuSaysWhyAndQuitsWithEverythingInPlace)
{
    WorkDir dir;
    dir.open_to_everyone();
    fs::permissions(dir.path(), fs::perms(0555));
    PtySession session(options_in(dir, without_root({bin_path("daxi")}), dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();
    EXPECT_NE(session.screen_text().find("Access denied - daxim.kvd"), std::string::npos) << session.screen_text();
    session.send_key(Key::f1);
    ASSERT_TRUE(session.wait_until([&] {
        return session.screen_text().find("Access denied - help.kvd") != std::string::npos && in_key_read(session);
    })) << session.screen_text();
    session.send("k");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(dir.entries(), stored);
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}


// The work directory taken away under the running menu: every cycle says
// what is missing, the values shown stay, and F4 still quits.
TEST(RemovedWorkDirectory, MenuSaysSoAndQuits)
{
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    fs::remove_all(dir.path());
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 10, 29), "Error, status file not found!") << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(example_values, width)) << session.screen_text();
    session.send_key(Key::f1);
    ASSERT_TRUE(session.wait_until([&] { return dir.last_line() == "help" && in_key_read(session); }))
        << session.screen_text();
    session.send("k");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 3; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 10, 29), "Error, status file not found!") << session.screen_text();
    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

} // namespace
} // namespace daxi::test
