// The self-pipe. The write end has to be reachable from the handler, so it
// is the one process-wide variable here; only one SignalPipe exists at a time.
#include "signal_pipe.hh"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace daxi::transfer {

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
    int fds[2];
    if (!make_pipe(fds) || !set_nonblocking(fds[0], true) || !set_nonblocking(fds[1], true))
        return;
    m_read.reset(fds[0]);
    m_write.reset(fds[1]);
    signal_write_fd = m_write.get();
    for (size_t i = 0; i < std::size(caught); ++i) {
        struct sigaction action {};
        action.sa_handler = caught[i] == SIGPIPE ? SIG_IGN : on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(caught[i], &action, &m_saved[i]);
    }
}

SignalPipe::~SignalPipe()
{
    for (size_t i = 0; i < std::size(caught); ++i)
        ::sigaction(caught[i], &m_saved[i], nullptr);
    signal_write_fd = -1;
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

} // namespace daxi::transfer
