#include "engine_pump.hh"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace daxi::test {

using protocol::Clock;

PumpResult pump_engine(protocol::Engine& engine, int fd, std::chrono::milliseconds bound)
{
    PumpResult result;
    auto give_up = Clock::now() + bound;
    engine.start(Clock::now());
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        auto now = Clock::now();
        protocol::Bytes out = engine.output(now);
        if (engine.finished() && out.empty())
            return result.finished = true, result;
        if (now >= give_up)
            return result;
        auto wake = give_up;
        if (auto deadline = engine.deadline(); deadline && *deadline < wake)
            wake = *deadline;
        int timeout = int(std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration(0)))
                              .count());
        pollfd entry{fd, short((result.far_closed ? 0 : POLLIN) | (out.empty() ? 0 : POLLOUT)), 0};
        // A closed far side keeps reporting its hang-up: then only the
        // clock is waited for.
        bool only_time = result.far_closed && out.empty();
        int ready = only_time ? ::poll(nullptr, 0, timeout) : ::poll(&entry, 1, timeout);
        now = Clock::now();
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error("poll failed");
        if (ready <= 0) {
            engine.tick(now);
            continue;
        }
        if (entry.revents & POLLOUT) {
            // A far side that has gone must not end the test with SIGPIPE.
            ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK)
                n = ::write(fd, out.data(), out.size());
            if (n > 0)
                engine.wrote(std::size_t(n));
        }
        if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                result.far_closed = true;
                if (engine.finished())
                    return result.finished = true, result;
                // With nothing more to come, only the clock can move it on.
                engine.tick(now);
                if (!engine.deadline())
                    return result;
                continue;
            }
            if (n > 0) {
                std::size_t taken = engine.feed({buffer.data(), std::size_t(n)}, now);
                if (taken < std::size_t(n))
                    result.left.append(reinterpret_cast<const char*>(buffer.data()) + taken, std::size_t(n) - taken);
            }
        }
        if (ready > 0 && !(entry.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)))
            engine.tick(now);
        if (auto deadline = engine.deadline(); deadline && *deadline <= Clock::now())
            engine.tick(Clock::now());
    }
}

int open_pty_line(const std::string& path)
{
    for (int tries = 0; tries < 500; ++tries) {
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) {
            termios mode{};
            ::tcgetattr(fd, &mode);
            ::cfmakeraw(&mode);
            ::tcsetattr(fd, TCSANOW, &mode);
            return fd;
        }
        ::poll(nullptr, 0, 10);
    }
    return -1;
}

} // namespace daxi::test
