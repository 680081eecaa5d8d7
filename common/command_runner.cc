#include "command_runner.hh"

#include "console.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace daxi {
namespace {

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
    ~InterruptsIgnored()
    {
        sigaction(SIGINT, &m_interrupt, nullptr);
        sigaction(SIGQUIT, &m_quit, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

    // The child gets what the program had: a signal the program ignored
    // stays ignored, any other takes its default action.
    void hand_on(sigset_t& to_default) const
    {
        sigemptyset(&to_default);
        if (m_interrupt.sa_handler != SIG_IGN)
            sigaddset(&to_default, SIGINT);
        if (m_quit.sa_handler != SIG_IGN)
            sigaddset(&to_default, SIGQUIT);
    }

private:
    struct sigaction m_interrupt{};
    struct sigaction m_quit{};
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // Default actions for `to_default` and no signal blocked in the child.
    bool set(const sigset_t& to_default)
    {
        sigset_t none;
        sigemptyset(&none);
        return m_ok && posix_spawnattr_setsigdefault(&m_attributes, &to_default) == 0
            && posix_spawnattr_setsigmask(&m_attributes, &none) == 0
            && posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    }
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

int reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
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

    return spawn_and_wait({comspec, "-c", std::string(line)}) >= 0 ? 0 : -1;
}

int CommandRunner::run_program(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
        return -1;
    return spawn_and_wait(argv);
}

int CommandRunner::spawn_and_wait(const std::vector<std::string>& words)
{
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (auto& word : copies)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    InterruptsIgnored interrupts;
    sigset_t to_default;
    interrupts.hand_on(to_default);
    SpawnAttributes attributes;
    if (!attributes.set(to_default))
        return -1;

    // posix_spawn starts the child without copying this process and says
    // whether the exec failed, so a missing interpreter costs no message.
    m_mode.release_for_child();
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], nullptr, attributes.get(), argv.data(), environ);
    int status = error == 0 ? reap(child) : -1;
    m_mode.reclaim();
    return status;
}

} // namespace daxi
