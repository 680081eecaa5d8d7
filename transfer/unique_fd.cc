// Descriptor helpers.
#include "unique_fd.hh"

#include <fcntl.h>
#include <sys/socket.h>

namespace daxi::transfer {

// Adjusts descriptor flags through fcntl and opens pipes and socket pairs that a later exec
// closes. Failure comes back as false.
bool set_nonblocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // F_SETFL replaces the status flags as a set, so the current ones are carried over and just
    // O_NONBLOCK changes.
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

namespace {

[[maybe_unused]] bool close_on_exec(int fds[2])
{
    return ::fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

bool make_pipe(int fds[2])
{
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    // One call creates and marks both ends, leaving no gap for another thread's fork and exec.
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    return ::pipe(fds) == 0 && close_on_exec(fds);
#endif
}

bool make_socketpair(int fds[2])
{
#ifdef SOCK_CLOEXEC
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
#else
    return ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 && close_on_exec(fds);
#endif
}

} // namespace daxi::transfer
