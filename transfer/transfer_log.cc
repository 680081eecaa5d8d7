// The log's columns are the widths of the examples programs were written
// against; a wider number pushes the rest right rather than being cut.
#include "transfer_log.hh"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace daxi::transfer {

std::string format_log_line(const LogEntry& e)
{
    std::string name = e.name;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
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

std::optional<TransferLog> TransferLog::open(const std::string& path, std::string& problem)
{
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd.valid()) {
        problem = "DSZLOG=" + path + ": cannot open it to add to: " + std::strerror(errno);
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
