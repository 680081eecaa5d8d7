// What a ZMODEM sender and receiver share: the output buffer, the frame
// reader and encoder, the counters, the outcome, and the bounds on errors
// and on time without progress.
#pragma once

#include <string>
#include <vector>

#include "engine.hh"
#include "zmodem_frames.hh"

namespace daxi::protocol::zmodem {

// How long a side waits for an answer before it asks again.
inline constexpr std::chrono::seconds answer_wait{10};

class Session : public Engine {
public:
    Bytes output(Time now) override;
    void wrote(std::size_t count) override;
    std::optional<Time> deadline() const override;
    bool finished() const override { return m_outcome.kind != Outcome::Kind::running; }
    const Outcome& outcome() const override { return m_outcome; }
    const Counters& counters() const override { return m_counters; }
    Protocol protocol() const override { return Protocol::zmodem; }

protected:
    explicit Session(const Bounds& bounds) : m_bounds(bounds) {}

    // A sender makes file data here when all before it is written.
    virtual void refill(Time now) { (void)now; }
    // The current file, if any, ends as failed with this reason.
    virtual void abandon_file(const std::string& reason) { (void)reason; }

    void begin(Time now);
    // Reads bytes, handing every event to on_event; once finished, takes only
    // what closes the last header.
    std::size_t read_line(Bytes bytes, Time now);
    virtual void on_event(const Event& event, Time now) = 0;
    // While this holds, each byte between frames goes to on_raw first: true
    // when it took the byte, false to leave it to the reader (or, once
    // finished, to the caller).
    virtual bool wants_raw() const { return false; }
    virtual bool on_raw(unsigned char byte, Time now) { (void)byte; (void)now; return false; }

    void send_hex(const Header& header);
    void send_binary(const Header& header, bool crc32);
    void send_raw(std::string_view bytes);
    void drop_unwritten() { m_out.resize(m_out_at); }
    bool output_pending() const { return m_out_at < m_out.size(); }

    void finish(Outcome::Kind kind, std::string reason = {});
    // Finishes once the last header's CR and LF are read (or soon without them),
    // so they are not left to the caller.
    void finish_after_header(Outcome::Kind kind, Time now);
    void cancel_here();
    // File data moved on: the idle bound and the error run start again.
    void progress(Time now);
    // One more error in a row; false (and finished) past the bound.
    bool count_error(const std::string& what);
    // The idle bound passed: finished, true.
    bool idle_passed(Time now);
    // Call first in tick(): true when the engine is done (finished now or before).
    bool tick_done(Time now);
    // When the current wait for an answer ends.
    void wait_answer(Time now, std::chrono::milliseconds wait = answer_wait) { m_wait_until = now + wait; }
    void stop_waiting() { m_wait_until.reset(); }
    std::optional<Time> wait_until() const { return m_wait_until; }

    Bounds m_bounds;
    Reader m_reader;
    Encoder m_encoder;
    Counters m_counters;
    Outcome m_outcome;
    std::vector<unsigned char> m_out;
    std::size_t m_out_at = 0;

private:
    Time m_last_progress{};
    std::optional<Time> m_wait_until;
    std::optional<Outcome::Kind> m_finishing;
    std::optional<Time> m_finish_by;
    unsigned m_errors = 0;
};

std::string seconds_text(std::chrono::milliseconds span);

} // namespace daxi::protocol::zmodem
