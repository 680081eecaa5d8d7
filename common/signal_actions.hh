// Signal actions set for the life of one object; the ones found come back
// when it ends. Around a child: SIGINT and SIGQUIT ignored while the parent
// waits, as system(3) does.
#pragma once

#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace daxi {

// Sets handler (SIG_IGN, SIG_DFL or a function) for signal, with flags for
// sa_flags and nothing blocked while it runs; what was set before goes to
// previous when asked for. Safe in a signal handler. Whether it was set.
inline bool set_signal_action(int signal, void (*handler)(int), int flags = 0, struct sigaction* previous = nullptr)
{
    struct sigaction action{};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, previous) == 0;
}

class SignalActions {
public:
    // handler is SIG_IGN, SIG_DFL or a function; flags go to sa_flags.
    SignalActions(std::initializer_list<int> signals, void (*handler)(int), int flags = 0)
    {
        for (int signal : signals) {
            Found found{signal, {}};
            if (set_signal_action(signal, handler, flags, &found.action))
                m_found.push_back(found);
        }
    }
    ~SignalActions()
    {
        for (auto it = m_found.rbegin(); it != m_found.rend(); ++it)
            sigaction(it->signal, &it->action, nullptr);
    }
    SignalActions(const SignalActions&) = delete;
    SignalActions& operator=(const SignalActions&) = delete;

    // Whether the program had `signal` ignored before this object set it.
    bool was_ignored(int signal) const
    {
        for (const Found& found : m_found)
            if (found.signal == signal)
                return found.action.sa_handler == SIG_IGN;
        return false;
    }

private:
    struct Found {
        int signal;
        struct sigaction action;
    };
    std::vector<Found> m_found;
};

// SIGINT and SIGQUIT, the keyboard's interrupts, ignored while a child runs.
class InterruptsIgnored : public SignalActions {
public:
    InterruptsIgnored() : SignalActions({SIGINT, SIGQUIT}, SIG_IGN) {}
};

} // namespace daxi
