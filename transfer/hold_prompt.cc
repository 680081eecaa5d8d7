// The countdown is redrawn in place once a second, on the line after the
// summary, and wiped at the end.
#include "hold_prompt.hh"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "decimal_number.hh"
#include "fd_io.hh"
#include "key_reader.hh"
#include "key_table.hh"
#include "signal_pipe.hh"
#include "terminal_mode.hh"

namespace daxi::transfer {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int longest_hold = 3600;

void show(int fd, const std::string& text)
{
    daxi::write_all(fd, "\r\x1b[K" + text);
}

} // namespace

int hold_seconds(const std::optional<std::string>& setting)
{
    // No more than four digits: a longer setting is a mistake, even 00060.
    if (!setting || setting->size() > 4)
        return default_hold_seconds;
    const auto value = decimal_number(*setting, longest_hold);
    return value ? static_cast<int>(*value) : default_hold_seconds;
}

void hold_for_key(int in_fd, int out_fd, int seconds)
{
    if (seconds <= 0 || !::isatty(in_fd) || !::isatty(out_fd))
        return;
    TerminalMode mode(in_fd);
    if (!mode.is_terminal())
        return;
    SignalPipe signals;  // after the mode, so that its handlers are the ones in force
    auto keys_only = mode.key_mode();
    // What was typed during the transfer is not the answer.
    ::tcflush(in_fd, TCIFLUSH);
    KeyReader keys(in_fd, mode, builtin_key_sequences());

    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (int left = seconds; left > 0;) {
        show(out_fd, "Press a key to return (" + std::to_string(left) + " s)");
        auto next = deadline - std::chrono::seconds(left - 1);
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        pollfd fds[2] = {{in_fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
        int ready = ::poll(fds, signals.valid() ? 2 : 1, int(std::max<long long>(0, wait)) + 1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0 && signals.valid() && fds[1].revents) {
            auto caught = signals.take();
            if (std::any_of(caught.begin(), caught.end(), [](int sig) { return sig != SIGCHLD; }))
                break;
        }
        if (ready > 0 && fds[0].revents) {
            // An extended key reads as 0 and then its scan code: both are taken.
            if (keys.read_key() == 0)
                keys.read_key();
            break;
        }
        if (Clock::now() >= next)
            --left;
    }
    show(out_fd, "");
}

} // namespace daxi::transfer
