/*
 * Wraps poll, read and write so that interrupting signals, short writes and non-blocking
 * descriptors do not reach callers as failures. read_byte puts a time limit in front of read_some,
 * which does the reading and retrying.
 */
#include "fd_io.hh"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace daxi {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd has something (or has ended); false when `wait` passed.
bool wait_readable(int fd, std::chrono::milliseconds wait)
{
    // Fixed once, so a retry after a signal waits only for the time left. A negative wait never
    // consults it.
    const auto deadline = Clock::now() + wait;
    for (;;) {
        int timeout = -1;
        if (wait.count() >= 0) {
            // Rounded up: 0.4 ms left polls for 1 ms, where truncation would poll for 0 and report
            // a timeout early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, timeout);
        if (ready > 0)
            return true;  // readable, hung up or broken: read() tells which
        if (ready == 0)
            return false;
        // A failure of poll itself counts as readable, leaving the read that follows to report the
        // error.
        if (errno != EINTR)
            return true;
    }
}

} // namespace

bool write_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written > 0) {
            data.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written == -1 && errno == EINTR)
            continue;
        if (written == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Sleeps until there is room instead of spinning; poll's result is ignored because the
            // next write tells.
            pollfd entry{fd, POLLOUT, 0};
            poll(&entry, 1, -1);
            continue;
        }
        return false;
    }
    return true;
}

long read_some(int fd, char* buffer, std::size_t size, GiveUp give_up)
{
    for (;;) {
        if (give_up && give_up()) {
            // LineReader tells a hang-up from a real failure by this errno.
            errno = EIO;
            return -1;
        }
        const ssize_t got = read(fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        // An inherited non-blocking descriptor: wait the way a blocking one would.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_readable(fd, std::chrono::milliseconds(-1));
            continue;
        }
        return -1;
    }
}

ReadOutcome read_byte(int fd, char& byte, std::chrono::milliseconds wait, GiveUp give_up)
{
    if (wait.count() >= 0 && !wait_readable(fd, wait))
        return ReadOutcome::timed_out;
    // End of file (0) and an error (-1) both become ended.
    return read_some(fd, &byte, 1, give_up) == 1 ? ReadOutcome::byte : ReadOutcome::ended;
}

} // namespace daxi
