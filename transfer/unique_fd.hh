// A file descriptor that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace daxi::transfer {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Sets or clears O_NONBLOCK; false on failure.
bool set_nonblocking(int fd, bool on);

// A pipe, and a stream socketpair, whose descriptors close on exec; false
// on failure.
bool make_pipe(int fds[2]);
bool make_socketpair(int fds[2]);

} // namespace daxi::transfer
