#include "stale_input.hh"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace daxi::transfer {

namespace {

constexpr char can = 0x18;
constexpr char backspace = '\b';
constexpr size_t waiting_limit = 64 * 1024;  // a line that keeps talking is read by the relay

} // namespace

std::string without_stale_cancels(std::string_view waiting)
{
    std::string kept;
    size_t at = 0;
    while (at < waiting.size()) {
        size_t run = at;
        while (run < waiting.size() && waiting[run] == can)
            ++run;
        if (run - at >= 2) {
            while (run < waiting.size() && waiting[run] == backspace)
                ++run;
        } else {
            run = at + 1;
            kept += waiting[at];
        }
        at = run;
    }
    return kept;
}

std::string read_waiting(int fd)
{
    std::string bytes;
    char block[4096];
    while (bytes.size() < waiting_limit) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN))
            break;
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(block, size_t(n));
    }
    return bytes;
}

} // namespace daxi::transfer
