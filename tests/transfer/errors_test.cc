// Every mistake a user can make on the command line or with a port gets a
// message that says what to do, a non-zero status, and ends at once, before
// anything goes on the line.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// Runs dsz with wrong words, settings or devices and compares its exit status and screen text with
// what the user should be told. The table rows go through one parameterized test, which puts the
// temporary folder's path in place of WORK, runs the program to its end and searches the screen
// for the message. The device tests first set up the obstacle themselves, a held lock, a lock file
// or a file mode, and keep it in place until the run returns. The last test drives a live session
// instead, because it looks at single screen rows. Each test makes its own temporary folder, so
// none depends on another having run.
struct BadLine {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> env;
    std::string message;
};

// GoogleTest finds this by argument type and names a failing row with it, instead of dumping the
// bytes of the struct.
void PrintTo(const BadLine& line, std::ostream* out) { *out << line.name; }

// A message is searched for as a part of the screen, so a row may stop early, as the list of
// speeds does after 1200. A row that must prove nothing follows ends in a newline, as
// missing_device_path does after its closing bracket. In speed_word_wins_over_the_setting the
// setting 300 is valid and the word is not, so the complaint about fast shows which of the two was
// used.
const BadLine bad_lines[] = {
    {"unknown_command", {"port", "loop", "zz", "up/a"}, {}, "unknown word \"zz\": expected port, speed, handshake, d, restrict or a command (sx sb sz rx rb rz t)"},
    {"no_command", {"port", "loop"}, {}, "no command given: expected one of sx sb sz rx rb rz t"},
    {"unknown_option", {"port", "loop", "sz", "-x", "up/a"}, {}, "sz does not take the option -x (it takes: -r, -rr, -rrm)"},
    {"option_of_another_command", {"port", "loop", "sx", "-g", "up/a"}, {}, "sx does not take the option -g (it takes: -k)"},
    {"speed_not_a_number", {"port", "loop", "speed", "fast", "sz", "up/a"}, {}, "speed fast: not a number of bits per second"},
    {"speed_not_settable", {"port", "loop", "speed", "12345", "sz", "up/a"}, {}, "speed 12345: not a speed this system can set (it can: 300 600 1200"},
    {"speed_setting_not_a_number", {"port", "loop", "sz", "up/a"}, {{"DAXI_SPEED", "fast"}}, "DAXI_SPEED fast: not a number of bits per second"},
    {"speed_setting_not_settable", {"port", "loop", "sz", "up/a"}, {{"DAXI_SPEED", "12345"}}, "speed 12345: not a speed this system can set"},
    {"speed_word_wins_over_the_setting", {"port", "loop", "speed", "fast", "sz", "up/a"}, {{"DAXI_SPEED", "300"}}, "speed fast: not a number"},
    {"port_word", {"port", "com1", "sz", "up/a"}, {}, "port com1: expected a number (1 for COM1), an absolute device path, loop, or tcp:, telnet: or rfc2217: with HOST:PORT, or ssh:[USER@]HOST[:PORT]"},
    {"missing_upload", {"port", "loop", "sz", "-rr", "up/FILE.ZIP"}, {}, "cannot send up/FILE.ZIP: no such file"},
    {"folder_without_files", {"port", "loop", "sz", "-rr", "dl/"}, {}, "nothing to send in dl/: it holds no regular file"},
    {"pattern_without_match", {"port", "loop", "sz", "up/*.zip"}, {}, "cannot send up/*.zip: no file matches it"},
    {"missing_list", {"port", "loop", "sb", "@WORK/files.lst"}, {}, "cannot read the list @WORK/files.lst: No such file or directory"},
    {"no_names", {"port", "loop", "sz"}, {}, "sz needs the files to send (or $DSZFILES naming them)"},
    {"one_k_for_zmodem", {"port", "loop", "sz", "-k", "up/a"}, {}, "sz does not take the option -k (it takes: -r, -rr, -rrm)"},
    {"bad_byte_limit", {"port", "loop", "sz", "up/a"}, {{"MAXBYTES", "lots"}}, "MAXBYTES=lots: expected a number of bytes"},
    {"byte_limit_passed", {"port", "loop", "sz", "up/a"}, {{"MAXBYTES", "99"}}, "nothing sent: up/a alone passes MAXBYTES=99"},
    {"bad_byte_limit_on_receive", {"port", "loop", "rz", "dl/"}, {{"MAXBYTES", "1k"}}, "MAXBYTES=1k: expected a number of bytes"},
    {"log_not_writable", {"port", "loop", "sz", "up/a"}, {{"DSZLOG", "WORK/no/dsz.log"}}, "DSZLOG=WORK/no/dsz.log: cannot open it to add to: No such file or directory"},
    {"missing_download_folder", {"port", "loop", "rz", "nowhere/"}, {}, "cannot receive into nowhere/: no such folder"},
    {"download_into_a_file", {"port", "loop", "rz", "up/a"}, {}, "cannot receive into up/a: not a folder"},
    {"xmodem_name_taken", {"port", "loop", "rx", "up/a"}, {}, "up/a already exists; not overwritten"},
    {"two_files_for_xmodem", {"port", "loop", "sx", "up/a", "up/b"}, {}, "sx takes one file to send; \"up/b\" is one word too many"},
    {"words_after_talk", {"port", "loop", "t", "x", "y", "z"}, {}, "t takes nothing after its options but o; \"x\" and 2 more are too many"},
    {"empty_outbox", {"port", "loop", "rz", "dl/"}, {}, "nothing to send: the loopback folder remote/outbox is empty"},
    {"missing_device", {"port", "7", "sz", "up/a"}, {{"DAXI_COM7", "/dev/daxi-no-such-tty"}}, "no such device: /dev/daxi-no-such-tty (is the adapter plugged in? DAXI_COM1..DAXI_COM9 can name another device)"},
    // A path names its device itself: no word of the COM variables.
    {"missing_device_path", {"port", "/dev/daxi-no-such-tty", "rz", "dl/"}, {}, "no such device: /dev/daxi-no-such-tty (is the adapter plugged in?)\n"},
    {"not_a_serial_line", {"port", "WORK/up/a", "rz", "dl/"}, {}, "not a serial line: WORK/up/a"},
    {"bad_idle_time", {"port", "loop", "sz", "up/a"}, {{"DAXI_IDLE_SECONDS", "soon"}}, "DAXI_IDLE_SECONDS=soon: expected a number of seconds"},
};

class BadCommandLine : public testing::TestWithParam<BadLine> {};

// The folder is laid out the same for each row: up holds the one file a, dl is empty, and nothing
// is put in remote/outbox, which the empty_outbox row counts on. A row that needs other files has
// to get them here without upsetting the rest.
TEST_P(BadCommandLine, SaysWhatIsWrongAndFails)
{
    const BadLine& line = GetParam();
    TempDir work;
    make_folder(work / "up");
    make_folder(work / "dl");
    // The size matters: 100 bytes is one more than the MAXBYTES=99 of byte_limit_passed. The file
    // also serves as the name already taken, the download target that is no folder and the device
    // that is no serial line.
    write_random_file(work / "up/a", 100, 1);
    auto replace_work = [&](std::string text) {
        // The search starts over after each replacement, so a text that holds WORK more than once
        // has them all replaced.
        for (size_t at; (at = text.find("WORK")) != std::string::npos;)
            text.replace(at, 4, work.path());
        return text;
    };
    std::vector<std::string> words;
    for (const auto& word : line.words)
        words.push_back(replace_work(word));

    // Only the values are rewritten; the names of the variables pass through as they are.
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : line.env)
        env[name] = replace_work(value);

    auto result = run_dsz({words, env, work.path()}, 10s);
    // A status without a value means the program had not ended within the 10 seconds. This has to
    // stop the test, as the next line reads the value.
    ASSERT_TRUE(result.status.has_value()) << "still running: " << result.screen;
    EXPECT_EQ(*result.status, 1);
    // The message gets the same replacement as the words did, so a path in it matches the one the
    // program was given.
    EXPECT_NE(result.screen.find("dsz: " + replace_work(line.message)), std::string::npos) << result.screen;
    EXPECT_FALSE(std::filesystem::exists(work / "remote/inbox/a"));
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique,
// which binds the name of a new row in the table.
INSTANTIATE_TEST_SUITE_P(Words, BadCommandLine, testing::ValuesIn(bad_lines),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing goes on the line when the file to send is missing.
TEST(LineErrors, MissingUploadSendsNothing)
{
    TempDir work;
    FarLine line;
    auto result = run_dsz({{"port", line.device(), "sz", "-rr", work / "FILE.ZIP"}, {}, work.path()}, 10s);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.screen.find("no such file"), std::string::npos) << result.screen;
    char byte;
    // The run is over by now, so a byte it had sent would be waiting here and the read would
    // return 1.
    EXPECT_EQ(::read(line.far_fd(), &byte, 1), -1);
    // EAGAIN tells an open line with nothing on it from a read that failed for another reason. It
    // is checked directly after the read, before another call can change errno.
    EXPECT_EQ(errno, EAGAIN);
}

// A line another program holds is refused, naming that program.
TEST(LineErrors, BusyLineNamesItsHolder)
{
    TempDir work;
    make_folder(work / "dl");
    FarLine line;
    // O_NOCTTY keeps the terminal from becoming this process's controlling one. O_CLOEXEC keeps
    // the descriptor, and the lock that goes with it, out of the program started below.
    int held = ::open(line.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock lasts as long as this descriptor is open, so it is closed only after the run.
    // LOCK_NB makes a lock that cannot be had fail the test rather than hang it.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    auto result = run_dsz({{"port", line.device(), "rz", "dl/"}, {{"DAXI_LOCK_DIR", work.path()}}, work.path()}, 10s);
    ::close(held);
    EXPECT_EQ(result.status, 1);
    // The test itself holds the line, so the process named must be its own.
    EXPECT_NE(result.screen.find(line.device() + " is busy: in use by process " + std::to_string(::getpid())),
              std::string::npos)
        << result.screen;
    // A named holder is not mistaken for the usual unnamed one.
    EXPECT_EQ(result.screen.find("ModemManager"), std::string::npos) << result.screen;
}

// A UUCP lock file of a living process keeps us off the line too.
TEST(LineErrors, LockFileNamesItsOwner)
{
    TempDir work;
    make_folder(work / "dl");
    FarLine line;
    // Dropping the 5 characters of /dev/ and turning slashes into underscores makes /dev/pts/3
    // into pts_3, and the lock file LCK..pts_3.
    std::string name = line.device().substr(5);  // pts/N
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::string lock = work / ("LCK.." + name);
    char text[16];
    // The number is padded to ten places, the usual text form of such a lock: process 4321 is
    // written as six blanks, 4321 and a newline. That makes 11 characters and the closing null,
    // within the 16 of the buffer. The test's own number is used because that process is surely
    // alive.
    std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    write_file(lock, text);

    // DAXI_LOCK_DIR points the program at the temporary folder, where the lock file was just
    // written.
    auto result = run_dsz({{"port", line.device(), "rz", "dl/"}, {{"DAXI_LOCK_DIR", work.path()}}, work.path()}, 10s);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.screen.find(line.device() + " is locked by process " + std::to_string(::getpid())),
              std::string::npos)
        << result.screen;
    EXPECT_EQ(read_file(lock), text);  // not ours to remove
}

// A device the user may not open: the message says how access is granted.
// Joining its group helps only when the group may open it and is not root's.
// As root, the program runs as nobody, who is in no group.
TEST(LineErrors, PermissionDeniedSaysHowToGetAccess)
{
    if (::geteuid() == 0 && !std::filesystem::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "setpriv is needed to drop root";
    struct Case {
        const char* what;
        gid_t group;
        mode_t mode;
        std::string told;
    };
    // The first row needs a system where group 20 is called dialout. In the last one the group may
    // open the device, yet the advice is the same as for mode 0600, because joining root's group
    // is not something to recommend.
    const Case cases[] = {
        {"the dialout group's, as udev leaves serial devices", 20, 0660,
         " belongs to the group dialout; add yourself to it"},
        {"root's alone", 0, 0600,
         " is for root only (mode 0600); give it a group of its own with a udev rule"},
        {"open to root's group", 0, 0660,
         " is for root only (mode 0660); give it a group of its own with a udev rule"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is opened to other users below, so that nobody can reach the device inside
        // and the refusal comes from the device's own mode.
        TempDir work;
        ::chmod(work.path().c_str(), 0755);
        std::string device = work / "ttyUSB9";
        // A plain empty file is enough: the open is refused before it matters what kind of file it
        // is.
        write_file(device, "");
        ASSERT_EQ(::chown(device.c_str(), 0, c.group), 0);
        ::chmod(device.c_str(), c.mode);
        // The download folder is made writable for everyone, so it cannot be the reason for the
        // failure.
        make_folder(work / "dl");
        ::chmod((work / "dl").c_str(), 0777);
        DszRun run{{"port", device, "rz", "dl"}, {}, work.path()};
        if (::geteuid() == 0) {
            run.program = "dsz";
            // The wrapper is what gets started, with these words as its arguments, so setpriv's
            // options and the path of dsz must come before port. Clearing the groups matters, as a
            // supplementary group kept from root could still open the device.
            run.words.insert(run.words.begin(),
                             {"--reuid=nobody", "--regid=nogroup", "--clear-groups", bin_path("dsz")});
            run.wrapper = "/usr/bin/setpriv";
        }
        auto result = run_dsz(run, 10s);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.screen.find("permission denied: " + device + c.told), std::string::npos) << result.screen;
        // Checked for each case, the dialout one included: no message may tell the user to join
        // root's group.
        EXPECT_EQ(result.screen.find("-aG root"), std::string::npos) << result.screen;
    }
}

} // namespace
} // namespace daxi::test

namespace daxi::test {
namespace {

// A long message written over a screen that is full (a menu, say): its rows
// fit the width, break at blanks, and nothing of the screen under them shows.
TEST(MessageRows, FitTheWidthBreakAtBlanksAndClearTheRowsTheyUse)
{
    TempDir work;
    make_folder(work / "up");
    write_random_file(work / "up/a", 100, 2);
    // Forty characters fill one row of the 40 columns set below, and 25 of them fill the screen.
    const std::string fill(40, 'X');
    // The shell takes the word after the script as $0 and the rest as $@, so the script runs dsz
    // with the words from port on. The cursor goes to the top left first, which makes the message
    // land on rows full of X.
    DszRun run({"-c", "i=0; while [ $i -lt 25 ]; do printf '" + fill + "'; i=$((i+1)); done; printf '\\033[1;1H';"
                " \"$0\" \"$@\"; echo; echo \"status $?\"",
                bin_path("dsz"), "port", "loop", "speed", "12345", "sz", "up/a"},
               {}, work.path());
    run.wrapper = "/bin/sh";
    run.columns = 40;
    auto session = start_dsz(run);
    // The word status is printed after dsz has ended, so the whole message is on the screen by
    // then.
    ASSERT_TRUE(session->wait_for_text("status", 10s)) << session->screen_text();
    std::string joined;
    int row = 1;
    // A leftover X on a row of the message ends the loop early, and the text gathered then lacks
    // the speeds looked for below.
    for (; row <= 25 && session->row_text(row).find('X') == std::string::npos; ++row) {
        const std::string text = session->row_text(row);
        if (text.empty() || text.starts_with("status"))
            break;
        // One column fewer than the terminal has: the last one stays free.
        EXPECT_LE(text.size(), 39u) << text;
        // Rows are joined with one blank, which restores a message broken at blanks. A speed cut
        // in two, 115 on one row and 200 on the next, would come out as 115 200 and not be found.
        joined += (joined.empty() ? "" : " ") + text;
    }
    // The loop stops on the row after the message, so a message of one row would leave row at 2.
    EXPECT_GT(row, 2) << "the message takes more than one row: " << session->screen_text();
    EXPECT_TRUE(joined.starts_with("dsz: speed 12345: not a speed this system can set (it can: 300 600"))
        << session->screen_text();
    // Broken only at blanks: each speed the list names is whole on its row.
    for (const std::string speed : {"19200", "38400", "57600", "115200"})
        EXPECT_NE(joined.find(" " + speed), std::string::npos) << session->screen_text();
}

} // namespace
} // namespace daxi::test
