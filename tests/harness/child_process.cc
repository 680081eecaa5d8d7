#include "child_process.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace daxi::test {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, const std::string& cwd, int stdin_fd, int stdout_fd, int errors_fd)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        if (stdin_fd >= 0)
            ::dup2(stdin_fd, 0);
        if (stdout_fd >= 0)
            ::dup2(stdout_fd, 1);
        ::dup2(errors_fd >= 0 ? errors_fd : ::open("/dev/null", O_WRONLY), 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

Child::~Child()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int raw = 0;
        while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while (!m_status) {
        int raw = 0;
        pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (Clock::now() >= deadline)
            break;
        ::poll(nullptr, 0, 10);
    }
    return m_status;
}

StoppedProcess::StoppedProcess(pid_t pid) : m_pid(pid), m_stopped(::kill(pid, SIGSTOP) == 0) {}

StoppedProcess::~StoppedProcess()
{
    if (m_stopped)
        ::kill(m_pid, SIGKILL);
}

namespace {

// A process as /proc shows it: its parent and its name.
struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;
    char state;
};

std::vector<ProcessEntry> processes()
{
    std::vector<ProcessEntry> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "PID (NAME) STATE PPID ...", and a name may hold blanks or ')'.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        ProcessEntry process{pid, 0, text.substr(open + 1, close - open - 1), '?'};
        rest >> process.state >> process.parent;
        found.push_back(process);
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::optional<pid_t> child_named(pid_t parent, const std::string& name)
{
    for (const ProcessEntry& process : processes())
        if (process.parent == parent && process.name == name && process.state != 'Z')
            return process.pid;
    return std::nullopt;
}

bool running(pid_t pid)
{
    for (const ProcessEntry& process : processes())
        if (process.pid == pid)
            return process.state != 'Z';
    return false;
}

} // namespace daxi::test
