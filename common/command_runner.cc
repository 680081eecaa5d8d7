#include "command_runner.hh"

#include "console.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace daxi {
namespace {

// A pipe both of whose ends close on exec: the child reports a failed exec
// through it, and a successful exec closes it with nothing written.
class ExecReportPipe {
public:
    ExecReportPipe()
    {
        if (pipe(m_fds) == -1) {
            m_fds[0] = m_fds[1] = -1;
            return;
        }
        for (int fd : m_fds)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ~ExecReportPipe()
    {
        close_reading();
        close_writing();
    }
    ExecReportPipe(const ExecReportPipe&) = delete;
    ExecReportPipe& operator=(const ExecReportPipe&) = delete;

    bool ok() const { return m_fds[0] != -1; }
    int reading() const { return m_fds[0]; }
    int writing() const { return m_fds[1]; }
    void close_reading() { close_end(m_fds[0]); }
    void close_writing() { close_end(m_fds[1]); }

private:
    static void close_end(int& fd)
    {
        if (fd != -1)
            close(fd);
        fd = -1;
    }
    int m_fds[2];
};

// SIGINT and SIGQUIT ignored while the parent waits, as system(3) does;
// the previous actions come back at the end of the scope.
class InterruptsIgnored {
public:
    InterruptsIgnored()
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &m_interrupt);
        sigaction(SIGQUIT, &ignore, &m_quit);
    }
    ~InterruptsIgnored() { restore(); }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

    // Also in the child, before exec: it gets what the program had.
    void restore() const
    {
        sigaction(SIGINT, &m_interrupt, nullptr);
        sigaction(SIGQUIT, &m_quit, nullptr);
    }

private:
    struct sigaction m_interrupt{};
    struct sigaction m_quit{};
};

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void start_interpreter(char* const argv[], const InterruptsIgnored& interrupts, int report_fd)
{
    interrupts.restore();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv);
    const int error = errno;
    while (write(report_fd, &error, sizeof error) == -1 && errno == EINTR) {
    }
    _exit(127);
}

// True when the child said its exec failed.
bool exec_failed(int report_fd)
{
    int error = 0;
    for (;;) {
        const ssize_t got = read(report_fd, &error, sizeof error);
        if (got == -1 && errno == EINTR)
            continue;
        return got > 0;
    }
}

void reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
}

} // namespace

CommandRunner::CommandRunner(TerminalMode& mode) : m_mode(mode)
{
}

int CommandRunner::run(std::string_view line)
{
    if (line.size() > command_line_limit)
        return -1;
    const char* comspec = std::getenv("COMSPEC");
    if (!comspec || !*comspec)
        return -1;

    // Everything the child needs is made before the fork.
    std::string interpreter(comspec);
    std::string switch_text("-c");
    std::string command(line);
    std::vector<char*> argv{interpreter.data(), switch_text.data(), command.data(), nullptr};

    ExecReportPipe report;
    if (!report.ok())
        return -1;

    InterruptsIgnored interrupts;
    m_mode.release_for_child();
    const pid_t child = fork();
    if (child == 0)
        start_interpreter(argv.data(), interrupts, report.writing());
    report.close_writing();
    int result = -1;
    if (child > 0) {
        result = exec_failed(report.reading()) ? -1 : 0;
        reap(child);
    }
    m_mode.reclaim();
    return result;
}

} // namespace daxi
