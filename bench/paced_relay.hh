// One direction of a serial port paced like a real 115200 bps one (8N1:
// 11520 bytes a second), with a latency each way: what benchmarks put
// between two ends that would otherwise talk at memory speed, and the relay
// that runs both directions.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace daxi::bench {

using Clock = std::chrono::steady_clock;
constexpr double bytes_per_second = 115200.0 / 10;

// One direction of the port: what waits to go, and how much may have gone.
// A byte read becomes sendable latency after it was read, as a USB adapter
// holds what it receives until its latency timer runs out.
struct PacedDirection {
    int from, to;
    std::chrono::milliseconds latency;
    std::deque<char> queue;
    std::deque<std::pair<Clock::time_point, size_t>> arrivals;  // when each run of bytes may go
    size_t ready = 0;
    double sent = 0;
    Clock::time_point begun = Clock::now();
    // A noisy line: each byte that goes has one bit flipped at this rate.
    double flip_rate = 0;
    std::minstd_rand random{1};
    void pump()
    {
        while (!arrivals.empty() && arrivals.front().first <= Clock::now()) {
            ready += arrivals.front().second;
            arrivals.pop_front();
        }
        double allowed = std::chrono::duration<double>(Clock::now() - begun).count() * bytes_per_second - sent;
        // An idle port does not save up capacity.
        if (ready == 0 && allowed > 16) {
            sent += allowed - 16;
            return;
        }
        size_t n = std::min(ready, size_t(std::max(0.0, allowed)));
        if (n == 0)
            return;
        std::string chunk(queue.begin(), queue.begin() + long(n));
        if (flip_rate > 0) {
            std::uniform_real_distribution<double> chance(0, 1);
            for (char& c : chunk)
                if (chance(random) < flip_rate)
                    c = char(c ^ (1 << (random() % 8)));
        }
        ssize_t written = ::write(to, chunk.data(), chunk.size());
        if (written > 0) {
            queue.erase(queue.begin(), queue.begin() + written);
            ready -= size_t(written);
            sent += double(written);
        }
    }
    // What the port holds on its way out, as a UART's and a driver's buffers
    // do: a side that writes ahead waits, as on a real port, and what it
    // wrote before the far side asked again is never more than this.
    static constexpr size_t capacity = 4096;
    bool has_room() const { return queue.size() < capacity; }
    void take()
    {
        char buffer[capacity];
        if (!has_room())
            return;
        ssize_t got = ::read(from, buffer, capacity - queue.size());
        if (got > 0) {
            queue.insert(queue.end(), buffer, buffer + got);
            arrivals.emplace_back(Clock::now() + latency, size_t(got));
        }
    }
};

// Socket buffers as small as the system allows, so that the sides feel the
// line's pace and not a socket's depth.
inline void shallow(int fd)
{
    int size = int(PacedDirection::capacity);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Moves bytes both ways between a and b at the line's pace until done says
// so; each way flips bits at flip_rate, from a seed of its own.
inline void relay_paced(int a, int b, std::chrono::milliseconds latency, double flip_rate,
                        const std::function<bool()>& done)
{
    PacedDirection out{a, b, latency, {}, {}}, back{b, a, latency, {}, {}};
    out.flip_rate = back.flip_rate = flip_rate;
    back.random.seed(2);
    while (!done()) {
        pollfd fds[2] = {{a, short(out.has_room() ? POLLIN : 0), 0}, {b, short(back.has_room() ? POLLIN : 0), 0}};
        ::poll(fds, 2, 1);
        if (fds[0].revents & POLLIN)
            out.take();
        if (fds[1].revents & POLLIN)
            back.take();
        out.pump();
        back.pump();
    }
}

} // namespace daxi::bench
