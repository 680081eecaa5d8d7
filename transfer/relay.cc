// The relay's poll loop.
#include "relay.hh"

#include "stale_input.hh"
#include "zmodem_codes.hh"

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace daxi::transfer {

namespace {

using Clock = std::chrono::steady_clock;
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
    pollfd line{m_ends.line_fd, POLLIN, 0};
    if (::poll(&line, 1, 0) <= 0 || !(line.revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    ssize_t n = ::read(m_ends.line_fd, m_in.data.data(), read_block);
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

void Relay::stop(RelayEnd end, std::string detail)
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_result = {end, std::move(detail)};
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
    if (m_ends.line_is_device && !m_line_dead) {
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
bool Relay::pump_read(int fd, Direction& direction, bool from_local)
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
    ssize_t n = ::read(fd, direction.data.data() + old_end, room);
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

// Writes what is pending; false when the destination is gone.
bool Relay::pump_write(int fd, Direction& direction)
{
    while (direction.pending()) {
        ssize_t n = ::write(fd, direction.data.data() + direction.start, direction.end - direction.start);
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

RelayResult Relay::run()
{
    LrzszProcess& local = *m_ends.local;
    m_last_traffic = Clock::now();
    if (m_ends.line_is_device)
        take_waiting();
    auto last_tick = Clock::now();
    bool local_shut = false;  // we told our lrzsz its input has ended
    bool line_shut = false;   // we told the remote its input has ended
    std::optional<Clock::time_point> local_ended_at;

    for (;;) {
        auto now = Clock::now();
        if (m_reap_due || m_out.source_ended || m_stopping) {
            local.poll_exit();
            if (m_ends.remote)
                m_ends.remote->poll_exit();
            m_reap_due = false;
        }
        bool local_ended = local.ended();
        if (local_ended && !local_ended_at)
            local_ended_at = now;

        bool out_done = (m_out.source_ended || local.line_fd() < 0) && !m_out.pending();
        if (m_stopping) {
            if (children_ended() && (out_done || m_line_dead))
                break;
            if (now >= m_stop_deadline) {
                local.kill();
                if (m_ends.remote)
                    m_ends.remote->kill();
                if (children_ended())
                    break;
            }
        } else if (local_ended && out_done) {
            if (!m_ends.remote || m_ends.remote->ended())
                break;
            if (now - *local_ended_at > remote_grace) {
                m_ends.remote->terminate();
                m_stop_deadline = now + stop_grace;
                m_stopping = true;  // result stays "finished": ours has ended by itself
            }
        } else if (now - m_last_traffic > m_idle_limit) {
            stop(RelayEnd::idle, "");
        }

        if (m_hooks.tick && now - last_tick >= tick_every) {
            m_hooks.tick(m_counts);
            last_tick = now;
        }

        // Tell each side when the other has nothing more for it.
        if (!line_shut && !m_ends.line_is_device && m_out.source_ended && !m_out.pending()) {
            ::shutdown(m_ends.line_fd, SHUT_WR);
            line_shut = true;
        }
        if (!local_shut && m_in.source_ended && !m_in.pending() && local.line_fd() >= 0) {
            ::shutdown(local.line_fd(), SHUT_WR);
            local_shut = true;
        }

        std::vector<pollfd> fds;
        auto add = [&](int fd, short events) -> int {
            if (fd < 0 || events == 0)
                return -1;
            fds.push_back({fd, events, 0});
            return int(fds.size()) - 1;
        };
        int signal_at = add(m_signals.fd(), POLLIN);
        bool out_room = m_out.end - m_out.start < buffer_limit;
        bool in_room = m_in.end - m_in.start < buffer_limit;
        int local_at = add(local.line_fd(), short((!m_out.source_ended && out_room ? POLLIN : 0)
                                                  | (m_in.pending() ? POLLOUT : 0)));
        int line_at = -1;
        if (!m_line_dead)
            line_at = add(m_ends.line_fd, short((!m_in.source_ended && in_room ? POLLIN : 0)
                                                | (m_out.pending() ? POLLOUT : 0)));
        bool messages_due = now - m_messages_read >= messages_every || m_out.source_ended || m_stopping;
        int local_messages_at = messages_due ? add(local.messages_fd(), POLLIN) : -1;
        int remote_messages_at = messages_due && m_ends.remote ? add(m_ends.remote->messages_fd(), POLLIN) : -1;

        auto wait = messages_due ? tick_every : messages_every;
        if (!m_stopping) {
            auto idle_left = std::chrono::duration_cast<milliseconds>(m_idle_limit - (now - m_last_traffic));
            wait = std::max(milliseconds(1), std::min(wait, idle_left + milliseconds(1)));
        }
        int ready = ::poll(fds.data(), nfds_t(fds.size()), int(wait.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            stop(RelayEnd::failed, std::string("poll: ") + std::strerror(errno));
            continue;
        }

        if (signal_at >= 0 && fds[size_t(signal_at)].revents) {
            for (int sig : m_signals.take()) {
                if (sig == SIGINT)
                    stop(RelayEnd::interrupted, "Ctrl+C");
                else if (sig == SIGTERM || sig == SIGHUP)
                    stop(RelayEnd::interrupted, sig == SIGTERM ? "a request to stop" : "the terminal closing");
                else if (sig == SIGCHLD)
                    m_reap_due = true;
            }
        }
        if (local_messages_at >= 0 && fds[size_t(local_messages_at)].revents)
            read_messages(&local, m_hooks.local_messages);
        if (remote_messages_at >= 0 && fds[size_t(remote_messages_at)].revents)
            read_messages(m_ends.remote, m_hooks.remote_messages);
        if (messages_due)
            m_messages_read = Clock::now();

        if (local_at >= 0) {
            short revents = fds[size_t(local_at)].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) && !m_out.source_ended)
                pump_read(local.line_fd(), m_out, true);
            if (m_in.pending() && !pump_write(local.line_fd(), m_in))
                m_in.source_ended = true;  // our lrzsz is gone; what comes now is for nobody
        }
        if (line_at >= 0) {
            short revents = fds[size_t(line_at)].revents;
            if (revents & POLLIN) {
                if (!pump_read(m_ends.line_fd, m_in, false) && m_ends.line_is_device)
                    stop(RelayEnd::hangup, "");
            } else if ((revents & (POLLHUP | POLLERR)) && m_ends.line_is_device) {
                stop(RelayEnd::hangup, "");
            } else if (revents & (POLLHUP | POLLERR)) {
                pump_read(m_ends.line_fd, m_in, false);
            }
            unsigned long long taken_before = m_out.written;
            if (!m_line_dead && m_out.pending() && !pump_write(m_ends.line_fd, m_out)) {
                if (m_ends.line_is_device)
                    stop(RelayEnd::hangup, "");
            }
            if (m_out.written > taken_before && taken_before < m_new_data_until)
                m_last_traffic = Clock::now();
        }
    }

    // What the children still had to say.
    auto deadline = Clock::now() + milliseconds(500);
    while (Clock::now() < deadline) {
        std::vector<pollfd> fds;
        if (local.messages_fd() >= 0)
            fds.push_back({local.messages_fd(), POLLIN, 0});
        if (m_ends.remote && m_ends.remote->messages_fd() >= 0)
            fds.push_back({m_ends.remote->messages_fd(), POLLIN, 0});
        if (fds.empty())
            break;
        if (::poll(fds.data(), nfds_t(fds.size()), 50) < 0 && errno != EINTR)
            break;
        if (local.messages_fd() >= 0)
            read_messages(&local, m_hooks.local_messages);
        if (m_ends.remote && m_ends.remote->messages_fd() >= 0)
            read_messages(m_ends.remote, m_hooks.remote_messages);
    }
    if (m_hooks.tick)
        m_hooks.tick(m_counts);
    return m_result;
}

} // namespace daxi::transfer
