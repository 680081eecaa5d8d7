// The settings file: its bytes, every reading rule on a fixture file, and
// saves that fail or are cut short leaving the earlier file as it was.
#include "settings.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using daxi::Settings;

namespace {

// Values are separated by \r\n\r, with nothing after the last one: 6 + 6 + 3 + 1 + 3 bytes of
// values and four separators of 3 make 31.
constexpr std::string_view example_bytes = "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz";

Settings example() { return {"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"}; }
// What the settings hold before a read. These words differ from those in the files, so a field
// that kept its value can be told from one that was read.
Settings earlier() { return {"old-dl", "old-ul", "old-speed", "old-port", "old-xfer"}; }

// Puts the fields in file order into one vector, so that one comparison covers all five and a
// failure prints them together. The order must match the braces used to build Settings in these
// tests.
std::vector<std::string> values(const Settings& s)
{
    return {s.dl_path, s.ul_path, s.speed, s.com_port, s.xfer_program};
}

// A folder open to the unprivileged user some tests run as; path() is the
// settings file in it.
class SettingsDir {
public:
    // The name may lead into a subfolder, as "real/settings" does in the link test.
    std::string path(const std::string& name = "daxi.dat") const { return m_dir / name; }
    const fs::path& dir() const { return m_dir.path(); }
    std::vector<std::string> entries() const { return daxi::test::files_in(m_dir.path()); }

private:
    // 0755 lets other users enter and list the folder but not create or rename files in it.
    daxi::test::TempDir m_dir{fs::perms(0755)};
};

using daxi::test::read_file;
using daxi::test::write_file;

// What a forked child reported: its words through a pipe and how it ended.
struct ChildOutcome {
    std::string report;
    int exit_status = -1;   // when it exited
    int signal = 0;         // when a signal ended it
};

// Runs body in a child process, so that limits, privileges and mount
// namespaces stay there. The child drops root first when asked.
ChildOutcome run_in_child(const std::function<std::string()>& body, bool unprivileged = false)
{
    // The child shares no memory with the test, so what body finds out has to come back as text
    // through this pipe. A failed EXPECT inside body would not be counted by the parent.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Groups are dropped before the user id, since after setuid the process may no longer
        // change them. When the tests do not run as root nothing is dropped and the child stays
        // the same user.
        if (unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                _exit(90);
        }
        // A file size limit set by body does not hinder the report, because such limits apply to
        // files and not to pipes.
        std::string report = body();
        ssize_t ignored = ::write(pipe_fds[1], report.data(), report.size());
        (void)ignored;
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which could otherwise print the parent's pending output twice.
        _exit(0);
    }
    ::close(pipe_fds[1]);
    ChildOutcome outcome;
    char buffer[512];
    ssize_t got;
    // Reads until the child's end of the pipe is closed, whether it exited or was killed. Waiting
    // for the child first could lock up both sides if a report were larger than the pipe's buffer.
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        outcome.report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed leaves exit_status at -1, so a test that expects 0 also fails on a
    // signal.
    if (WIFEXITED(status))
        outcome.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

// The error is appended in both cases, so comparing with plain "saved" also checks that a
// successful save carries no error text.
std::string describe(const daxi::SettingsSave& save)
{
    return (save.saved ? "saved" : "not saved: ") + save.error;
}

// ---------------------------------------------------------------- format

TEST(SettingsFormat, TheExampleIsThirtyOneBytes)
{
    std::string bytes = daxi::format_settings(example());
    EXPECT_EQ(bytes, example_bytes);
    EXPECT_EQ(bytes.size(), 31u);
}

TEST(SettingsFormat, ValuesGoOutExactlyAsHeld)
{
    // Five empty values leave just the four separators, 12 bytes. The per cent signs and
    // backslashes would show a writer that used values as a format string or escaped them.
    struct Case { Settings settings; std::string_view bytes; };
    const Case cases[] = {
        {{"", "", "", "", ""}, "\r\n\r\r\n\r\r\n\r\r\n\r"},
        {{" a b ", "C:\\UL", "", "Com1", "GsZ"}, " a b \r\n\rC:\\UL\r\n\r\r\n\rCom1\r\n\rGsZ"},
        {{"%s%n", "\\n", "a\tb", "x", "%d"}, "%s%n\r\n\r\\n\r\n\ra\tb\r\n\rx\r\n\r%d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(daxi::format_settings(c.settings), c.bytes);
}

// ---------------------------------------------------------------- reading

TEST(SettingsRead, TheExampleFileGivesItsFiveValues)
{
    SettingsDir dir;
    write_file(dir.path(), example_bytes);
    Settings s = earlier();
    auto read = daxi::read_settings(dir.path(), s);
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(read.values_taken, 5);
    EXPECT_FALSE(read.too_long);
    EXPECT_EQ(values(s), values(example()));
}

TEST(SettingsRead, EveryRuleOnAFixture)
{
    // 99 characters is the longest word accepted and 100 the shortest refused, so the two words
    // test both sides of the limit.
    const std::string word99(99, 'w');
    const std::string word100(100, 'w');
    // Each case starts from earlier(), so an "old-" word in expected marks a field that the read
    // must leave alone. taken counts the words stored, not the words in the file.
    struct Case {
        const char* rule;
        std::string content;
        std::vector<std::string> expected;
        int taken;
        bool too_long;
    };
    // Fields are filled by word position, so an empty value cannot be seen in the file: in
    // "C:\DL\", empty, "300", "1", "dsz" the 300 lands in ul_path, 1 in speed, dsz in com_port,
    // and xfer_program keeps its old value. Between values it is the \n that splits, as the \r
    // around it are dropped: "a\rb" is the one word "ab".
    const Case cases[] = {
        {"carriage returns are dropped, also inside a word",
         "a\rb\r\n\rc\r\r\nd e f", {"ab", "c", "d", "e", "f"}, 5, false},
        {"0x1A ends the file",
         "one two\x1Athree four five", {"one", "two", "old-speed", "old-port", "old-xfer"}, 2, false},
        {"0x1A inside a word ends it there",
         "one tw\x1Ao", {"one", "tw", "old-speed", "old-port", "old-xfer"}, 2, false},
        {"every kind of white space splits",
         " \t\n\v\fa\tb\nc\vd\fe", {"a", "b", "c", "d", "e"}, 5, false},
        {"fewer than five words keep the earlier values",
         "new-dl\r\n\rnew-ul", {"new-dl", "new-ul", "old-speed", "old-port", "old-xfer"}, 2, false},
        {"an empty file supplies nothing",
         "", {"old-dl", "old-ul", "old-speed", "old-port", "old-xfer"}, 0, false},
        {"a file of white space supplies nothing",
         " \r\n\r \t", {"old-dl", "old-ul", "old-speed", "old-port", "old-xfer"}, 0, false},
        {"anything after the fifth word is ignored",
         "1 2 3 4 5 6 7\x1A", {"1", "2", "3", "4", "5"}, 5, false},
        {"a blank inside a value shifts the later values",
         "C:\\My Files\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz", {"C:\\My", "Files", "C:\\UL\\", "300", "1"}, 5, false},
        {"an empty value moves the later ones forward",
         "C:\\DL\\\r\n\r\r\n\r300\r\n\r1\r\n\rdsz", {"C:\\DL\\", "300", "1", "dsz", "old-xfer"}, 4, false},
        {"blanks around a value are dropped",
         "  C:\\DL\\  \r\n\r\tC:\\UL\\ \r\n\r300\r\n\r1\r\n\rdsz  ", {"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"}, 5, false},
        {"case and trailing backslashes stay",
         "C:\\Dl\r\n\rC:\\UL\r\n\r300\r\n\rCOM1\r\n\rDsZ", {"C:\\Dl", "C:\\UL", "300", "COM1", "DsZ"}, 5, false},
        {"a value cut by the end of the file is taken as far as it goes",
         "a b c d ds", {"a", "b", "c", "d", "ds"}, 5, false},
        {"a line end after the fifth value is no part of it",
         "a b c d dsz\r\n", {"a", "b", "c", "d", "dsz"}, 5, false},
        {"a value of 99 characters is taken whole",
         "a " + word99 + " c d e", {"a", word99, "c", "d", "e"}, 5, false},
        {"a longer word stops the reading; it and the later fields keep their values",
         "a " + word100 + " c d e", {"a", "old-ul", "old-speed", "old-port", "old-xfer"}, 1, true},
        {"a longer fifth word keeps the fifth value",
         "a b c d " + word100, {"a", "b", "c", "d", "old-xfer"}, 4, true},
        {"a longer word after the fifth is not looked at",
         "a b c d e " + word100, {"a", "b", "c", "d", "e"}, 5, false},
        {"bytes that are not white space are taken as they are",
         std::string("\x80\xff\x01 %s%n \x7f x y", 14), {"\x80\xff\x01", "%s%n", "\x7f", "x", "y"}, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // A new folder for each case, so no file of an earlier case can be read by mistake.
        SettingsDir dir;
        write_file(dir.path(), c.content);
        Settings s = earlier();
        auto read = daxi::read_settings(dir.path(), s);
        EXPECT_TRUE(read.opened);
        EXPECT_EQ(values(s), c.expected);
        EXPECT_EQ(read.values_taken, c.taken);
        EXPECT_EQ(read.too_long, c.too_long);
    }
}

TEST(SettingsRead, WhatCannotBeOpenedIsReportedAndChangesNothing)
{
    // make puts the obstacle at the path it is given. unprivileged is needed where permission bits
    // must count, since root may read a file of mode 0.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool unprivileged;
    };
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that opened it in the plain way would hang the test.
    const Case cases[] = {
        {"no such file", [](const std::string&) {}, false},
        {"a directory", [](const std::string& p) { fs::create_directory(p); }, false},
        {"a file without read permission",
         [](const std::string& p) { write_file(p, example_bytes); ::chmod(p.c_str(), 0); }, true},
        {"a pipe, which must not hold the reader",
         [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDir dir;
        c.make(dir.path());
        auto outcome = run_in_child([&] {
            Settings s = earlier();
            auto read = daxi::read_settings(dir.path(), s);
            std::string report = read.opened ? "opened" : "not opened";
            // The addition makes the one comparison with "not opened" below cover both the result
            // and the untouched values.
            if (values(s) != values(earlier()))
                report += ", values changed";
            return report;
        }, c.unprivileged);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.report, "not opened");
    }
}

#ifdef __linux__
// Bytes this process has read so far, as the kernel counts them.
long long bytes_read_by_this_process()
{
    // The file holds pairs such as "rchar: 1234". rchar counts the bytes handed over by read
    // calls, whether they came from the disk or from the cache.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    // Reached when the file cannot be opened or has no such entry; the test stops on it at its
    // ASSERT_GE.
    return -1;
}

TEST(SettingsRead, AHugeFileCostsOnlyWhatFiveWordsNeed)
{
    SettingsDir dir;
    {
        std::string content(std::string(example_bytes) + " trailing");
        // The five values come first, followed by " trailing" that runs on into 8 MiB of x. A
        // reader that loaded the whole file, or went on to finish the sixth word, would go far
        // over the 16 KiB allowed below.
        content.append(8 * 1024 * 1024, 'x');
        write_file(dir.path(), content);
    }
    Settings s = earlier();
    // Taken after the file is written and just before the read, so that the difference holds
    // little besides the reader's own bytes.
    long long before = bytes_read_by_this_process();
    ASSERT_GE(before, 0);
    auto read = daxi::read_settings(dir.path(), s);
    long long after = bytes_read_by_this_process();
    EXPECT_EQ(read.values_taken, 5);
    EXPECT_EQ(values(s), values(example()));
    // One buffer of the file and the counter file itself.
    EXPECT_LT(after - before, 16 * 1024);
}
#endif

TEST(SettingsRead, WhiteSpaceWithoutEndIsReadOnlySoFar)
{
    SettingsDir dir;
    // 1 MiB of blanks before the first word. The reader is expected to give up among them, so the
    // file counts as opened but the words at its end are not taken.
    std::string content(1024 * 1024, ' ');
    content += "late words a b c";
    write_file(dir.path(), content);
    Settings s = earlier();
    auto read = daxi::read_settings(dir.path(), s);
    EXPECT_TRUE(read.opened);
    EXPECT_EQ(read.values_taken, 0);
    EXPECT_EQ(values(s), values(earlier()));
}

// ---------------------------------------------------------------- saving

TEST(SettingsSave, TheExampleIsWrittenByteForByteAndReadsBack)
{
    SettingsDir dir;
    auto save = daxi::save_settings(dir.path(), example());
    ASSERT_TRUE(save.saved) << save.error;
    EXPECT_EQ(read_file(dir.path()), example_bytes);
    Settings s = earlier();
    EXPECT_EQ(daxi::read_settings(dir.path(), s).values_taken, 5);
    EXPECT_EQ(values(s), values(example()));
    // Nothing but the settings file may be left in the folder, so a successful save has to clear
    // away its temporary file too.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"daxi.dat"});
}

TEST(SettingsSave, ASecondSaveReplacesEverythingOfTheFirst)
{
    SettingsDir dir;
    // Longer than what follows, so a save that wrote over the old bytes without cutting the file
    // would leave z's at the end. The second save goes from 31 bytes down to 14 for the same
    // reason.
    write_file(dir.path(), std::string(5000, 'z'));
    ASSERT_TRUE(daxi::save_settings(dir.path(), example()).saved);
    Settings shorter{"a", "", "", "", "b"};
    ASSERT_TRUE(daxi::save_settings(dir.path(), shorter).saved);
    EXPECT_EQ(read_file(dir.path()), "a\r\n\r\r\n\r\r\n\r\r\n\rb");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"daxi.dat"});
}

TEST(SettingsSave, TheEarlierPermissionsAreKept)
{
    // A replaced file is a new one and would get its mode from the process's defaults. With the
    // common umask 022, for instance, the group write bit of 0664 would be lost unless the save
    // sets it.
    for (mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        SettingsDir dir;
        write_file(dir.path(), "old");
        ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
        ASSERT_TRUE(daxi::save_settings(dir.path(), example()).saved);
        struct stat st{};
        ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
        // The mask removes the file type bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

TEST(SettingsSave, ALinkStaysAndItsFileIsReplaced)
{
    SettingsDir dir;
    fs::create_directory(dir.dir() / "real");
    write_file(dir.path("real/settings"), "old");
    // The target is relative, so it counts from the folder of the link and not from the working
    // directory. A rename onto the link's own path would replace the link and leave the real file
    // old.
    fs::create_symlink("real/settings", dir.path());
    ASSERT_TRUE(daxi::save_settings(dir.path(), example()).saved);
    EXPECT_TRUE(fs::is_symlink(dir.path()));
    EXPECT_EQ(read_file(dir.path("real/settings")), example_bytes);
}

// Each way a save is refused or fails, with the earlier file untouched.
TEST(SettingsSave, AFailedSaveKeepsTheEarlierFileByteIdentical)
{
    // Holds carriage returns, a line feed and 0x1A, so that a file rewritten by way of its parsed
    // values would not compare equal.
    const std::string before = "earlier \r\n\rbytes\x1A kept";
    // prepare runs in the test process after the file is written, and the save runs in a child.
    // error is the exact text expected after "not saved: ".
    struct Case {
        const char* what;
        std::function<void(const SettingsDir&)> prepare;
        Settings settings;
        bool unprivileged;
        std::string error;
        bool needs_root = false;    // only root can hand the file to another user
    };
    // Root may write whatever the mode bits say, so the first two refusals have to come from the
    // bits themselves. In the case with mode 0644 the file belongs to root and the child is
    // another user, with read permission alone. In the folder case the file is writable, but no
    // new file can be created beside it.
    const Case cases[] = {
        {"a file without write bits, also for root",
         [](const SettingsDir& d) { ::chmod(d.path().c_str(), 0444); }, example(), false,
         "daxi.dat is read-only"},
        {"a file readable only by its owner",
         [](const SettingsDir& d) { ::chmod(d.path().c_str(), 0400); }, example(), false,
         "daxi.dat is read-only"},
        {"a file this user may not write",
         [](const SettingsDir& d) { ::chmod(d.path().c_str(), 0644); }, example(), true,
         "daxi.dat is read-only", true},
        {"a directory this user may not write",
         [](const SettingsDir& d) {
             ::chmod(d.path().c_str(), 0666);
             ::chmod(d.dir().c_str(), 0555);
         },
         example(), true, "cannot create the new daxi.dat: Permission denied"},
        {"a value longer than the limit", [](const SettingsDir&) {},
         Settings{"a", std::string(100, 'u'), "c", "d", "e"}, false,
         "a value is longer than 99 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root the child would stay the owner of the 0644 file and could write it, so the
        // refusal would not happen.
        if (c.needs_root && ::geteuid() != 0)
            continue;
        SettingsDir dir;
        write_file(dir.path(), before);
        c.prepare(dir);
        // Taken after prepare, so the later comparison shows just what the save itself added or
        // removed.
        auto entries_before = dir.entries();
        auto outcome = run_in_child([&] { return describe(daxi::save_settings(dir.path(), c.settings)); },
                                    c.unprivileged);
        EXPECT_EQ(outcome.exit_status, 0);
        EXPECT_EQ(outcome.report, "not saved: " + c.error);
        EXPECT_EQ(read_file(dir.path()), before);
        EXPECT_EQ(dir.entries(), entries_before);
    }
}

TEST(SettingsSave, ADirectoryNamedLikeTheFileIsNotReplaced)
{
    SettingsDir dir;
    // An empty folder stands where the file should be. The save must refuse it with a message of
    // its own and leave it there.
    fs::create_directory(dir.path());
    auto save = daxi::save_settings(dir.path(), example());
    EXPECT_FALSE(save.saved);
    EXPECT_EQ(save.error, "daxi.dat is not a regular file");
    EXPECT_TRUE(fs::is_directory(dir.path()));
}

// A file size limit makes the write itself fail, as a full disk does.
TEST(SettingsSave, AWriteThatFailsKeepsTheEarlierFile)
{
    SettingsDir dir;
    write_file(dir.path(), example_bytes);
    auto outcome = run_in_child([&] {
        // With the signal ignored, a write past the limit returns EFBIG instead of ending the
        // process, so the save lives on to report the error and clean up.
        std::signal(SIGXFSZ, SIG_IGN);
        // The five values and their separators make 34 bytes, so a limit of 10 stops the write
        // partway.
        rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return describe(daxi::save_settings(dir.path(), Settings{"new", "values", "that", "do not", "fit"}));
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.report, std::string("not saved: cannot write daxi.dat: ") + std::strerror(EFBIG));
    EXPECT_EQ(read_file(dir.path()), example_bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"daxi.dat"});
}

// The same limit with its signal left alone ends the process in the middle
// of the write: what an interrupted save looks like.
TEST(SettingsSave, ASaveCutShortKeepsTheEarlierFile)
{
    SettingsDir dir;
    write_file(dir.path(), example_bytes);
    auto outcome = run_in_child([&] {
        // Set explicitly because an ignored signal stays ignored across fork and exec, and the
        // test may have been started that way.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return describe(daxi::save_settings(dir.path(), Settings{"new", "values", "that", "do not", "fit"}));
    });
    // Shows that the child really died at the limit. A save refused earlier would have exited
    // normally and proved nothing about a cut write.
    EXPECT_EQ(outcome.signal, SIGXFSZ);
    // The folder's entries are not compared here, since a killed process cannot remove its
    // temporary file. The next save does that, as tested below.
    EXPECT_EQ(read_file(dir.path()), example_bytes);
    Settings s = earlier();
    daxi::read_settings(dir.path(), s);
    EXPECT_EQ(values(s), values(example()));
}

// A pid that was a process and is no more: a child that has ended and been reaped.
pid_t gone_pid()
{
    const pid_t child = ::fork();
    if (child == 0)
        _exit(0);
    // Until it is reaped, an ended child still holds its pid and would look like a living process.
    // The result holds as long as the system does not give the number out again.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A save killed before its rename leaves its temporary file; the next save
// removes those whose writer is gone, and nothing a live writer may still
// be using, nor anything that only looks alike.
TEST(SettingsSave, TheNextSaveRemovesTemporariesWhoseWriterIsGone)
{
    SettingsDir dir;
    write_file(dir.path(), example_bytes);
    const std::string dead = std::to_string(gone_pid());
    const std::string alive = std::to_string(::getpid());
    // The names removed have the form .daxi.dat.PID-number-number, where PID belongs to no running
    // process. The names kept below each break one part of that.
    const std::string removed[] = {".daxi.dat." + dead + "-12345-0", ".daxi.dat." + dead + "-7-99"};
    const std::string kept_files[] = {
        ".daxi.dat." + alive + "-12345-0",   // its writer still runs
        ".daxi.dat." + dead + "-1-locked",   // not the writer's pattern
        ".daxi.dat." + dead + "-1",          // nor this
        ".daxi.dat.x" + dead + "-1-0",       // nor this
        ".other.dat." + dead + "-1-0",       // another file's
        "daxi.dat." + dead + "-1-0",         // not hidden: nobody's temporary
    };
    for (const auto& name : removed)
        write_file(dir.path(name), "half a save");
    for (const auto& name : kept_files)
        write_file(dir.path(name), "kept");
    // A writer whose pid means nothing here (another pid namespace) holds its lock.
    const std::string locked = ".daxi.dat." + dead + "-2-0";
    write_file(dir.path(locked), "being written");
    // An flock belongs to the open file, not to the process, so it also stands against a second
    // open made by the save in this same process. It has to be held until the save returns.
    const int lock_fd = ::open(dir.path(locked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
    // Names alike that are not plain files.
    const std::string folder = ".daxi.dat." + dead + "-3-0", link = ".daxi.dat." + dead + "-4-0";
    fs::create_directory(dir.path(folder));
    // The link leads to a regular file, so a check that followed it would take it for a temporary
    // to remove. The name itself has to be examined.
    fs::create_symlink("daxi.dat", dir.path(link));

    auto save = daxi::save_settings(dir.path(), earlier());
    ::close(lock_fd);
    EXPECT_EQ(describe(save), "saved");

    std::vector<std::string> expected{"daxi.dat", locked, folder, link};
    expected.insert(expected.end(), std::begin(kept_files), std::end(kept_files));
    // The names are put together by group, while the folder's list is compared in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
    EXPECT_EQ(read_file(dir.path(link)), read_file(dir.path()));
}

#ifdef __linux__
// Mounts a 64 KiB tmpfs on folder in a mount namespace of the calling
// child's own, so nothing outlives it; "skip: why" when it cannot.
std::string mount_private_tmpfs(const std::string& folder)
{
    // Needs a privilege that an ordinary user or a container often lacks, so failure skips the
    // test instead of failing it.
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("skip: no mount namespace: ") + std::strerror(errno);
    // A new namespace starts as a copy whose mounts may still pass changes on to the original one.
    // Making them private has to come before the tmpfs is mounted, or the mount could show up
    // outside the child.
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: cannot make mounts private: ") + std::strerror(errno);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        return std::string("skip: cannot mount a tmpfs: ") + std::strerror(errno);
    // An empty string means the tmpfs is in place.
    return {};
}

// A real full file system: a small tmpfs, mounted in a mount namespace of
// the child's own so nothing outlives the test. Needs the right to mount.
TEST(SettingsSave, AFullFileSystemKeepsTheEarlierFile)
{
    SettingsDir dir;
    auto outcome = run_in_child([&]() -> std::string {
        if (std::string skip = mount_private_tmpfs(dir.dir()); !skip.empty())
            return skip;
        {
            // Written after mounting, because the tmpfs hides what the folder held before. The
            // parent does not see this mount, so the checks on the files have to be made in the
            // child as well.
            std::ofstream out(dir.path(), std::ios::binary);
            out << example_bytes;
        }
        int filler = ::open(dir.path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        std::string block(4096, 'f');
        // Fills the space by blocks until a write fails. The loop after it goes byte by byte to
        // use up whatever a last partial block left.
        while (::write(filler, block.data(), block.size()) > 0) {
        }
        while (::write(filler, block.data(), 1) > 0) {
        }
        ::close(filler);
        auto save = daxi::save_settings(dir.path(), Settings{"new", "values", "that", "do not", "fit"});
        std::string kept = read_file(dir.path()) == example_bytes ? "kept" : "changed";
        std::string stray;
        // Looks for a temporary file left behind. Its name would be added to the report and break
        // the comparison with "; kept".
        for (auto& entry : fs::directory_iterator(dir.dir())) {
            auto name = entry.path().filename().string();
            if (name != "daxi.dat" && name != "filler")
                stray += " stray " + name;
        }
        return describe(save) + "; " + kept + stray;
    });
    // True when the report starts with "skip: ". The skip has to be declared here, as one made in
    // the child would not reach this process's results.
    if (outcome.report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.report;
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.report,
              std::string("not saved: cannot write daxi.dat: ") + std::strerror(ENOSPC) + "; kept");
}

// The file system itself read-only: the message says so, not that the file is.
TEST(SettingsSave, AReadOnlyFileSystemIsNamed)
{
    SettingsDir dir;
    auto outcome = run_in_child([&]() -> std::string {
        if (std::string skip = mount_private_tmpfs(dir.dir()); !skip.empty())
            return skip;
        // The file must be there before the mount turns read-only. The remount below changes the
        // flags of the same tmpfs and keeps its contents.
        write_file(dir.path(), example_bytes);
        if (::mount("tmpfs", dir.dir().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
            return std::string("skip: cannot make the tmpfs read-only: ") + std::strerror(errno);
        // The file's own bits have not been taken away, so an answer of "daxi.dat is read-only"
        // would name the wrong cause.
        auto save = daxi::save_settings(dir.path(), earlier());
        return describe(save) + (read_file(dir.path()) == example_bytes ? "; kept" : "; changed");
    });
    if (outcome.report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << outcome.report;
    EXPECT_EQ(outcome.report, "not saved: daxi.dat is on a read-only file system; kept");
}
#endif

} // namespace
