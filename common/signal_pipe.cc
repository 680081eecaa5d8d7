// The self-pipe. The write end has to be reachable from the handler, so it
// is the one process-wide variable here; only one SignalPipe exists at a time.
#include "signal_pipe.hh"

#include "failure_text.hh"
#include "signal_actions.hh"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace daxi {

namespace {

volatile sig_atomic_t signal_write_fd = -1;
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE};

void on_signal(int sig)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(sig);
    if (signal_write_fd >= 0)
        [[maybe_unused]] auto n = ::write(signal_write_fd, &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe()
{
    static_assert(std::size(caught) == caught_count);
    int fds[2];
    if (!make_pipe(fds)) {
        m_problem = failure_text("cannot make a pipe for signals");
        return;
    }
    Descriptor read_end(fds[0]), write_end(fds[1]);
    if (!set_nonblocking(fds[0], true) || !set_nonblocking(fds[1], true)) {
        m_problem = failure_text("cannot set up the pipe for signals");
        return;
    }
    // One made while another lives (a transfer under `t`) stands in for it
    // until it goes.
    m_previous_fd = signal_write_fd;
    signal_write_fd = write_end.get();
    for (int sig : caught) {
        if (!set_signal_action(sig, sig == SIGPIPE ? SIG_IGN : on_signal, SA_RESTART, &m_saved[m_installed])) {
            m_problem = failure_text("cannot catch signal " + std::to_string(sig));
            restore();
            return;
        }
        ++m_installed;
    }
    m_read = std::move(read_end);
    m_write = std::move(write_end);
}

void SignalPipe::restore()
{
    // Only what was replaced goes back: a zero-filled action would be
    // SIG_DFL, undoing an ignore the program was started with.
    for (int i = m_installed; i-- > 0;)
        ::sigaction(caught[i], &m_saved[i], nullptr);
    m_installed = 0;
    signal_write_fd = m_previous_fd;
}

SignalPipe::~SignalPipe()
{
    restore();
}

std::vector<int> SignalPipe::take()
{
    std::vector<int> signals;
    unsigned char bytes[64];
    for (;;) {
        ssize_t n = ::read(m_read.get(), bytes, sizeof bytes);
        if (n <= 0)
            break;
        signals.insert(signals.end(), bytes, bytes + n);
    }
    return signals;
}

} // namespace daxi
