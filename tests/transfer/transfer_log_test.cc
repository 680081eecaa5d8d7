// The DSZLOG line: its columns, and lines of processes logging at once.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "descriptor.hh"
#include "display_text.hh"

#include "temp_dir.hh"
#include "test_files.hh"
#include "transfer_log.hh"

namespace daxi::transfer {
namespace {

using daxi::test::TempDir;

LogEntry entry_of(char code, std::uintmax_t bytes, unsigned long bps, unsigned long cps, unsigned long errors,
                  unsigned long flow_stops, unsigned long block, std::string name, long serial)
{
    LogEntry entry;
    entry.code = code;
    entry.bytes = bytes;
    entry.bps = bps;
    entry.cps = cps;
    entry.errors = errors;
    entry.flow_stops = flow_stops;
    entry.block = block;
    entry.name = std::move(name);
    entry.serial = serial;
    return entry;
}

TEST(TransferLog, LinesHaveTheColumnsProgramsRead)
{
    struct Case {
        const char* name;
        LogEntry entry;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the reference example", entry_of('Z', 46532, 38400, 3324, 0, 66, 1024, "DSZ.COM", 1177),
         "Z  46532 38400 bps 3324 cps   0 errors    66 1024 DSZ.COM 1177\n"},
        {"small numbers keep their columns", entry_of('S', 2, 2400, 1, 3, 0, 128, "/up/a.bin", -1),
         "S      2  2400 bps    1 cps   3 errors     0  128 /up/a.bin -1\n"},
        {"wide numbers push the rest right", entry_of('R', 12345678, 115200, 11234, 0, 0, 1024, "dl/big", -1),
         "R 12345678 115200 bps 11234 cps   0 errors     0 1024 dl/big -1\n"},
        {"a control character cannot break the line", entry_of('E', 0, 0, 9999, 0, 0, 0, "dl/a\nZ b\x1b", -1),
         "E      0     0 bps 9999 cps   0 errors     0    0 dl/a\\x0AZ\\x20b\\x1B -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_log_line(c.entry), c.line);
    }
    EXPECT_EQ(log_cps(5000, 0.4), 9999u);
    EXPECT_EQ(log_cps(10000, 2.0), 5000u);
}

// Whatever a sender calls a file, its line splits at blanks into the ten
// fields, holds nothing a terminal acts on, and gives the name back.
TEST(TransferLog, EveryNameIsOneFieldWithNoControlInIt)
{
    struct Case {
        const char* what;
        std::string name;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "dl/DSZ.COM", "dl/DSZ.COM"},
        {"blanks and tabs", "dl/two words\there", "dl/two\\x20words\\x09here"},
        {"a backslash, which the escapes begin with", "dl/a\\x41", "dl/a\\x5Cx41"},
        {"C1 as a raw byte", "dl/a\x9b" "31mred", "dl/a\\x9B31mred"},
        {"C1 as UTF-8", "dl/a\xc2\x9b" "31m\xc2\x85", "dl/a\\xC2\\x9B31m\\xC2\\x85"},
        {"DEL and escape", "dl/\x7f\x1b[2J", "dl/\\x7F\\x1B[2J"},
        {"bytes that are not UTF-8", "dl/\xff\xc3", "dl/\\xFF\\xC3"},
        {"letters beyond ASCII stay", "dl/caf\xc3\xa9 \xe2\x82\xac", "dl/caf\xc3\xa9\\x20\xe2\x82\xac"},
    };
    auto unescaped = [](const std::string& word) {
        std::string name;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '\\' && i + 3 < word.size() && word[i + 1] == 'x') {
                name.push_back(char(std::stoi(word.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                name.push_back(word[i]);
            }
        }
        return name;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = format_log_line(entry_of('Z', 10, 0, 9999, 0, 0, 1024, c.name, -1));
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        ASSERT_EQ(words.size(), 12u) << line;  // with "bps", "cps" and "errors"
        EXPECT_EQ(words[10], c.written);
        EXPECT_EQ(unescaped(words[10]), c.name);
        EXPECT_EQ(daxi::displayable(line), line) << "nothing in it shows as '?'";
    }
}

// Opening the log never waits, and takes only what can hold lines.
TEST(TransferLog, OnlyAFileOrADeviceThatTakesAWriteNowIsALog)
{
    TempDir work;
    ::mkfifo((work / "fifo").c_str(), 0600);
    ::mkfifo((work / "read-fifo").c_str(), 0600);
    Descriptor reader(::open((work / "read-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    ::symlink((work / "fifo").c_str(), (work / "link-to-fifo").c_str());
    daxi::test::write_file(work / "file", "");
    ::symlink((work / "file").c_str(), (work / "link-to-file").c_str());
    ::symlink((work / "made-through-link").c_str(), (work / "dangling").c_str());
    ::mkdir((work / "folder").c_str(), 0700);
    // A terminal whose output is stopped, as Ctrl+S stops it.
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.valid() && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0);
    const std::string stopped_terminal = ::ptsname(master.get());
    Descriptor stopped(::open(stopped_terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(stopped.valid());
    ASSERT_EQ(::tcflow(stopped.get(), TCOOFF), 0);

    struct Case {
        const char* what;
        std::string path;
        std::string refusal;  // empty: taken
    };
    const Case cases[] = {
        {"a file", work / "file", ""},
        {"a link to a file", work / "link-to-file", ""},
        {"a dangling link, made through", work / "dangling", ""},
        {"the null device", "/dev/null", ""},
        {"a named pipe nobody reads", work / "fifo", "a named pipe, not a file"},
        {"a link to that pipe", work / "link-to-fifo", "a named pipe, not a file"},
        {"a named pipe with a reader", work / "read-fifo", "a named pipe, not a file"},
        {"a terminal whose output is stopped", stopped_terminal, "a device that does not take a line now"},
        {"a folder", work / "folder", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child, so that an open that waits fails the case.
        int result[2];
        ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string problem;
            auto log = TransferLog::open(c.path, problem);
            std::string said = log ? "taken" : problem;
            (void)::write(result[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(result[1]);
        Descriptor from_child(result[0]);
        pollfd done {from_child.get(), POLLIN, 0};
        bool answered = ::poll(&done, 1, 5000) == 1;
        if (!answered)
            ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_TRUE(answered) << "the open waited";
        char text[512];
        ssize_t got = ::read(from_child.get(), text, sizeof text);
        std::string said(text, size_t(std::max<ssize_t>(got, 0)));
        EXPECT_EQ(said, c.refusal.empty() ? "taken" : "DSZLOG=" + c.path + ": cannot open it to add to: " + c.refusal);
    }
    EXPECT_TRUE(std::filesystem::exists(work / "made-through-link"));
}

TEST(TransferLog, ALogThatCannotBeOpenedIsSaid)
{
    TempDir work;
    std::string problem;
    EXPECT_FALSE(TransferLog::open(work / "no/such/folder/log", problem));
    EXPECT_EQ(problem, "DSZLOG=" + (work / "no/such/folder/log") + ": cannot open it to add to: No such file or directory");
}

// Two processes with the log open at once, each writing long lines as fast
// as it can: every line stays whole.
TEST(TransferLog, LinesOfTwoProcessesNeverMix)
{
    TempDir work;
    const std::string path = work / "dsz.log";
    constexpr int lines_each = 2000;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            std::string problem;
            auto log = TransferLog::open(path, problem);
            bool ok = bool(log);
            LogEntry entry = entry_of(w ? 'S' : 'Z', 0, 115200, 9999, 0, 0, 1024, "", -1);
            for (int i = 0; ok && i < lines_each; ++i) {
                entry.bytes = std::uintmax_t(i);
                entry.name = std::string(300, w ? 'b' : 'a') + std::to_string(i);
                ok = log->append(entry, problem);
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::regex whole(R"(([ZS]) +(\d+) 115200 bps 9999 cps   0 errors     0 1024 (a+|b+)(\d+) -1)");
    int seen[2] = {0, 0};
    for (const auto& line : daxi::test::file_lines(path)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        int w = m[1] == "S" ? 1 : 0;
        EXPECT_EQ(m[3].str(), std::string(300, w ? 'b' : 'a'));
        EXPECT_EQ(m[2].str(), m[4].str());
        EXPECT_EQ(std::stoi(m[4].str()), seen[w]);  // in order, none lost
        ++seen[w];
    }
    EXPECT_EQ(seen[0], lines_each);
    EXPECT_EQ(seen[1], lines_each);
}

} // namespace
} // namespace daxi::transfer
