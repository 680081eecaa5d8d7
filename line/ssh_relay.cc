// The thread waits on the connection's socket, the socketpair and a stop
// pipe. libssh reads the socket into buffers of its own, so before every wait
// the channel is read until it has nothing: a wait then cannot sleep on bytes
// libssh already holds. The far side's end (the channel's EOF or close, the
// connection's loss) closes the socketpair once what came before it is
// delivered, which the line reads as a hang-up.
#include "ssh_relay.hh"

#include <libssh/libssh.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <system_error>

#include "window_size.hh"

namespace daxi::line {

namespace {

using Clock = std::chrono::steady_clock;

// Enough to keep a fast connection busy; the channel window bounds what
// the far side may send beyond it.
constexpr size_t buffer_limit = 256 * 1024;
// One channel packet's worth at a time; libssh splits larger writes.
constexpr size_t write_chunk = 32 * 1024;
constexpr auto finish_bound = std::chrono::seconds(2);
// How often the terminal's size is looked at: SIGWINCH is the program's
// thread's, not this one's.
constexpr auto window_look = std::chrono::milliseconds(250);

size_t pending(const std::string& buffer, size_t start)
{
    return buffer.size() - start;
}

void compact(std::string& buffer, size_t& start)
{
    if (start == buffer.size()) {
        buffer.clear();
        start = 0;
    } else if (start > buffer_limit) {
        buffer.erase(0, start);
        start = 0;
    }
}

} // namespace

SshRelay::SshRelay(std::unique_ptr<SshSession> session, Descriptor far_end)
    : m_session(std::move(session)), m_far_end(std::move(far_end))
{
    m_connection_fd = m_session->fd();
    m_window = m_session->terminal_window();
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make the relay's stop pipe");
    m_stop_read.reset(stop[0]);
    m_stop_write.reset(stop[1]);
    // Signals are for the program's own thread.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    struct PutBack {
        sigset_t& mask;
        ~PutBack() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } put_back {before};
    m_thread = std::thread([this] { run(); });
}

SshRelay::~SshRelay()
{
    char stop = 's';
    if (::write(m_stop_write.get(), &stop, 1) < 0) {
        // The pipe is ours and empty: it cannot be full.
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SshRelay::run()
{
    while (!m_stopping) {
        while (move()) {
        }
        if (m_far_ended && pending(m_to_line, m_to_line_start) == 0) {
            // Everything before the end is delivered: now the line hangs up.
            m_far_end.reset();
            m_holding = false;
            break;
        }
        if (m_line_ended)
            break;
        if (!wait())
            break;
        follow_window();
    }
    finish();
}

bool SshRelay::move()
{
    ssh_session session = m_session->session();
    ssh_channel channel = m_session->channel();
    bool moved = false;
    char scratch[64 * 1024];

    // The far side's bytes, from libssh's buffers and the socket.
    while (!m_far_ended && pending(m_to_line, m_to_line_start) < buffer_limit) {
        int got = ssh_channel_read_nonblocking(channel, scratch, sizeof scratch, 0);
        if (got == 0)  // a pseudo-terminal merges the far side's error output, but a server may not
            got = ssh_channel_read_nonblocking(channel, scratch, sizeof scratch, 1);
        if (got > 0) {
            m_to_line.append(scratch, size_t(got));
            moved = true;
            continue;
        }
        if (got == SSH_EOF || got == SSH_ERROR || ssh_channel_is_closed(channel))
            m_far_ended = true;
        break;
    }
    // ... to the line.
    while (m_far_end.valid() && pending(m_to_line, m_to_line_start) > 0) {
        ssize_t put = ::send(m_far_end.get(), m_to_line.data() + m_to_line_start, pending(m_to_line, m_to_line_start),
                             MSG_DONTWAIT | MSG_NOSIGNAL);
        if (put > 0) {
            m_to_line_start += size_t(put);
            moved = true;
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN) {
            // Nobody reads the line any more: its bytes are for nobody.
            m_line_ended = true;
            m_to_line_start = m_to_line.size();
        }
        break;
    }
    compact(m_to_line, m_to_line_start);

    // The line's bytes...
    while (!m_line_ended && pending(m_to_far, m_to_far_start) < buffer_limit) {
        m_holding = true;
        ssize_t got = ::recv(m_far_end.get(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0) {
            m_to_far.append(scratch, size_t(got));
            moved = true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0 || (got < 0 && errno != EAGAIN))
            m_line_ended = true;
        break;
    }
    // ... to the channel, as far as its window and the socket take them.
    if (m_far_ended) {
        m_to_far.clear();
        m_to_far_start = 0;
    }
    while (pending(m_to_far, m_to_far_start) > 0 && !(ssh_get_poll_flags(session) & SSH_WRITE_PENDING)
           && ssh_channel_window_size(channel) > 0) {
        size_t size = std::min(pending(m_to_far, m_to_far_start), write_chunk);
        int put = ssh_channel_write(channel, m_to_far.data() + m_to_far_start, uint32_t(size));
        if (put > 0) {
            m_to_far_start += size_t(put);
            moved = true;
            continue;
        }
        if (put == SSH_ERROR) {
            m_far_ended = true;
            m_to_far.clear();
            m_to_far_start = 0;
        }
        break;
    }
    compact(m_to_far, m_to_far_start);
    if (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) {
        if (ssh_blocking_flush(session, 0) == SSH_ERROR)
            m_far_ended = true;
    }
    if (pending(m_to_far, m_to_far_start) == 0 && !(ssh_get_poll_flags(session) & SSH_WRITE_PENDING))
        m_holding = false;
    // Writing and flushing read the socket too: what they took for the
    // channel is in libssh's buffer, where no wait would see it.
    if (!m_far_ended && pending(m_to_line, m_to_line_start) < buffer_limit
        && (ssh_channel_poll(channel, 0) != 0 || ssh_channel_poll(channel, 1) > 0))
        moved = true;
    return moved;
}

bool SshRelay::wait()
{
    ssh_session session = m_session->session();
    bool to_far_room = pending(m_to_far, m_to_far_start) < buffer_limit;
    short connection = short(POLLIN | ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) ? POLLOUT : 0));
    short line = short((!m_line_ended && to_far_room ? POLLIN : 0)
                       | (pending(m_to_line, m_to_line_start) > 0 ? POLLOUT : 0));
    pollfd fds[3] = {{m_connection_fd, connection, 0},
                     {line ? m_far_end.get() : -1, line, 0},
                     {m_stop_read.get(), POLLIN, 0}};
    if (m_far_ended)
        fds[0].fd = -1;
    int ready = ::poll(fds, 3, m_session->terminal_fd() >= 0 ? int(window_look.count()) : -1);
    if (ready < 0 && errno != EINTR)
        return false;
    if (ready > 0 && (fds[2].revents & POLLIN))
        m_stopping = true;
    return true;
}

// A resized terminal resizes the far pseudo-terminal, as ssh does; looked
// at no more often than window_look, however busy the line.
void SshRelay::follow_window()
{
    if (m_session->terminal_fd() < 0 || m_far_ended || Clock::now() < m_next_window_look)
        return;
    m_next_window_look = Clock::now() + window_look;
    const auto now = window_size(m_session->terminal_fd());
    if (!now || (now->columns == m_window.columns && now->rows == m_window.rows))
        return;
    m_window = *now;
    ssh_channel_change_pty_size(m_session->channel(), now->columns, now->rows);
}

// What the line wrote before it closed goes out, within a bound.
void SshRelay::finish()
{
    ssh_session session = m_session->session();
    ssh_channel channel = m_session->channel();
    auto deadline = Clock::now() + finish_bound;
    while (!m_far_ended && Clock::now() < deadline) {
        move();
        bool written = pending(m_to_far, m_to_far_start) == 0 && !(ssh_get_poll_flags(session) & SSH_WRITE_PENDING);
        if (written && (m_line_ended || !m_far_end.valid()))
            break;
        if (written) {
            // Stopped by the line's owner: done once the socketpair is empty.
            char next = 0;
            if (::recv(m_far_end.get(), &next, 1, MSG_DONTWAIT | MSG_PEEK) <= 0)
                break;
        }
        pollfd ready {m_connection_fd, short(POLLIN | POLLOUT), 0};
        ::poll(&ready, 1, 5);
    }
    if (!m_far_ended)
        ssh_channel_send_eof(channel);
    m_holding = false;
}

} // namespace daxi::line
