// Two engines joined back to back in memory, on a clock of the test's own:
// what one writes the other is fed, in pieces of a chosen size, through a
// channel that may flip, drop or double bytes at a seeded rate. Time moves
// only when neither side has anything to do, to the nearer deadline, so a
// run that stalls costs no waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "engine.hh"

namespace daxi::test {

// What happens to bytes on their way across, one direction.
struct Channel {
    std::size_t piece = 0;         // feed at most this many at a time; 0: all there is
    double flip_rate = 0;          // a byte has one bit flipped
    double drop_rate = 0;          // a byte is lost
    double double_rate = 0;        // a byte arrives twice
    std::chrono::microseconds delay{0};  // each piece arrives this much later
    // Sees (and may change) every piece before it arrives.
    std::function<void(std::string&)> tamper;
};

struct WireResult {
    bool both_finished = false;
    std::chrono::milliseconds elapsed{0};  // on the test's clock
    std::string left_at_sender;    // bytes an engine did not take after it finished
    std::string left_at_receiver;
};

class EngineWire {
public:
    EngineWire(protocol::Engine& sender, protocol::Engine& receiver, unsigned seed = 1);

    Channel to_receiver;
    Channel to_sender;

    // Runs until both have finished and written all they had, or until the
    // test's clock has moved on by bound.
    WireResult run(std::chrono::milliseconds bound = std::chrono::minutes(10));

    protocol::Time now() const { return m_now; }
    // Everything that crossed each way, as it was sent (before the channel).
    const std::string& sent_to_receiver() const { return m_to_receiver_log; }
    const std::string& sent_to_sender() const { return m_to_sender_log; }

private:
    struct InFlight {
        protocol::Time arrives;
        std::string bytes;
    };
    bool move(protocol::Engine& from, protocol::Engine& to, Channel& channel, std::vector<InFlight>& flight,
              std::string& log, std::string& left);
    std::string through(Channel& channel, std::string bytes);

    protocol::Engine& m_sender;
    protocol::Engine& m_receiver;
    std::mt19937_64 m_random;
    protocol::Time m_now{};
    std::vector<InFlight> m_to_receiver_flight;
    std::vector<InFlight> m_to_sender_flight;
    std::string m_to_receiver_log;
    std::string m_to_sender_log;
};

// A far side scripted by the test: it is fed what the engine writes and
// answers with bytes of its own, at the times it chooses.
class ScriptedPeer {
public:
    virtual ~ScriptedPeer() = default;
    // What the engine wrote; returns what to send back now.
    virtual std::string heard(const std::string& bytes, protocol::Time now) = 0;
    // Called when the engine has nothing to do; returns bytes to send (may be empty).
    virtual std::string idle(protocol::Time now) { (void)now; return {}; }
    // When idle() wants to be called next, if at all.
    virtual std::optional<protocol::Time> next(protocol::Time now) const { (void)now; return std::nullopt; }
};

struct ScriptResult {
    bool finished = false;
    std::chrono::milliseconds elapsed{0};
    std::string written;   // everything the engine wrote
    std::string left;      // bytes it did not take after it finished
};

// Runs one engine against a scripted peer on the test's clock, feeding the
// peer's answers in pieces of piece bytes (0: whole).
ScriptResult run_scripted(protocol::Engine& engine, ScriptedPeer& peer, std::size_t piece = 0,
                          std::chrono::milliseconds bound = std::chrono::minutes(10));

} // namespace daxi::test
