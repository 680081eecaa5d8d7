// Copies bytes between our lrzsz child and the line (a serial device, or the
// loopback's remote lrzsz) in large blocks with no added delay, counts them,
// and ends the transfer on idleness (no byte from the far side, nor new data
// sent to it), on a signal or on a hang-up.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line.hh"
#include "lrzsz_process.hh"
#include "poll_set.hh"
#include "signal_pipe.hh"
#include "transfer_keys.hh"

namespace daxi::transfer {

enum class RelayEnd { finished, idle, interrupted, hangup, failed };

struct RelayCounts {
    unsigned long long to_line = 0;    // bytes our lrzsz sent
    unsigned long long from_line = 0;  // bytes it was given
};

struct RelayResult {
    RelayEnd end = RelayEnd::finished;
    std::string detail;
    bool at_once = false;  // ended without a word to the other end: what waits to go out is dropped
    bool stop_signal = false;  // a SIGTERM or SIGHUP came, whatever ended it first
};

struct RelayHooks {
    std::function<void(std::string_view)> local_messages;   // our lrzsz's stderr
    std::function<void(std::string_view)> remote_messages;  // the remote's, on the loopback
    std::function<void(std::string_view)> to_line;          // bytes as they go out
    std::function<void(std::string_view)> from_line;        // bytes as they come in
    std::function<void(const RelayCounts&)> tick;           // about ten times a second
    // How much file data our lrzsz has sent for the first time, in any
    // unit, never going down: a streaming receiver is quiet, so while this
    // grows the far side is not idle.
    std::function<unsigned long long()> sent_data;
    // Bytes to give our lrzsz as if the far side had sent them, asked
    // after each read from our lrzsz.
    std::function<std::string()> stand_in;
    std::function<void(const std::string&)> note;           // a line for the display
};

struct RelayEndpoints {
    LrzszProcess* local = nullptr;
    line::Line* line = nullptr;      // the device, or the remote's socket
    bool line_is_device = false;
    LrzszProcess* remote = nullptr;  // the loopback's other side
    TransferKeys* keys = nullptr;    // the terminal's, when there is one
};

class Relay {
public:
    Relay(RelayEndpoints endpoints, SignalPipe& signals, std::chrono::milliseconds idle_limit, RelayHooks hooks);
    RelayResult run();
    const RelayCounts& counts() const { return m_counts; }

private:
    // Bytes read from one side and not yet written to the other: data[start, end).
    struct Direction {
        std::vector<char> data = std::vector<char>(capacity);
        size_t start = 0;
        size_t end = 0;
        bool source_ended = false;
        unsigned long long written = 0;  // all told, so data[start] is the written-th byte read
        static constexpr size_t capacity = 320 * 1024;
        bool pending() const { return start < end; }
        void clear() { start = end = 0; }
    };

    using Clock = std::chrono::steady_clock;

    void take_waiting();
    void stop(RelayEnd end, std::string detail, bool tell_far_side = true);
    bool children_ended();
    void reap_children();
    bool ending_settled(Clock::time_point now);
    void shut_finished_directions();
    bool register_interest(Clock::time_point now);
    std::chrono::milliseconds wait_bound(Clock::time_point now, bool messages_due) const;
    void take_signals();
    void take_keys();
    void serve_messages(bool messages_due);
    void serve_local();
    void serve_line();
    void collect_last_messages();
    void read_messages(LrzszProcess* process, const std::function<void(std::string_view)>& hook);
    template <class Read>
    bool pump_read(Read read, Direction& direction, bool from_local);
    template <class Write>
    bool pump_write(Write write, Direction& direction);
    void give_local(std::string_view bytes);

    RelayEndpoints m_ends;
    SignalPipe& m_signals;
    std::chrono::milliseconds m_idle_limit;
    RelayHooks m_hooks;
    RelayCounts m_counts;
    Direction m_out;  // our lrzsz -> line
    Direction m_in;   // line -> our lrzsz
    bool m_stopping = false;
    bool m_line_dead = false;
    RelayResult m_result;
    Clock::time_point m_last_traffic;  // a byte from the far side, or new data to it
    unsigned long long m_sent_data = 0;
    unsigned long long m_new_data_until = 0;  // where in what our lrzsz sent the newest data ends
    Clock::time_point m_stop_deadline;
    bool m_reap_due = true;  // a child may have ended: ask waitpid
    Clock::time_point m_messages_read;
    Clock::time_point m_last_tick;
    bool m_skip_noted = false;
    std::optional<Clock::time_point> m_local_ended_at;
    bool m_local_shut = false;  // we told our lrzsz its input has ended
    bool m_line_shut = false;   // we told the remote its input has ended
    PollSet m_polls;
};

} // namespace daxi::transfer
