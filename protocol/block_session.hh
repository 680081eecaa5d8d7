// What the XMODEM/YMODEM sender and receiver share: the outcome and the
// counters, the bytes out, the one timer, the bound on time without
// progress, the error run and the far side's CANs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine.hh"

namespace daxi::protocol::block {

class Session : public Engine {
public:
    std::optional<Time> deadline() const override;
    void cancel(Time now) override;
    bool finished() const override { return m_outcome.kind != Outcome::Kind::running; }
    const Outcome& outcome() const override { return m_outcome; }
    const Counters& counters() const override { return m_counters; }

protected:
    // far: what messages call the far side ("receiver", "sender").
    Session(const Bounds& bounds, std::string_view far) : m_bounds(bounds), m_far(far) {}

    // The current file, if one is open, ends so and its host is told.
    virtual void end_file(FileResult::Kind kind, std::string reason) = 0;
    // Puts the CAN run out.
    virtual void send_cancel();

    // Call first in tick(): true when the timer is due, and then reset; false
    // when finished, when the idle bound has just ended the transfer, or
    // before the timer.
    bool timer_due(Time now);
    // A byte between frames: a CAN counts toward the pair that cancels,
    // any other starts the count again. True when it was a CAN.
    bool take_can(unsigned char byte);
    void far_cancelled();
    // File data moved on: the idle bound and the error run start again.
    void progress(Time now)
    {
        m_last_progress = now;
        m_errors = 0;
    }
    // A file that cannot go on ends the whole batch, with the CAN run: a
    // block protocol has no way to end one file early.
    void abort(std::string reason);
    void finish(Outcome::Kind kind, std::string reason);
    // The line took count bytes of what output() gave.
    void count_written(std::size_t count);

    static std::string seconds(std::chrono::milliseconds span);

    Bounds m_bounds;
    Outcome m_outcome;
    Counters m_counters;
    std::vector<unsigned char> m_out;
    std::size_t m_out_at = 0;
    std::optional<Time> m_timer;
    Time m_last_progress{};
    unsigned m_errors = 0;
    unsigned m_cans = 0;

private:
    std::string_view m_far;
};

} // namespace daxi::protocol::block
