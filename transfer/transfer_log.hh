// $DSZLOG: one line per file, appended to the file it names, in the layout
// programs around a transfer read:
//   Z  46532 38400 bps 3324 cps   0 errors    66 1024 DSZ.COM 1177
// code (Z ZMODEM, S X/YMODEM sent, R X/YMODEM received, E error, L carrier
// lost), bytes, line speed, characters per second, errors, flow-control
// stops, last block size, name, the far side's serial number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "descriptor.hh"

namespace daxi::transfer {

struct LogEntry {
    char code = 'E';
    std::uintmax_t bytes = 0;
    unsigned long bps = 0;
    unsigned long cps = 0;
    unsigned long errors = 0;
    unsigned long flow_stops = 0;
    unsigned long block = 0;
    std::string name;
    long serial = -1;
};

// The line, with its line end; the name is written as escaped_word() does,
// so that the line splits into its fields and holds nothing a terminal acts
// on.
std::string format_log_line(const LogEntry& entry);
// Bytes per second over a run; 9999 for a run under a second.
unsigned long log_cps(std::uintmax_t bytes, double seconds);

// The log file, opened for appending before the line is touched, so that a
// log that cannot be written stops the run before anything moves: a regular
// file, or a character device that takes a write at once (/dev/null, a
// terminal).
class TransferLog {
public:
    static std::optional<TransferLog> open(const std::string& path, std::string& problem);
    // One write(2) per line on an O_APPEND descriptor: lines of processes
    // logging at once never mix.
    bool append(const LogEntry& entry, std::string& problem);

private:
    TransferLog(Descriptor fd, std::string path) : m_fd(std::move(fd)), m_path(std::move(path)) {}
    Descriptor m_fd;
    std::string m_path;
};

} // namespace daxi::transfer
