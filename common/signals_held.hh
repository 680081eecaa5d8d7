// Signals kept pending, not delivered, for the life of one object.
#pragma once

#include <csignal>
#include <span>

namespace daxi {

class SignalsHeld {
public:
    explicit SignalsHeld(std::span<const int> signals)
    {
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : signals)
            sigaddset(&mask, signal);
        sigprocmask(SIG_BLOCK, &mask, &m_previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

    // The mask found, which lets the held signals through.
    const sigset_t& previous_mask() const { return m_previous; }

private:
    sigset_t m_previous {};
};

} // namespace daxi
