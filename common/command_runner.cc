#include "command_runner.hh"

#include "child_wait.hh"
#include "console.hh"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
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

    std::string interpreter(comspec);
    std::string switch_text("-c");
    std::string command(line);
    std::vector<char*> argv{interpreter.data(), switch_text.data(), command.data(), nullptr};

    InterruptsIgnored interrupts;
    sigset_t to_default;
    interrupts.hand_on(to_default);
    SpawnAttributes attributes;
    if (!attributes.set(to_default))
        return -1;

    // posix_spawn starts the child without copying this process and says
    // whether the exec failed, so a missing interpreter costs no message.
    m_mode.release_for_child();
    const bool cut_before_start = TerminalMode::input_cut();
    pid_t child = -1;
    const int error = posix_spawn(&child, argv[0], nullptr, attributes.get(), argv.data(), environ);
    if (error == 0)
        wait_for_child(child, cut_before_start);
    m_mode.reclaim();
    return error == 0 ? 0 : -1;
}

} // namespace daxi
