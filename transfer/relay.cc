// The relay's poll loop.
#include "relay.hh"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "stale_input.hh"
#include "zmodem_codes.hh"

namespace daxi::transfer {

namespace {

using std::chrono::milliseconds;

constexpr size_t read_block = 64 * 1024;
constexpr size_t buffer_limit = 256 * 1024;  // stop reading a side while this much waits
constexpr milliseconds tick_every{100};
constexpr milliseconds messages_every{40};   // lrzsz's stderr is read this often
constexpr milliseconds stop_grace{3000};     // for our cancel to leave on a slow line
constexpr milliseconds remote_grace{3000};   // for the loopback's remote to end after ours

} // namespace

Relay::Relay(RelayEndpoints endpoints, SignalPipe& signals, milliseconds idle_limit, RelayHooks hooks)
    : m_ends(endpoints), m_signals(signals), m_idle_limit(idle_limit), m_hooks(std::move(hooks))
{
}

// What a device holds before our lrzsz has said anything.
void Relay::take_waiting()
{
    PollSet polls;
    polls.add(m_ends.line->fd(), POLLIN);
    if (polls.wait(milliseconds(0)) <= 0 || !(polls.got(m_ends.line->fd()) & (POLLIN | POLLHUP | POLLERR)))
        return;
    ssize_t n = m_ends.line->read(m_in.data.data(), read_block);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        m_in.source_ended = true;
        stop(RelayEnd::hangup, "");
        return;
    }
    if (n < 0)
        return;
    std::string kept = without_stale_cancels(std::string_view(m_in.data.data(), size_t(n)));
    std::copy(kept.begin(), kept.end(), m_in.data.begin());
    m_in.end = kept.size();
    m_counts.from_line += kept.size();
    if (m_hooks.from_line && !kept.empty())
        m_hooks.from_line(kept);
}

void Relay::stop(RelayEnd end, std::string detail, bool tell_far_side)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_result = {end, std::move(detail), !tell_far_side};
    m_stop_deadline = Clock::now() + stop_grace;
    if (end == RelayEnd::hangup)
        m_line_dead = true;
    // Asked to stop by a signal, lrzsz leaves through exit(), which writes
    // its stdio buffer again when the signal came while that buffer was
    // being written: the file then repeats its last 32 KiB, and a resume
    // builds on it. Killed, it leaves the file as far as it was written.
    // What it still had to send, and the cancel it would have sent, give
    // way to our own cancel.
    m_ends.local->kill();
    if (m_ends.remote)
        m_ends.remote->kill();
    m_out.clear();
    m_out.source_ended = true;
    m_in.clear();
    m_in.source_ended = true;
    if (m_ends.line_is_device && !m_line_dead && tell_far_side) {
        std::copy(zmodem::cancel_sequence.begin(), zmodem::cancel_sequence.end(), m_out.data.begin());
        m_out.end = zmodem::cancel_sequence.size();
    }
}

bool Relay::children_ended()
{
    bool local = m_ends.local->poll_exit();
    bool remote = !m_ends.remote || m_ends.remote->poll_exit();
    return local && remote;
}

void Relay::read_messages(LrzszProcess* process, const std::function<void(std::string_view)>& hook)
{
    char bytes[4096];
    for (;;) {
        ssize_t n = ::read(process->messages_fd(), bytes, sizeof bytes);
        if (n > 0) {
            if (hook)
                hook(std::string_view(bytes, size_t(n)));
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            process->close_messages();
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

// Reads one block into direction; false when the source has ended.
template <class Read>
bool Relay::pump_read(Read read, Direction& direction, bool from_local)
{
    static_assert(buffer_limit + read_block <= Direction::capacity);
    if (direction.start == direction.end) {
        direction.clear();
    } else if (direction.end + read_block > Direction::capacity) {
        std::memmove(direction.data.data(), direction.data.data() + direction.start, direction.end - direction.start);
        direction.end -= direction.start;
        direction.start = 0;
    }
    size_t old_end = direction.end;
    size_t room = std::min(read_block, Direction::capacity - old_end);
    if (room == 0)
        return true;  // full; the other side takes some first
    ssize_t n = read(direction.data.data() + old_end, room);
    if (n > 0) {
        direction.end += size_t(n);
        std::string_view got(direction.data.data() + old_end, size_t(n));
        if (from_local) {
            m_counts.to_line += got.size();
            if (m_hooks.to_line)
                m_hooks.to_line(got);
            // Our lrzsz's retries and requests tell nothing of the far side;
            // file data it sends for the first time is progress once the
            // line takes it.
            unsigned long long sent = m_hooks.sent_data ? m_hooks.sent_data() : 0;
            if (sent > m_sent_data) {
                m_sent_data = sent;
                m_new_data_until = m_counts.to_line;
            }
            if (m_hooks.stand_in)
                give_local(m_hooks.stand_in());
        } else {
            m_counts.from_line += got.size();
            if (m_hooks.from_line)
                m_hooks.from_line(got);
            m_last_traffic = Clock::now();
        }
        return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    direction.source_ended = true;
    return false;
}

// Writes what is pending; false when the destination is gone.
template <class Write>
bool Relay::pump_write(Write write, Direction& direction)
{
    while (direction.pending()) {
        ssize_t n = write(direction.data.data() + direction.start, direction.end - direction.start);
        if (n > 0) {
            direction.start += size_t(n);
            direction.written += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        direction.clear();
        return false;
    }
    return true;
}

void Relay::give_local(std::string_view bytes)
{
    if (bytes.empty() || m_in.source_ended)
        return;
    if (m_in.end + bytes.size() > Direction::capacity) {
        std::memmove(m_in.data.data(), m_in.data.data() + m_in.start, m_in.end - m_in.start);
        m_in.end -= m_in.start;
        m_in.start = 0;
    }
    size_t size = std::min(bytes.size(), Direction::capacity - m_in.end);
    std::copy_n(bytes.begin(), size, m_in.data.begin() + long(m_in.end));
    m_in.end += size;
}

void Relay::reap_children()
{
    if (m_reap_due || m_out.source_ended || m_stopping) {
        m_ends.local->poll_exit();
        if (m_ends.remote)
            m_ends.remote->poll_exit();
        m_reap_due = false;
    }
    if (m_ends.local->ended() && !m_local_ended_at)
        m_local_ended_at = Clock::now();
}

// Moves the ending on: a stop past its grace is forced, a finished transfer
// waits for the loopback's remote, an idle one is stopped. True when the
// loop is over.
bool Relay::ending_settled(Clock::time_point now)
{
    LrzszProcess& local = *m_ends.local;
    bool out_done = (m_out.source_ended || local.line_fd() < 0) && !m_out.pending();
    if (m_stopping) {
        if (children_ended() && (out_done || m_line_dead))
            return true;
        if (now >= m_stop_deadline) {
            local.kill();
            if (m_ends.remote)
                m_ends.remote->kill();
            if (children_ended())
                return true;
        }
    } else if (local.ended() && out_done) {
        if (!m_ends.remote || m_ends.remote->ended())
            return true;
        if (now - *m_local_ended_at > remote_grace) {
            m_ends.remote->terminate();
            m_stop_deadline = now + stop_grace;
            m_stopping = true;  // result stays "finished": ours has ended by itself
        }
    } else if (now - m_last_traffic > m_idle_limit) {
        stop(RelayEnd::idle, "");
    }
    return false;
}

// Tells each side when the other has nothing more for it.
void Relay::shut_finished_directions()
{
    if (!m_line_shut && !m_ends.line_is_device && m_out.source_ended && !m_out.pending()) {
        ::shutdown(m_ends.line->fd(), SHUT_WR);
        m_line_shut = true;
    }
    int local_fd = m_ends.local->line_fd();
    if (!m_local_shut && m_in.source_ended && !m_in.pending() && local_fd >= 0) {
        ::shutdown(local_fd, SHUT_WR);
        m_local_shut = true;
    }
}

// Fills the poll set for this turn; true when lrzsz's messages are read in it.
bool Relay::register_interest(Clock::time_point now)
{
    m_polls.clear();
    m_polls.add(m_signals.fd(), POLLIN);
    bool out_room = m_out.end - m_out.start < buffer_limit;
    bool in_room = m_in.end - m_in.start < buffer_limit;
    m_polls.add(m_ends.local->line_fd(),
                short((!m_out.source_ended && out_room ? POLLIN : 0) | (m_in.pending() ? POLLOUT : 0)));
    if (!m_line_dead) {
        bool line_output = m_out.pending() || m_ends.line->output_pending();
        m_polls.add(m_ends.line->fd(),
                    short((!m_in.source_ended && in_room ? POLLIN : 0) | (line_output ? POLLOUT : 0)));
    }
    if (m_ends.keys && !m_stopping)
        m_polls.add(m_ends.keys->fd(), POLLIN);
    bool messages_due = now - m_messages_read >= messages_every || m_out.source_ended || m_stopping;
    if (messages_due) {
        m_polls.add(m_ends.local->messages_fd(), POLLIN);
        if (m_ends.remote)
            m_polls.add(m_ends.remote->messages_fd(), POLLIN);
    }
    return messages_due;
}

milliseconds Relay::wait_bound(Clock::time_point now, bool messages_due) const
{
    // Bytes the line holds already are served without waiting.
    if (!m_line_dead && !m_in.source_ended && m_ends.line->input_buffered() && m_in.end - m_in.start < buffer_limit)
        return milliseconds(0);
    auto wait = messages_due ? tick_every : messages_every;
    if (!m_stopping) {
        auto idle_left = std::chrono::duration_cast<milliseconds>(m_idle_limit - (now - m_last_traffic));
        wait = std::max(milliseconds(1), std::min(wait, idle_left + milliseconds(1)));
    }
    return wait;
}

void Relay::take_signals()
{
    if (!m_polls.got(m_signals.fd()))
        return;
    for (int sig : m_signals.take()) {
        if (sig == SIGINT)
            stop(RelayEnd::interrupted, "Ctrl+C");
        else if (sig == SIGTERM || sig == SIGHUP) {
            stop(RelayEnd::interrupted, sig == SIGTERM ? "a request to stop" : "the terminal closing");
            m_result.stop_signal = true;
        }
        else if (sig == SIGCHLD)
            m_reap_due = true;
    }
}

void Relay::take_keys()
{
    if (!m_ends.keys || m_ends.keys->fd() < 0 || !m_polls.got(m_ends.keys->fd()))
        return;
    for (TransferKey key : m_ends.keys->take()) {
        switch (key) {
        case TransferKey::end_cleanly:
            stop(RelayEnd::interrupted, "Ctrl+C");
            break;
        case TransferKey::end_at_once:
            stop(RelayEnd::interrupted, "Alt+N, at once, without a word to the other end", false);
            break;
        case TransferKey::cancel_session:
            stop(RelayEnd::interrupted, "Alt+B: the session is cancelled at both ends");
            break;
        case TransferKey::skip_file:
            // Told to skip midway, lrzsz goes on to the next file where the
            // other end still writes the last: the two files would mix.
            if (!m_skip_noted && m_hooks.note)
                m_hooks.note("Alt+F: lrzsz cannot skip a file midway; the transfer goes on (Alt+B cancels it)");
            m_skip_noted = true;
            break;
        }
    }
}

void Relay::serve_messages(bool messages_due)
{
    if (!messages_due)
        return;
    if (m_polls.got(m_ends.local->messages_fd()))
        read_messages(m_ends.local, m_hooks.local_messages);
    if (m_ends.remote && m_polls.got(m_ends.remote->messages_fd()))
        read_messages(m_ends.remote, m_hooks.remote_messages);
    m_messages_read = Clock::now();
}

void Relay::serve_local()
{
    int fd = m_ends.local->line_fd();
    if (fd < 0)
        return;
    auto read = [fd](char* data, size_t size) { return ::read(fd, data, size); };
    auto write = [fd](const char* data, size_t size) { return ::write(fd, data, size); };
    if ((m_polls.got(fd) & (POLLIN | POLLHUP | POLLERR)) && !m_out.source_ended)
        pump_read(read, m_out, true);
    if (m_in.pending() && !pump_write(write, m_in))
        m_in.source_ended = true;  // our lrzsz is gone; what comes now is for nobody
}

void Relay::serve_line()
{
    if (m_line_dead)
        return;
    line::Line& line = *m_ends.line;
    auto read = [&line](char* data, size_t size) { return line.read(data, size); };
    auto write = [&line](const char* data, size_t size) { return line.write(data, size); };
    short revents = m_polls.got(line.fd());
    if (line.input_buffered() && m_in.end - m_in.start < buffer_limit)
        revents |= POLLIN;
    if (revents & POLLIN) {
        if (!pump_read(read, m_in, false) && m_ends.line_is_device)
            stop(RelayEnd::hangup, "");
    } else if ((revents & (POLLHUP | POLLERR)) && m_ends.line_is_device) {
        stop(RelayEnd::hangup, "");
    } else if (revents & (POLLHUP | POLLERR)) {
        pump_read(read, m_in, false);
    }
    unsigned long long taken_before = m_out.written;
    if (!m_line_dead && m_out.pending() && !pump_write(write, m_out)) {
        if (m_ends.line_is_device)
            stop(RelayEnd::hangup, "");
    }
    // What a framed line took and could not send yet goes when it can.
    if (!m_line_dead && !m_out.pending() && line.output_pending() && line.write(nullptr, 0) < 0 && errno != EAGAIN
        && m_ends.line_is_device)
        stop(RelayEnd::hangup, "");
    if (m_out.written > taken_before && taken_before < m_new_data_until)
        m_last_traffic = Clock::now();
}

// What the children still had to say.
void Relay::collect_last_messages()
{
    LrzszProcess& local = *m_ends.local;
    auto deadline = Clock::now() + milliseconds(500);
    while (Clock::now() < deadline) {
        PollSet polls;
        polls.add(local.messages_fd(), POLLIN);
        if (m_ends.remote)
            polls.add(m_ends.remote->messages_fd(), POLLIN);
        if (polls.empty())
            break;
        if (polls.wait(milliseconds(50)) < 0 && errno != EINTR)
            break;
        if (local.messages_fd() >= 0)
            read_messages(&local, m_hooks.local_messages);
        if (m_ends.remote && m_ends.remote->messages_fd() >= 0)
            read_messages(m_ends.remote, m_hooks.remote_messages);
    }
}

RelayResult Relay::run()
{
    m_last_traffic = Clock::now();
    m_last_tick = Clock::now();
    if (m_ends.line_is_device)
        take_waiting();
    for (;;) {
        auto now = Clock::now();
        reap_children();
        if (ending_settled(now))
            break;
        if (m_hooks.tick && now - m_last_tick >= tick_every) {
            m_hooks.tick(m_counts);
            m_last_tick = now;
        }
        shut_finished_directions();
        bool messages_due = register_interest(now);
        if (m_polls.wait(wait_bound(now, messages_due)) < 0) {
            if (errno != EINTR)
                stop(RelayEnd::failed, std::string("poll: ") + std::strerror(errno));
            continue;
        }
        take_signals();
        take_keys();
        serve_messages(messages_due);
        serve_local();
        serve_line();
    }
    collect_last_messages();
    if (m_hooks.tick)
        m_hooks.tick(m_counts);
    return m_result;
}

} // namespace daxi::transfer
