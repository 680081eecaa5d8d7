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

LogEntry entry_for(const LogContext& context, char code, std::uintmax_t bytes, std::string name)
{
    LogEntry entry;
    entry.code = code;
    entry.bytes = bytes;
    entry.bps = context.bps;
    entry.block = context.block;
    entry.name = std::move(name);
    return entry;
}

char success_code(const Request& request)
{
    if (protocol_of(request.command) == Protocol::zmodem)
        return 'Z';
    return is_upload(request.command) ? 'S' : 'R';
}

std::vector<LogEntry> upload_entries(const TransferFacts& f, bool succeeded, const LogContext& context, char failed)
{
    std::vector<LogEntry> entries;
    std::vector<std::string> skipped = skipped_files(f);
    auto was_skipped = [&](const std::string& path) {
        return std::find(skipped.begin(), skipped.end(), base_name(path)) != skipped.end();
    };
    // A failed ZMODEM run offered the files in order: all but the last went
    // through. Other protocols do not tell, so the first file carries it.
    size_t done = succeeded ? f.request.paths.size() : f.offered.empty() ? 0 : f.offered.size() - 1;
    for (size_t i = 0; i < f.request.paths.size(); ++i) {
        const std::string& path = f.request.paths[i];
        std::uintmax_t size = file_size(path).value_or(0);
        if (i < done) {
            entries.push_back(entry_for(context, was_skipped(path) ? 'E' : success_code(f.request),
                                        was_skipped(path) ? 0 : size, path));
        } else {
            std::uintmax_t got = i < f.offered.size() && context.sender_position > 0
                                     ? std::uintmax_t(context.sender_position) : 0;
            entries.push_back(entry_for(context, failed, std::min(got, size), path));
            break;
        }
    }
    return entries;
}

std::vector<LogEntry> download_entries(const TransferFacts& f, bool succeeded, const LogContext& context, char failed)
{
    std::vector<LogEntry> entries;
    for (const auto& file : received_files(f))
        entries.push_back(entry_for(context, succeeded ? success_code(f.request) : failed, file.size,
                                    join_path(f.folder, file.name)));
    if (entries.empty() && !succeeded) {
        std::string name = !f.offered.empty() ? base_name(f.offered.back()) : f.default_file;
        entries.push_back(entry_for(context, failed, 0, join_path(f.folder, name)));
    }
    return entries;
}

} // namespace

// Per-file times are not known: every line carries the run's rate.
std::vector<LogEntry> log_entries(const TransferFacts& f, bool succeeded, const LogContext& context)
{
    char failed = f.result.end == RelayEnd::hangup ? 'L' : 'E';
    std::vector<LogEntry> entries = is_upload(f.request.command) ? upload_entries(f, succeeded, context, failed)
                                                                 : download_entries(f, succeeded, context, failed);
    std::uintmax_t bytes = 0;
    for (const auto& entry : entries)
        bytes += entry.bytes;
    for (auto& entry : entries)
        entry.cps = log_cps(bytes, f.seconds);
    return entries;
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
    const std::string refused = "DSZLOG=" + path + ": cannot open it to add to: ";
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        struct stat st {};
        bool pipe = errno == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        problem = refused + (pipe ? std::string("a named pipe, not a file") : std::strerror(errno));
        return std::nullopt;
    }
    if (auto why = not_a_log(fd.get())) {
        problem = refused + *why;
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
