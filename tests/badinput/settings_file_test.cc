// daxi.dat as the file system may hand it to the menu: empty, binary, with
// NUL bytes, huge, not a file at all, unreadable, a link to nothing, or
// changed while the menu runs. Each time the menu shows what it can, says
// what it must, waits for its key, quits with status 1, and leaves the file,
// the companions and the terminal as they were.
#include "badinput_support.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace daxi::test {
namespace {

using namespace std::string_literals;

const std::string not_found = "Error, status file not found!";
const std::string too_long = "Error, daxi.dat word too long!";
constexpr int width = 12;
const std::vector<std::string> nothing_shown(5, std::string(width, ' '));

std::string all_byte_values()
{
    std::string bytes;
    for (int c = 0; c < 256; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

void make_sparse(const fs::path& path, std::string_view start, std::uintmax_t size)
{
    write_file(path, start);
    fs::resize_file(path, size);
}

// What can be said of the file afterwards without reading 100 MiB: its
// kind, its size and its first bytes.
std::string describe(const fs::path& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    if (S_ISLNK(status.st_mode))
        return "link to " + fs::read_symlink(path).string();
    if (S_ISDIR(status.st_mode))
        return "directory";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    std::ifstream in(path, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);
    head.resize(static_cast<std::size_t>(in.gcount()));
    return "file of " + std::to_string(status.st_size) + " bytes, mode "
        + std::to_string(status.st_mode & 07777) + ", starting " + testing::PrintToString(head);
}

struct SettingsCase {
    const char* name;
    std::function<void(const WorkDir&)> make;   // puts daxi.dat in place
    bool without_root;                           // permission bits must count
    std::string message;                         // at column 50 row 10; "" for none
    std::vector<std::string> values;             // at their places, padded
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) { return out << c.name; }

class SettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, MenuShowsWhatItCanAndQuitsCleanly)
{
    const SettingsCase& c = GetParam();
    WorkDir dir;
    fs::remove(dir / "daxi.dat");
    c.make(dir);
    const std::string before = describe(dir / "daxi.dat");
    const auto entries = dir.entries();
    std::vector<std::string> argv{bin_path("daxi")};
    if (c.without_root) {
        dir.open_to_everyone();
        argv = without_root(argv);
    }
    PtySession session(options_in(dir, argv, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();

    EXPECT_EQ(session.text_at(50, 10, 30), padded({c.message}, 30)[0]) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(c.values, width)) << session.screen_text();
    EXPECT_EQ(dir.menu_paints(), 1);

    EXPECT_EQ(session.quit_with_f4(), 1) << session.screen_text();
    EXPECT_EQ(describe(dir / "daxi.dat"), before);
    EXPECT_EQ(dir.entries(), entries);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFile,
    testing::Values(
        SettingsCase{"empty", [](const WorkDir& d) { d.write("daxi.dat", ""); }, false, "", nothing_shown},
        // 0x1A ends the file: the words before it are the control codes
        // 0-8 and 14-25, each shown as '?'.
        SettingsCase{"every_byte_value", [](const WorkDir& d) { d.write("daxi.dat", all_byte_values()); },
                     false, "", {std::string(9, '?'), std::string(12, '?'), "", "", ""}},
        SettingsCase{"nul_bytes_inside_values",
                     [](const WorkDir& d) {
                         d.write("daxi.dat", "C:\\D\0L\\\r\n\r\0\r\n\r3\0\0\r\n\r1\r\n\rdsz"s);
                     },
                     false, "", {"C:\\D?L\\", "?", "3??", "1", "dsz"}},
        SettingsCase{"nothing_but_nul_bytes",
                     [](const WorkDir& d) { d.write("daxi.dat", std::string(5000, '\0')); }, false, too_long,
                     nothing_shown},
        SettingsCase{"one_word_of_a_mebibyte",
                     [](const WorkDir& d) { d.write("daxi.dat", std::string(1 << 20, 'w')); }, false, too_long,
                     nothing_shown},
        SettingsCase{"one_word_after_good_values",
                     [](const WorkDir& d) {
                         d.write("daxi.dat", "C:\\DL\\\r\n\rC:\\UL\\\r\n\r" + std::string(1 << 20, '3'));
                     },
                     false, too_long, {"C:\\DL\\", "C:\\UL\\", "", "", ""}},
        SettingsCase{"a_hundred_mebibytes_after_the_values",
                     [](const WorkDir& d) {
                         make_sparse(d / "daxi.dat", std::string(example_settings) + "\r\n", 100u << 20);
                     },
                     false, "", example_values},
        SettingsCase{"a_hundred_mebibytes_of_nothing",
                     [](const WorkDir& d) { make_sparse(d / "daxi.dat", "", 100u << 20); }, false, too_long,
                     nothing_shown},
        SettingsCase{"a_directory", [](const WorkDir& d) { fs::create_directory(d / "daxi.dat"); }, false,
                     not_found, nothing_shown},
        SettingsCase{"a_dangling_link",
                     [](const WorkDir& d) { fs::create_symlink("gone.dat", d / "daxi.dat"); }, false, not_found,
                     nothing_shown},
        SettingsCase{"a_link_to_itself",
                     [](const WorkDir& d) { fs::create_symlink("daxi.dat", d / "daxi.dat"); }, false, not_found,
                     nothing_shown},
        SettingsCase{"a_link_to_a_device_that_never_ends",
                     [](const WorkDir& d) { fs::create_symlink("/dev/zero", d / "daxi.dat"); }, false, not_found,
                     nothing_shown},
        SettingsCase{"a_fifo_nobody_writes",
                     [](const WorkDir& d) { ASSERT_EQ(::mkfifo((d / "daxi.dat").c_str(), 0644), 0); }, false,
                     not_found, nothing_shown},
        SettingsCase{"unreadable",
                     [](const WorkDir& d) {
                         d.write("daxi.dat", example_settings);
                         fs::permissions(d / "daxi.dat", fs::perms::none);
                     },
                     true, not_found, nothing_shown}),
    [](const auto& info) { return std::string(info.param.name); });

// Changes made to daxi.dat between two keys show at the next cycle; what
// the file no longer gives keeps the value it had.
struct Change {
    const char* name;
    std::function<void(const WorkDir&)> make;
    std::string message;
    std::vector<std::string> values;
};

std::ostream& operator<<(std::ostream& out, const Change& c) { return out << c.name; }

class SettingsChanged : public testing::TestWithParam<Change> {};

TEST_P(SettingsChanged, WhileTheMenuRuns)
{
    const Change& change = GetParam();
    WorkDir dir;
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    ASSERT_EQ(shown_values(session, width), padded(example_values, width));

    change.make(dir);
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 10, 30), padded({change.message}, 30)[0]) << session.screen_text();
    EXPECT_EQ(shown_values(session, width), padded(change.values, width)) << session.screen_text();

    // Put back, the file is read again whole and the message goes.
    std::error_code ignored;
    fs::remove_all(dir / "daxi.dat", ignored);
    dir.write("daxi.dat", example_settings);
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 3; }));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 10, 30), std::string(30, ' '));
    EXPECT_EQ(shown_values(session, width), padded(example_values, width));

    EXPECT_EQ(session.quit_with_f4(), 1);
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsChanged,
    testing::Values(
        Change{"removed", [](const WorkDir& d) { fs::remove(d / "daxi.dat"); }, not_found, example_values},
        Change{"emptied", [](const WorkDir& d) { d.write("daxi.dat", ""); }, "", example_values},
        Change{"cut_short_in_place",
               [](const WorkDir& d) { fs::resize_file(d / "daxi.dat", 11); }, "",
               {"C:\\DL\\", "C:", "300", "1", "dsz"}},
        Change{"replaced_by_a_directory",
               [](const WorkDir& d) {
                   fs::remove(d / "daxi.dat");
                   fs::create_directory(d / "daxi.dat");
               },
               not_found, example_values},
        Change{"grown_a_word_too_long",
               [](const WorkDir& d) { d.write("daxi.dat", "new\r\n\r" + std::string(200, 'u')); }, too_long,
               {"new", "C:\\UL\\", "300", "1", "dsz"}}),
    [](const auto& info) { return std::string(info.param.name); });


// A C1 control in UTF-8 is a control all the same: CSI 2J would clear the screen.
TEST(SettingsValues, C1ControlsNeverReachTheTerminal)
{
    WorkDir dir;
    dir.write("daxi.dat", "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rds\xc2\x9b" "2J\xc2\x9b" "1;1Hz");
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    EXPECT_EQ(session.text_at(50, 17, 6), "C:\\DL\\") << session.screen_text();
    EXPECT_EQ(session.raw_output().find("\xc2\x9b"), std::string::npos);
}


// A NUL byte would cut the command line where it stands when handed to the
// interpreter: the transfer is refused and says why.
TEST(SettingsValues, NulByteInAValueStopsTheTransferThatUsesIt)
{
    WorkDir dir;
    dir.write("daxi.dat", "C:\\D\0L\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz"s);
    PtySession session(options_in(dir, {bin_path("daxi")}, dir.env()));
    ASSERT_TRUE(waits_at_menu(session)) << session.screen_text();
    session.send(alt('z'));
    ASSERT_TRUE(session.wait_for_text("Press a key to return to the menu.")) << session.screen_text();
    EXPECT_NE(session.raw_output().find("the download directory setting holds the control code 0"),
              std::string::npos)
        << session.screen_text();
    session.send("k");
    ASSERT_TRUE(session.wait_until([&] { return dir.menu_paints() == 2; }));
    ASSERT_TRUE(waits_at_menu(session));
    EXPECT_EQ(dir.lines(), (std::vector<std::string>{"rename daxim.kvd daxim.com", "daxim", "daxim"}));
    EXPECT_EQ(session.quit_with_f4(), 1);
}

} // namespace
} // namespace daxi::test
