#include "engine_wire.hh"

#include <algorithm>

namespace daxi::test {

using protocol::Bytes;
using protocol::Engine;
using protocol::Time;

namespace {

Bytes as_bytes(const std::string& text) { return {reinterpret_cast<const unsigned char*>(text.data()), text.size()}; }

// Takes all an engine will write now.
std::string drain(Engine& engine, Time now)
{
    std::string out;
    for (;;) {
        Bytes bytes = engine.output(now);
        if (bytes.empty())
            break;
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        engine.wrote(bytes.size());
        if (out.size() > (1u << 20))
            break;  // let the far side catch up
    }
    return out;
}

// Feeds bytes in pieces; what a finished engine leaves is kept in left.
void feed(Engine& engine, const std::string& bytes, std::size_t piece, Time now, std::string& left)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (engine.finished()) {
            left.append(bytes, at);
            return;
        }
        std::size_t count = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
        std::size_t taken = engine.feed(as_bytes(bytes).subspan(at, count), now);
        at += taken;
        if (taken < count) {
            left.append(bytes, at);
            return;
        }
    }
}

} // namespace

EngineWire::EngineWire(Engine& sender, Engine& receiver, unsigned seed)
    : m_sender(sender), m_receiver(receiver), m_random(seed)
{
}

std::string EngineWire::through(Channel& channel, std::string bytes)
{
    std::uniform_real_distribution<double> chance(0, 1);
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (channel.drop_rate > 0 && chance(m_random) < channel.drop_rate)
            continue;
        if (channel.flip_rate > 0 && chance(m_random) < channel.flip_rate)
            c = char(c ^ (1 << (m_random() % 8)));
        out.push_back(c);
        if (channel.double_rate > 0 && chance(m_random) < channel.double_rate)
            out.push_back(c);
    }
    if (channel.tamper)
        channel.tamper(out);
    return out;
}

bool EngineWire::move(Engine& from, Engine& to, Channel& channel, std::vector<InFlight>& flight, std::string& log,
                      std::string& left)
{
    bool moved = false;
    std::string out = drain(from, m_now);
    if (!out.empty()) {
        log += out;
        flight.push_back({m_now + channel.delay, through(channel, std::move(out))});
        moved = true;
    }
    while (!flight.empty() && flight.front().arrives <= m_now) {
        std::string bytes = std::move(flight.front().bytes);
        flight.erase(flight.begin());
        feed(to, bytes, channel.piece, m_now, left);
        moved = true;
    }
    return moved;
}

WireResult EngineWire::run(std::chrono::milliseconds bound)
{
    WireResult result;
    Time start = m_now;
    m_receiver.start(m_now);
    m_sender.start(m_now);
    for (;;) {
        bool moved = move(m_sender, m_receiver, to_receiver, m_to_receiver_flight, m_to_receiver_log,
                          result.left_at_receiver);
        moved |= move(m_receiver, m_sender, to_sender, m_to_sender_flight, m_to_sender_log, result.left_at_sender);
        if (moved)
            continue;
        if (m_sender.finished() && m_receiver.finished() && m_to_receiver_flight.empty() &&
            m_to_sender_flight.empty()) {
            result.both_finished = true;
            break;
        }
        // Nothing to do now: on to the nearest thing that will happen.
        std::optional<Time> next;
        auto nearer = [&](std::optional<Time> t) {
            if (t && (!next || *t < *next))
                next = t;
        };
        if (!m_sender.finished())
            nearer(m_sender.deadline());
        if (!m_receiver.finished())
            nearer(m_receiver.deadline());
        if (!m_to_receiver_flight.empty())
            nearer(m_to_receiver_flight.front().arrives);
        if (!m_to_sender_flight.empty())
            nearer(m_to_sender_flight.front().arrives);
        if (!next || *next - start > bound)
            break;
        // A deadline that is already due and changed nothing must not spin.
        m_now = *next > m_now ? *next : m_now + std::chrono::milliseconds(1);
        if (!m_sender.finished())
            m_sender.tick(m_now);
        if (!m_receiver.finished())
            m_receiver.tick(m_now);
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_now - start);
    return result;
}

ScriptResult run_scripted(Engine& engine, ScriptedPeer& peer, std::size_t piece, std::chrono::milliseconds bound)
{
    ScriptResult result;
    Time now{};
    Time start = now;
    engine.start(now);
    for (;;) {
        std::string out = drain(engine, now);
        bool moved = !out.empty();
        std::string answer;
        if (moved) {
            result.written += out;
            answer = peer.heard(out, now);
        }
        if (answer.empty() && !moved)
            answer = peer.idle(now);
        if (!answer.empty()) {
            feed(engine, answer, piece, now, result.left);
            moved = true;
        }
        if (moved)
            continue;
        if (engine.finished()) {
            result.finished = true;
            break;
        }
        std::optional<Time> next = engine.deadline();
        std::optional<Time> wanted = peer.next(now);
        if (wanted && (!next || *wanted < *next))
            next = wanted;
        if (!next || *next - start > bound)
            break;
        now = *next > now ? *next : now + std::chrono::milliseconds(1);
        engine.tick(now);
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    return result;
}

} // namespace daxi::test
