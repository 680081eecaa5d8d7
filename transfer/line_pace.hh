// A line's speed for a connection that has none (the loopback): at most so
// many bytes a second, with a burst of a tenth of a second.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace daxi::transfer {

class LinePace {
public:
    using Clock = std::chrono::steady_clock;
    explicit LinePace(double bytes_per_second) : m_rate(bytes_per_second) {}

    // How many bytes may go now.
    std::size_t allowed(Clock::time_point now)
    {
        refill(now);
        return std::size_t(m_tokens);
    }
    void spend(std::size_t count) { m_tokens = std::max(0.0, m_tokens - double(count)); }
    // How long until a byte may go.
    std::chrono::milliseconds wait(Clock::time_point now)
    {
        refill(now);
        if (m_tokens >= 1)
            return std::chrono::milliseconds(0);
        return std::chrono::milliseconds(1 + long((1 - m_tokens) * 1000 / m_rate));
    }

private:
    void refill(Clock::time_point now)
    {
        if (m_last == Clock::time_point{})
            m_last = now;
        double seconds = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        m_tokens = std::min(std::max(1.0, m_rate / 10), m_tokens + seconds * m_rate);
    }
    double m_rate;
    double m_tokens = 0;
    Clock::time_point m_last{};
};

} // namespace daxi::transfer
