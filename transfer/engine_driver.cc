// The driver's poll loop.
#include "engine_driver.hh"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>

#include "failure_text.hh"
#include "line_pace.hh"
#include "poll_set.hh"
#include "stale_input.hh"

namespace daxi::transfer {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t read_block = 64 * 1024;
constexpr milliseconds tick_every{100};
constexpr milliseconds cancel_grace{3000};  // for our cancel to leave on a slow line
constexpr milliseconds signal_grace{600};   // a stop asked by a signal ends within a second
constexpr milliseconds finish_grace{5000};  // the engine's last bytes, once it has finished

class Loop {
public:
    Loop(protocol::Engine& engine, const DriveSetup& setup)
        : m_engine(engine), m_setup(setup), m_line(*setup.line)
    {
        if (setup.pace) {
            m_out_pace.emplace(*setup.pace);
            m_in_pace.emplace(*setup.pace);
        }
    }
    DriveResult run();

private:
    void stop_with_cancel(const std::string& by, milliseconds grace, Clock::time_point now);
    void end_now() { m_over = true; }
    void take_waiting(Clock::time_point now);
    void feed(const unsigned char* bytes, size_t count, Clock::time_point now);
    void write_out(Clock::time_point now);
    void read_in(Clock::time_point now);
    void take_signals(Clock::time_point now);
    void take_keys(Clock::time_point now);
    milliseconds wait_bound(Clock::time_point now);
    void line_gone();

    protocol::Engine& m_engine;
    const DriveSetup& m_setup;
    line::Line& m_line;
    std::optional<LinePace> m_out_pace, m_in_pace;
    DriveResult m_result;
    PollSet m_polls;
    std::array<unsigned char, read_block> m_buffer{};
    bool m_over = false;
    bool m_line_dead = false;
    bool m_want_write = false;
    std::optional<Clock::time_point> m_stop_by;  // a cancel, or the engine's end: the loop ends by then
    Clock::time_point m_last_tick{};
};

void Loop::stop_with_cancel(const std::string& by, milliseconds grace, Clock::time_point now)
{
    if (m_result.cancelled_by.empty())
        m_result.cancelled_by = by;
    if (!m_engine.finished())
        m_engine.cancel(now);
    auto by_then = now + grace;
    if (!m_stop_by || by_then < *m_stop_by)
        m_stop_by = by_then;
}

void Loop::line_gone()
{
    m_line_dead = true;
    m_engine.far_side_gone(Clock::now());
    if (!m_engine.finished())
        m_result.hangup = true;
    m_over = true;
}

void Loop::feed(const unsigned char* bytes, size_t count, Clock::time_point now)
{
    if (m_engine.finished()) {
        m_result.after.append(reinterpret_cast<const char*>(bytes), count);
        return;
    }
    size_t taken = m_engine.feed(protocol::Bytes(bytes, count), now);
    if (taken < count)
        m_result.after.append(reinterpret_cast<const char*>(bytes) + taken, count - taken);
}

// What a receiver already waiting has sent is kept; the cancel an aborted
// run left behind is not.
void Loop::take_waiting(Clock::time_point now)
{
    PollSet polls;
    polls.add(m_line.fd(), POLLIN);
    if (!m_line.input_buffered()
        && (polls.wait(milliseconds(0)) <= 0 || !(polls.got(m_line.fd()) & (POLLIN | POLLHUP | POLLERR))))
        return;
    ssize_t n = m_line.read(reinterpret_cast<char*>(m_buffer.data()), m_buffer.size());
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        line_gone();
        return;
    }
    if (n < 0)
        return;
    std::string kept = without_stale_cancels(std::string_view(reinterpret_cast<char*>(m_buffer.data()), size_t(n)));
    feed(reinterpret_cast<const unsigned char*>(kept.data()), kept.size(), now);
}

void Loop::write_out(Clock::time_point now)
{
    m_want_write = false;
    if (m_line_dead)
        return;
    for (;;) {
        protocol::Bytes out = m_engine.output(now);
        if (out.empty())
            break;
        size_t allowed = out.size();
        if (m_out_pace)
            allowed = std::min(allowed, m_out_pace->allowed(now));
        if (allowed == 0)
            break;
        ssize_t n = m_line.write(reinterpret_cast<const char*>(out.data()), allowed);
        if (n > 0) {
            m_engine.wrote(size_t(n));
            if (m_out_pace)
                m_out_pace->spend(size_t(n));
            if (size_t(n) < allowed) {
                m_want_write = true;
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_want_write = true;
            break;
        }
        line_gone();
        return;
    }
    // What a framed line took and could not send yet goes when it can.
    if (m_line.output_pending() && m_line.write(nullptr, 0) < 0 && errno != EAGAIN && errno != EWOULDBLOCK
        && errno != EINTR)
        line_gone();
}

void Loop::read_in(Clock::time_point now)
{
    if (m_line_dead)
        return;
    short got = m_polls.got(m_line.fd());
    if (!(got & (POLLIN | POLLHUP | POLLERR)) && !m_line.input_buffered())
        return;
    size_t room = m_buffer.size();
    if (m_in_pace)
        room = std::min(room, m_in_pace->allowed(now));
    if (room == 0)
        return;
    ssize_t n = m_line.read(reinterpret_cast<char*>(m_buffer.data()), room);
    if (n > 0) {
        if (m_in_pace)
            m_in_pace->spend(size_t(n));
        feed(m_buffer.data(), size_t(n), now);
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    line_gone();
}

void Loop::take_signals(Clock::time_point now)
{
    if (!m_setup.signals || !m_polls.got(m_setup.signals->fd()))
        return;
    for (int sig : m_setup.signals->take()) {
        if (sig == SIGINT) {
            stop_with_cancel("Ctrl+C", cancel_grace, now);
        } else if (sig == SIGTERM || sig == SIGHUP) {
            m_result.stop_signal = true;
            stop_with_cancel(sig == SIGTERM ? "a request to stop" : "the terminal closing", signal_grace, now);
        }
    }
}

void Loop::take_keys(Clock::time_point now)
{
    TransferKeys* keys = m_setup.keys;
    if (!keys || keys->fd() < 0 || !m_polls.got(keys->fd()))
        return;
    for (TransferKey key : keys->take()) {
        switch (key) {
        case TransferKey::end_cleanly:
            stop_with_cancel("Ctrl+C", cancel_grace, now);
            break;
        case TransferKey::end_at_once:
            if (m_result.cancelled_by.empty())
                m_result.cancelled_by = "Alt+N, at once, without a word to the other end";
            m_result.at_once = true;
            end_now();
            break;
        case TransferKey::cancel_session:
            stop_with_cancel("Alt+B: the session is cancelled at both ends", cancel_grace, now);
            break;
        case TransferKey::skip_file:
            if (m_engine.finished())
                break;
            if (std::string why; !m_engine.skip_file(now, why)) {
                if (m_setup.note)
                    m_setup.note("Alt+F: " + why);
            } else if (m_setup.note) {
                m_setup.note("Alt+F: skipping the current file");
            }
            break;
        }
    }
}

milliseconds Loop::wait_bound(Clock::time_point now)
{
    if (!m_line_dead && m_line.input_buffered() && (!m_in_pace || m_in_pace->allowed(now) > 0))
        return milliseconds(0);
    milliseconds wait = tick_every;
    auto until = [&](Clock::time_point when) {
        auto left = std::chrono::duration_cast<milliseconds>(when - now) + milliseconds(1);
        wait = std::min(wait, std::max(milliseconds(0), left));
    };
    if (auto deadline = m_engine.deadline())
        until(*deadline);
    if (m_stop_by)
        until(*m_stop_by);
    if (m_out_pace && !m_engine.finished())
        wait = std::min(wait, std::max(m_out_pace->wait(now), milliseconds(1)));
    if (m_in_pace)
        wait = std::min(wait, std::max(m_in_pace->wait(now), milliseconds(1)));
    return wait;
}

DriveResult Loop::run()
{
    auto now = Clock::now();
    m_engine.start(now);
    if (!m_setup.waiting.empty())
        feed(reinterpret_cast<const unsigned char*>(m_setup.waiting.data()), m_setup.waiting.size(), now);
    if (m_setup.take_waiting && m_setup.line_is_device)
        take_waiting(now);
    m_last_tick = now;
    while (!m_over) {
        now = Clock::now();
        if (auto deadline = m_engine.deadline(); deadline && *deadline <= now && !m_engine.finished())
            m_engine.tick(now);
        write_out(now);
        if (m_engine.finished()) {
            if (!m_stop_by)
                m_stop_by = now + finish_grace;
            // Its last bytes have gone: nothing more to do.
            if (m_line_dead || (m_engine.output(now).empty() && !m_line.output_pending()))
                break;
        }
        if (m_stop_by && now >= *m_stop_by)
            break;
        if (m_setup.tick && now - m_last_tick >= tick_every) {
            m_setup.tick();
            m_last_tick = now;
        }
        m_polls.clear();
        if (m_setup.signals)
            m_polls.add(m_setup.signals->fd(), POLLIN);
        if (m_setup.keys && m_setup.keys->fd() >= 0)
            m_polls.add(m_setup.keys->fd(), POLLIN);
        if (!m_line_dead) {
            bool readable = !m_engine.finished() && (!m_in_pace || m_in_pace->allowed(now) > 0);
            bool writable = m_want_write || m_line.output_pending();
            m_polls.add(m_line.fd(), short((readable ? POLLIN : 0) | (writable ? POLLOUT : 0)));
        }
        if (m_polls.wait(wait_bound(now)) < 0) {
            if (errno != EINTR) {
                m_result.failure = failure_text("poll");
                break;
            }
            continue;
        }
        now = Clock::now();
        take_signals(now);
        take_keys(now);
        if (!m_engine.finished())
            read_in(now);
    }
    if (m_setup.tick)
        m_setup.tick();
    return m_result;
}

} // namespace

DriveResult drive_engine(protocol::Engine& engine, const DriveSetup& setup)
{
    Loop loop(engine, setup);
    return loop.run();
}

} // namespace daxi::transfer
