#include "bench_process.hh"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daxi::bench {

namespace {

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Ours with the child's own entries over it, made before fork so that the
// child only calls what is safe after it.
std::vector<std::string> environment_with(const std::vector<std::string>& added)
{
    std::vector<std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string name = name_of(*entry);
        bool replaced = false;
        for (const auto& mine : added)
            replaced = replaced || name_of(mine) == name;
        if (!replaced)
            all.emplace_back(*entry);
    }
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

std::vector<char*> pointers(const std::vector<std::string>& words)
{
    std::vector<char*> raw;
    for (const std::string& word : words)
        raw.push_back(const_cast<char*>(word.c_str()));
    raw.push_back(nullptr);
    return raw;
}

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

} // namespace

bool ChildEnd::succeeded() const { return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup)
{
    std::vector<std::string> env = environment_with(setup.env);
    std::vector<char*> raw_argv = pointers(argv);
    std::vector<char*> raw_env = pointers(env);
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork for " + argv.front());
    if (m_pid == 0) {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        int chosen[] = {setup.in, setup.out, setup.err};
        for (int target = 0; target < 3; ++target)
            if (chosen[target] != as_inherited)
                ::dup2(chosen[target] == to_null ? null : chosen[target], target);
        if (::chdir(setup.cwd.c_str()) != 0)
            ::_exit(126);
        ::execvpe(raw_argv[0], raw_argv.data(), raw_env.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_end)
        return;
    signal(SIGTERM);
    wait();
}

std::optional<ChildEnd> ChildProcess::reap(int options)
{
    if (m_end)
        return m_end;
    int status = 0;
    rusage usage{};
    pid_t done;
    while ((done = ::wait4(m_pid, &status, options, &usage)) < 0 && errno == EINTR) {
    }
    if (done == m_pid)
        m_end = ChildEnd{status, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    else if (done < 0)
        m_end = ChildEnd{};  // not ours to wait for: it counts as failed
    return m_end;
}

ChildEnd ChildProcess::wait() { return *reap(0); }

std::optional<ChildEnd> ChildProcess::poll() { return reap(WNOHANG); }

void ChildProcess::signal(int number) const
{
    if (!m_end)
        ::kill(m_pid, number);
}

} // namespace daxi::bench
