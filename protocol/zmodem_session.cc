#include "zmodem_session.hh"

namespace daxi::protocol::zmodem {

std::string seconds_text(std::chrono::milliseconds span)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

void Session::begin(Time now) { m_last_progress = now; }

Bytes Session::output(Time now)
{
    if (m_out_at >= m_out.size()) {
        m_out.clear();
        m_out_at = 0;
        if (!finished())
            refill(now);
    }
    return Bytes(m_out).subspan(m_out_at);
}

void Session::wrote(std::size_t count)
{
    count = std::min(count, m_out.size() - m_out_at);
    m_out_at += count;
    m_counters.line_bytes_out += count;
}

std::optional<Time> Session::deadline() const
{
    if (finished())
        return std::nullopt;
    if (m_finish_by)
        return m_finish_by;
    Time idle_end = m_last_progress + m_bounds.idle;
    if (m_wait_until && *m_wait_until < idle_end)
        return m_wait_until;
    return idle_end;
}

std::size_t Session::read_line(Bytes bytes, Time now)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (finished()) {
            at += m_reader.parse_tail(bytes.subspan(at));
            break;
        }
        if (wants_raw()) {
            std::size_t tail = m_reader.parse_tail(bytes.subspan(at));
            at += tail;
            if (tail > 0)
                continue;
            if (m_reader.seeking() && on_raw(bytes[at], now)) {
                ++at;
                continue;
            }
            if (finished())
                continue;
        }
        if (m_finishing) {
            at += m_reader.parse_tail(bytes.subspan(at));
            if (!m_reader.tail_open())
                finish(*m_finishing);
            break;
        }
        Event event;
        at += m_reader.parse(bytes.subspan(at), event);
        m_counters.flow_stops = m_reader.xoffs();
        if (event.kind == Event::Kind::cancelled) {
            abandon_file("the far side cancelled");
            finish(Outcome::Kind::cancelled_by_far, "the far side cancelled");
        } else if (event.kind != Event::Kind::none) {
            on_event(event, now);
        }
    }
    m_counters.line_bytes_in += at;
    return at;
}

void Session::send_hex(const Header& header) { m_encoder.hex_header(m_out, header); }

void Session::send_binary(const Header& header, bool crc32) { m_encoder.binary_header(m_out, header, crc32); }

void Session::send_raw(std::string_view bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }

void Session::finish(Outcome::Kind kind, std::string reason)
{
    if (finished())
        return;
    m_outcome.kind = kind;
    m_outcome.reason = std::move(reason);
    m_wait_until.reset();
    m_finishing.reset();
    m_finish_by.reset();
}

void Session::finish_after_header(Outcome::Kind kind, Time now)
{
    if (!m_reader.tail_open())
        return finish(kind);
    m_finishing = kind;
    m_finish_by = now + std::chrono::milliseconds(500);
}

bool Session::tick_done(Time now)
{
    if (m_finishing && !finished() && now >= *m_finish_by)
        finish(*m_finishing);
    return finished() || m_finishing || idle_passed(now);
}

void Session::cancel_here()
{
    if (finished())
        return;
    abandon_file("cancelled");
    drop_unwritten();
    m_out.insert(m_out.end(), cancel_cans, can);
    m_out.insert(m_out.end(), cancel_cans, '\b');
    finish(Outcome::Kind::cancelled_here, "cancelled");
}

void Session::progress(Time now)
{
    m_last_progress = now;
    m_errors = 0;
}

bool Session::count_error(const std::string& what)
{
    if (++m_errors <= m_bounds.errors_in_a_row)
        return true;
    abandon_file(what);
    finish(Outcome::Kind::failed, std::to_string(m_errors) + " errors in a row, the last: " + what);
    return false;
}

bool Session::idle_passed(Time now)
{
    if (now < m_last_progress + m_bounds.idle)
        return false;
    std::string reason = "nothing moved on for " + seconds_text(m_bounds.idle);
    abandon_file(reason);
    finish(Outcome::Kind::failed, reason);
    return true;
}

} // namespace daxi::protocol::zmodem
