// Reads and writes on descriptors that survive signals and short writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace daxi {

// Writes all of `data`, retrying after signals and short writes. False when
// the descriptor refused (closed pipe, hang-up); what went out stays out.
bool write_all(int fd, std::string_view data);

enum class ReadOutcome {
    byte,       // one byte was read
    timed_out,  // the wait passed with nothing to read
    ended,      // nothing can ever come: end of file, hang-up, error
};

// Asked before each read and after each signal: true makes the read give up
// as if the descriptor had hung up (-1, errno EIO). nullptr: never.
using GiveUp = bool (*)();

// Reads one byte, waiting at most `wait` (negative: as long as it takes).
ReadOutcome read_byte(int fd, char& byte, std::chrono::milliseconds wait = std::chrono::milliseconds(-1),
                      GiveUp give_up = nullptr);

// Reads what is there, up to `size` bytes, waiting for at least one; 0 at
// end of file, -1 when nothing can come. Retries after signals.
long read_some(int fd, char* buffer, std::size_t size, GiveUp give_up = nullptr);

} // namespace daxi
