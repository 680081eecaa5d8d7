// The log's columns are the widths of the examples programs were written
// against; a wider number pushes the rest right rather than being cut.
#include "transfer_log.hh"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "display_text.hh"
#include "failure_text.hh"

namespace daxi::transfer {

std::string format_log_line(const LogEntry& e)
{
    const std::string name = escaped_word(e.name);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%c %6ju %5lu bps %4lu cps %3lu errors %5lu %4lu ", e.code, e.bytes, e.bps,
                  e.cps, e.errors, e.flow_stops, e.block);
    return numbers + name + " " + std::to_string(e.serial) + "\n";
}

unsigned long log_cps(std::uintmax_t bytes, double seconds)
{
    if (!(seconds >= 1))
        return 9999;
    return static_cast<unsigned long>(double(bytes) / seconds);
}

namespace {

// Why what path names cannot take the log; nullopt when it can.
std::optional<std::string> not_a_log(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::string(std::strerror(errno));
    if (S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISCHR(st.st_mode)) {
        pollfd room {fd, POLLOUT, 0};
        if (::poll(&room, 1, 0) == 1 && (room.revents & POLLOUT) && !(room.revents & (POLLERR | POLLHUP)))
            return std::nullopt;
        return std::string("a device that does not take a line now");
    }
    const char* what = S_ISFIFO(st.st_mode) ? "a named pipe" : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISBLK(st.st_mode)                       ? "a block device"
                                                                   : "not a regular file";
    return std::string(what) + (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISBLK(st.st_mode) ? ", not a file" : "");
}

} // namespace

// Never waits: a named pipe with no reader, or a device that would block,
// would hold the transfer before it starts.
std::optional<TransferLog> TransferLog::open(const std::string& path, std::string& problem)
{
    const std::string refused = "DSZLOG=" + path + ": cannot open it to add to";
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        struct stat st {};
        bool pipe = errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        problem = pipe ? refused + ": a named pipe, not a file" : failure_text(refused);
        return std::nullopt;
    }
    if (auto why = not_a_log(fd.get())) {
        problem = refused + ": " + *why;
        return std::nullopt;
    }
    return TransferLog(std::move(fd), path);
}

bool TransferLog::append(const LogEntry& entry, std::string& problem)
{
    std::string line = format_log_line(entry);
    for (;;) {
        ssize_t written = ::write(m_fd.get(), line.data(), line.size());
        if (written == ssize_t(line.size()))
            return true;
        if (written < 0 && errno == EINTR)
            continue;
        // A part of a line is not retried: the rest would land after another
        // process's line.
        problem = "DSZLOG=" + m_path + ": " + (written < 0 ? std::strerror(errno) : "the disk is full");
        return false;
    }
}

} // namespace daxi::transfer
