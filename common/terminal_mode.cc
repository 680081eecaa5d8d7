// The found mode lives in one slot the signal handlers can reach; they use
// only async-signal-safe calls (tcsetattr, sigaction, sigprocmask, raise).
#include "terminal_mode.hh"

#include "signal_actions.hh"
#include "signals_held.hh"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#ifndef _POSIX_VDISABLE
#define _POSIX_VDISABLE '\0'
#endif

namespace daxi {
namespace {

struct Slot {
    int fd = -1;
    termios found{};
    termios current{};
    volatile sig_atomic_t active = 0;         // a TerminalMode owns the terminal
    volatile sig_atomic_t current_owned = 0;  // `current` is ours, to be set again on resume
    volatile sig_atomic_t child_running = 0;  // the terminal is the child's meanwhile
    volatile sig_atomic_t cut_by = 0;         // SIGHUP or SIGTERM came, and ends only the input
};
// Changed only with the handled signals held, so no handler reads it half made.
Slot slot;

struct Installed {
    int signal;
    struct sigaction previous;
    bool replaced;
};
// First the signals that end the program (the mode is given back, then the
// signal raised again so the program ends as it would have), then the stop
// and the continue of job control.
constexpr std::array<int, 6> handled_signals{SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT};
constexpr std::size_t ending_count = 4;
constexpr std::size_t terminate_index = 0;
constexpr std::size_t hang_up_index = 1;
constexpr std::size_t stop_index = 4;
static_assert(handled_signals[terminate_index] == SIGTERM && handled_signals[hang_up_index] == SIGHUP
              && handled_signals[stop_index] == SIGTSTP);
std::array<Installed, handled_signals.size()> installed{};

// A signal may cut a tcsetattr short; one that is cut short every time is
// given up on, not waited on without end.
constexpr int mode_set_tries = 8;

void set_mode(const termios& mode)
{
    for (int tries = 1; tcsetattr(slot.fd, TCSANOW, &mode) == -1 && errno == EINTR && tries < mode_set_tries;
         ++tries) {
    }
}

bool in_foreground()
{
    return tcgetpgrp(slot.fd) == getpgrp();
}

void on_ending_signal(int signal)
{
    const int saved_errno = errno;
    if (slot.active)
        set_mode(slot.found);
    // SA_RESETHAND put the default action back; SA_NODEFER lets it act now.
    raise(signal);
    errno = saved_errno;
}

// The mode is given back as for an ending signal; the reads then tell the
// program that nothing more can come, and it ends by its own steps.
void on_input_cut(int signal)
{
    const int saved_errno = errno;
    if (slot.active && !slot.child_running)
        set_mode(slot.found);
    slot.cut_by = signal;
    errno = saved_errno;
}

void install(std::size_t index, int signal, void (*handler)(int), int flags);

void on_stop(int)
{
    const int saved_errno = errno;
    if (slot.active && !slot.child_running)
        set_mode(slot.found);
    set_signal_action(SIGTSTP, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    raise(SIGTSTP);
    // Here again once continued.
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    install(stop_index, SIGTSTP, on_stop, SA_RESTART);
    if (slot.active && !slot.child_running && slot.current_owned && in_foreground())
        set_mode(slot.current);
    errno = saved_errno;
}

// Also after a stop the program could not catch (SIGSTOP).
void on_continue(int)
{
    const int saved_errno = errno;
    if (slot.active && !slot.child_running && slot.current_owned && in_foreground())
        set_mode(slot.current);
    errno = saved_errno;
}

void install(std::size_t index, int signal, void (*handler)(int), int flags)
{
    set_signal_action(signal, handler, flags);
    installed[index].replaced = true;
}

void install_handlers(HangUp hang_up)
{
    const auto& signals = handled_signals;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        installed[i] = {signals[i], {}, false};
        sigaction(signals[i], nullptr, &installed[i].previous);
        // A signal the program was started with ignored stays ignored.
        if (installed[i].previous.sa_handler == SIG_IGN)
            continue;
        // Without SA_RESTART, so that a read waiting for a key returns.
        if ((i == hang_up_index || i == terminate_index) && hang_up == HangUp::ends_input)
            install(i, signals[i], on_input_cut, 0);
        else if (i < ending_count)
            install(i, signals[i], on_ending_signal, SA_RESETHAND | SA_NODEFER);
        else if (i == stop_index)
            install(i, signals[i], on_stop, SA_RESTART);
        else
            install(i, signals[i], on_continue, SA_RESTART);
    }
}

void remove_handlers()
{
    for (Installed& entry : installed) {
        if (entry.replaced)
            sigaction(entry.signal, &entry.previous, nullptr);
        entry.replaced = false;
    }
}

void restore_at_exit()
{
    if (slot.active)
        set_mode(slot.found);
}

// For one key read, from the found mode.
termios key_mode_of(const termios& found)
{
    termios mode = found;
    // no flow control (Ctrl+S, Ctrl+Q are keys), no CR/NL translation (Enter
    // reads 13), no break-to-signal, all eight bits
    mode.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK | INPCK);
    // no line buffering or echo; Ctrl+C, Ctrl+Z, Ctrl+\ and Ctrl+V are keys
    mode.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// For one line read, from the found mode.
// Key mode, and the output as sent: a far side's bytes reach the screen unchanged.
termios raw_mode_of(const termios& found)
{
    termios mode = key_mode_of(found);
    mode.c_oflag &= ~OPOST;
    return mode;
}

termios line_mode_of(const termios& found)
{
    termios mode = found;
    mode.c_lflag |= ICANON | ECHO;
    // Enter ends the line however the terminal sends it
    mode.c_iflag |= ICRNL;
    mode.c_iflag &= ~(IGNCR | INLCR);
    // Ctrl+Z is input here, as on DOS: it ends the line and the input
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    mode.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    mode.c_cc[VEOL] = '\x1a';
    return mode;
}

void default_if_unset(termios& mode, int index, cc_t value)
{
    if (mode.c_cc[index] == 0)
        mode.c_cc[index] = value;
}

// For a session's prompts, from the found mode.
termios line_editing_of(const termios& found)
{
    termios mode = found;
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    mode.c_iflag |= ICRNL;
    mode.c_iflag &= ~tcflag_t(INLCR | IGNCR);
    mode.c_oflag |= OPOST | ONLCR;
    default_if_unset(mode, VEOF, 4);       // Ctrl+D
    default_if_unset(mode, VERASE, 0x7f);  // Backspace
    default_if_unset(mode, VKILL, 0x15);   // Ctrl+U
    default_if_unset(mode, VINTR, 3);      // Ctrl+C
    return mode;
}

} // namespace

TerminalMode::TerminalMode(int fd, HangUp hang_up)
{
    if (slot.active || tcgetattr(fd, &m_found) == -1)
        return;
    m_is_terminal = true;
    {
        SignalsHeld held{handled_signals};
        slot.fd = fd;
        slot.found = m_found;
        slot.current = m_found;
        slot.current_owned = 0;
        slot.child_running = 0;
        slot.cut_by = 0;
        slot.active = 1;
    }
    static const bool exit_hook = std::atexit(restore_at_exit) == 0;
    (void)exit_hook;
    install_handlers(hang_up);
}

bool TerminalMode::input_cut()
{
    return slot.cut_by != 0;
}

int TerminalMode::cutting_signal()
{
    return slot.cut_by;
}

TerminalMode::~TerminalMode()
{
    if (!m_is_terminal)
        return;
    restore();
    SignalsHeld held{handled_signals};
    remove_handlers();
    slot.active = 0;
}

TerminalMode::Scope::~Scope()
{
    if (m_owner)
        m_owner->restore();
}

TerminalMode::Scope TerminalMode::key_mode()
{
    if (!m_is_terminal)
        return Scope(nullptr);
    apply(key_mode_of(m_found), true);
    return Scope(this);
}

TerminalMode::Scope TerminalMode::line_mode()
{
    if (!m_is_terminal)
        return Scope(nullptr);
    apply(line_mode_of(m_found), true);
    return Scope(this);
}

TerminalMode::Scope TerminalMode::raw_mode()
{
    if (!m_is_terminal)
        return Scope(nullptr);
    apply(raw_mode_of(m_found), true);
    return Scope(this);
}

void TerminalMode::keep_line_editing()
{
    if (m_is_terminal)
        apply(line_editing_of(m_found), false);
}

void TerminalMode::release_for_child()
{
    if (!m_is_terminal)
        return;
    apply(m_found, false);
    slot.child_running = 1;
}

void TerminalMode::reclaim()
{
    if (!m_is_terminal)
        return;
    slot.child_running = 0;
    apply(m_found, false);
}

void TerminalMode::restore()
{
    if (m_is_terminal)
        apply(m_found, false);
}

void TerminalMode::apply(const termios& mode, bool owned)
{
    SignalsHeld held{handled_signals};
    slot.current = mode;
    slot.current_owned = owned;
    set_mode(mode);
}

} // namespace daxi
