// Descriptor helpers.
#include "unique_fd.hh"

#include <cerrno>

#include <fcntl.h>

namespace daxi::transfer {

bool set_nonblocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool write_all(int fd, const void* data, size_t length)
{
    auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace daxi::transfer
