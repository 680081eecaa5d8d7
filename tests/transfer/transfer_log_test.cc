// The DSZLOG line: its columns, and lines of processes logging at once.
#include <gtest/gtest.h>

#include <regex>

#include <sys/wait.h>
#include <unistd.h>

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
         "E      0     0 bps 9999 cps   0 errors     0    0 dl/a?Z b? -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_log_line(c.entry), c.line);
    }
    EXPECT_EQ(log_cps(5000, 0.4), 9999u);
    EXPECT_EQ(log_cps(10000, 2.0), 5000u);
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
