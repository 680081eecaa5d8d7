// Running a command line: which interpreter, in what form, when nothing
// runs (and then nothing is written), the 123-character bound, and the
// wait with interrupts ignored.
#include "command_runner.hh"
#include "interpreter_path.hh"
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using daxi::test::read_file;
using daxi::test::under_valgrind;

namespace {

const std::string recorder = std::string(DAXI_BUILD_ROOT) + "/tests/record_command";

// Standard output and error sent to a file for the length of the scope.
class CapturedOutput {
public:
    explicit CapturedOutput(const fs::path& path)
    {
        fflush(nullptr);
        m_saved_out = dup(STDOUT_FILENO);
        m_saved_err = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedOutput()
    {
        fflush(nullptr);
        dup2(m_saved_out, STDOUT_FILENO);
        dup2(m_saved_err, STDERR_FILENO);
        close(m_saved_out);
        close(m_saved_err);
    }

private:
    int m_saved_out;
    int m_saved_err;
};

class RunCommand : public testing::Test {
protected:
    void SetUp() override
    {
        m_record = m_dir / "record";
        setenv("RECORD_FILE", m_record.c_str(), 1);
        if (const char* comspec = std::getenv("COMSPEC"))
            m_saved_comspec = comspec;
    }
    void TearDown() override
    {
        if (m_saved_comspec)
            setenv("COMSPEC", m_saved_comspec->c_str(), 1);
        else
            unsetenv("COMSPEC");
        unsetenv("RECORD_FILE");
    }

    // Runs the line with COMSPEC as given (nullopt: unset); its result, and
    // what appeared on standard output and error meanwhile in `written`.
    int run(std::optional<std::string> comspec, std::string_view line, std::string* written = nullptr)
    {
        if (comspec)
            setenv("COMSPEC", comspec->c_str(), 1);
        else
            unsetenv("COMSPEC");
        const fs::path output = m_dir / "output";
        int result;
        {
            CapturedOutput captured(output);
            daxi::TerminalMode mode(-1);
            daxi::CommandRunner runner(mode);
            result = runner.run(line);
        }
        if (written)
            *written = read_file(output);
        return result;
    }

    daxi::test::TempDir m_temp;
    const fs::path m_dir = m_temp.path();
    fs::path m_record;
    std::optional<std::string> m_saved_comspec;
};

TEST_F(RunCommand, HandsTheLineToComspecAsDashC)
{
    const std::string line = "dsz port 1 sz -rr \"C:\\UL\\my file\" $HOME `x` ; |";
    std::string written;
    EXPECT_EQ(run(recorder, line, &written), 0);
    EXPECT_EQ(read_file(m_record),
              "argc=3\nargv[0]=" + recorder + "\nargv[1]=-c\nargv[2]=" + line + "\nsigint=default\n");
    EXPECT_EQ(written, "recorded\n");
}

TEST_F(RunCommand, ExactlyTheLimitRuns)
{
    const std::string line(daxi::command_line_limit, 'x');
    EXPECT_EQ(run(recorder, line), 0);
    EXPECT_NE(read_file(m_record).find("argv[2]=" + line + "\n"), std::string::npos);
}

TEST_F(RunCommand, OneOverTheLimitDoesNotRun)
{
    std::string written;
    EXPECT_EQ(run(recorder, std::string(daxi::command_line_limit + 1, 'x'), &written), -1);
    EXPECT_FALSE(fs::exists(m_record));
    EXPECT_EQ(written, "");
}

// Whatever the command did, it was handed over.
TEST_F(RunCommand, FailingCommandStillCountsAsRun)
{
    EXPECT_EQ(run("/bin/sh", "exit 7"), 0);
    EXPECT_EQ(run("/bin/sh", "kill -KILL $$"), 0);
}

// The call returns only when the interpreter has ended.
TEST_F(RunCommand, WaitsForTheInterpreter)
{
    // The file named through the environment: a long TMPDIR would take the
    // line past its 123 characters.
    EXPECT_EQ(run("/bin/sh", "sleep 0.3; echo finished > \"$RECORD_FILE\""), 0);
    EXPECT_EQ(read_file(m_record), "finished\n");
}

// The wait goes on through signals that interrupt it.
TEST_F(RunCommand, WaitSurvivesInterruptingSignals)
{
    struct sigaction tick{};
    tick.sa_handler = [](int) {};
    sigemptyset(&tick.sa_mask);
    struct sigaction previous{};
    sigaction(SIGALRM, &tick, &previous);
    itimerval every{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every, nullptr);

    const int result = run("/bin/sh", "sleep 0.3; echo finished > \"$RECORD_FILE\"");

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // A tick already on its way must not meet the default action.
    sigset_t alarm, mask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, &mask);
    const timespec no_wait{};
    while (sigtimedwait(&alarm, nullptr, &no_wait) == SIGALRM) {
    }
    sigaction(SIGALRM, &previous, nullptr);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(m_record), "finished\n");
}

// Ctrl+C while a command runs goes to the command; the waiting program
// stays, as with system(3), and gets its own handling back afterwards.
TEST_F(RunCommand, InterruptDuringTheWaitIsIgnoredByTheCaller)
{
    struct sigaction before{};
    sigaction(SIGINT, nullptr, &before);
    EXPECT_EQ(run("/bin/sh", "kill -INT $PPID; kill -QUIT $PPID; echo alive > \"$RECORD_FILE\""), 0);
    EXPECT_EQ(read_file(m_record), "alive\n");
    struct sigaction after{};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

struct NotRunCase {
    const char* name;
    std::function<std::optional<std::string>(const fs::path& dir)> comspec;
};

std::ostream& operator<<(std::ostream& out, const NotRunCase& c) { return out << c.name; }

class CommandDoesNotRun : public RunCommand, public testing::WithParamInterface<NotRunCase> {};

// Nothing runs, nothing is written, -1.
TEST_P(CommandDoesNotRun, AndNothingIsWritten)
{
    const std::optional<std::string> comspec = GetParam().comspec(m_dir);
    std::string written = "unset";
    const int result = run(comspec, "echo should not appear", &written);
    // Under valgrind only the cases decided before the spawn can say -1.
    if (!under_valgrind() || !comspec || comspec->empty()) {
        EXPECT_EQ(result, -1);
    }
    EXPECT_EQ(written, "");
    EXPECT_FALSE(fs::exists(m_record));
}

const NotRunCase not_run_cases[] = {
    {"Unset", [](const fs::path&) { return std::nullopt; }},
    {"Empty", [](const fs::path&) { return std::string(); }},
    {"Missing", [](const fs::path& dir) { return (dir / "no-such-interpreter").string(); }},
    {"Directory", [](const fs::path& dir) { return dir.string(); }},
    {"NotExecutable",
     [](const fs::path& dir) {
         const fs::path file = dir / "plain";
         std::ofstream(file) << "#!/bin/sh\necho ran\n";
         chmod(file.c_str(), 0644);
         return file.string();
     }},
    {"NotAProgram",
     [](const fs::path& dir) {
         const fs::path file = dir / "text";
         std::ofstream(file) << "echo ran\n";
         chmod(file.c_str(), 0755);
         return file.string();
     }},
};
INSTANTIATE_TEST_SUITE_P(Comspec, CommandDoesNotRun, testing::ValuesIn(not_run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string real(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

// Not in the environment at all: the bundled interpreter beside the
// program, as <its directory>/../libexec/daxi/command.
TEST_F(RunCommand, UnsetComspecBecomesTheBundledInterpreter)
{
    unsetenv("COMSPEC");
    daxi::export_default_interpreter("ignored");
    const char* comspec = std::getenv("COMSPEC");
    ASSERT_NE(comspec, nullptr);
    EXPECT_EQ(std::string(comspec), real(DAXI_BUILD_ROOT) + "/libexec/daxi/command");
}

TEST_F(RunCommand, SetComspecIsKeptEvenEmpty)
{
    setenv("COMSPEC", "", 1);
    daxi::export_default_interpreter("ignored");
    EXPECT_STREQ(std::getenv("COMSPEC"), "");
    setenv("COMSPEC", "/bin/sh", 1);
    daxi::export_default_interpreter("ignored");
    EXPECT_STREQ(std::getenv("COMSPEC"), "/bin/sh");
}

} // namespace

namespace {

std::vector<std::string> entries_of(const daxi::ChildEnvironment& environment)
{
    std::vector<std::string> entries;
    for (char* const* at = environment.get(); *at; ++at)
        entries.emplace_back(*at);
    return entries;
}

} // namespace

TEST(ChildEnvironment, ChangesReplaceTheirNamesOnlyAndAreAddedOtherwise)
{
    std::string a = "DIRRX=/mine", b = "DIRRXX=keep", c = "PATH=/bin", d = "DIRRX";
    char* base[] = {a.data(), b.data(), c.data(), d.data(), nullptr};
    const daxi::ChildEnvironment environment(base, {{"DIRRX", "/menu"}, {"DAXI_SPEED", "300"}});
    EXPECT_EQ(entries_of(environment),
              (std::vector<std::string>{"DIRRXX=keep", "PATH=/bin", "DIRRX", "DIRRX=/menu", "DAXI_SPEED=300"}));
    char* empty[] = {nullptr};
    EXPECT_EQ(entries_of(daxi::ChildEnvironment(empty, {})), std::vector<std::string>{});
}
