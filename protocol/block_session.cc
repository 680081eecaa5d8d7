#include "block_session.hh"

#include <algorithm>

#include "block_frame.hh"

namespace daxi::protocol::block {

std::optional<Time> Session::deadline() const
{
    if (finished())
        return std::nullopt;
    Time idle = m_last_progress + m_bounds.idle;
    if (m_timer && *m_timer < idle)
        return m_timer;
    return idle;
}

void Session::cancel(Time)
{
    if (finished())
        return;
    end_file(FileResult::Kind::failed, "cancelled");
    send_cancel();
    finish(Outcome::Kind::cancelled_here, "cancelled");
}

void Session::send_cancel() { append_cancel(m_out); }

bool Session::timer_due(Time now)
{
    if (finished())
        return false;
    if (now - m_last_progress >= m_bounds.idle) {
        abort("no progress for " + seconds(m_bounds.idle));
        return false;
    }
    if (!m_timer || now < *m_timer)
        return false;
    m_timer.reset();
    return true;
}

bool Session::take_can(unsigned char byte)
{
    if (byte != can) {
        m_cans = 0;
        return false;
    }
    if (++m_cans >= 2)
        far_cancelled();
    return true;
}

void Session::far_cancelled()
{
    end_file(FileResult::Kind::failed, "cancelled by the " + std::string(m_far));
    finish(Outcome::Kind::cancelled_by_far, "the " + std::string(m_far) + " cancelled");
}

void Session::abort(std::string reason)
{
    end_file(FileResult::Kind::failed, reason);
    send_cancel();
    finish(Outcome::Kind::failed, std::move(reason));
}

void Session::finish(Outcome::Kind kind, std::string reason)
{
    if (finished())
        return;
    m_outcome.kind = kind;
    m_outcome.reason = std::move(reason);
    m_timer.reset();
}

void Session::count_written(std::size_t count)
{
    count = std::min(count, m_out.size() - m_out_at);
    m_out_at += count;
    m_counters.line_bytes_out += count;
}

std::string Session::seconds(std::chrono::milliseconds span)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(span).count()) + " s";
}

} // namespace daxi::protocol::block
