// The wait sleeps in pselect with the signals that matter let through only
// there, so that none can slip in between a check and the sleep.
#include "child_wait.hh"

#include "signal_actions.hh"
#include "signals_held.hh"
#include "terminal_mode.hh"

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <algorithm>
#include <sys/select.h>
#include <sys/wait.h>

namespace daxi {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<int, 3> woken_by{SIGCHLD, SIGTERM, SIGHUP};

void on_child(int)
{
}

bool reaped(pid_t child, int& status)
{
    for (;;) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child)
            return true;
        if (got == -1 && errno == EINTR)
            continue;
        // Not ours to wait for (or already gone): nothing left to wait on.
        return got == -1;
    }
}

void sleep_until_signal(const sigset_t& awake_mask, std::optional<Clock::time_point> until)
{
    timespec wait{};
    if (until) {
        const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        wait.tv_sec = seconds.count();
        wait.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
    }
    pselect(0, nullptr, nullptr, nullptr, until ? &wait : nullptr, &awake_mask);
}

} // namespace

int wait_for_child(pid_t child, bool cut_before_start, std::chrono::milliseconds stop_bound)
{
    // The child's end interrupts the sleep; the program's own action comes back after.
    SignalActions caught({SIGCHLD}, on_child);
    SignalsHeld held{woken_by};
    sigset_t awake_mask = held.previous_mask();
    for (int signal : woken_by)
        sigdelset(&awake_mask, signal);

    bool asked = false;
    bool killed = false;
    std::optional<Clock::time_point> kill_at;
    for (;;) {
        int status = 0;
        if (reaped(child, status))
            return status;
        if (!asked && !cut_before_start && TerminalMode::input_cut()) {
            kill(child, TerminalMode::cutting_signal());
            asked = true;
            kill_at = Clock::now() + stop_bound;
        }
        if (kill_at && !killed && Clock::now() >= *kill_at) {
            kill(child, SIGKILL);
            killed = true;
            kill_at.reset();
        }
        sleep_until_signal(awake_mask, kill_at);
    }
}

} // namespace daxi
