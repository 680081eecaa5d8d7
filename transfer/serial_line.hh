// An open, locked serial line set up for binary transfers; its original
// settings are put back when it is closed.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "command_line.hh"
#include "line_lock.hh"
#include "unique_fd.hh"

namespace daxi::transfer {

struct LineSettings {
    std::optional<unsigned long> speed;
    Handshake handshake = Handshake::off;
    bool ignore_carrier = false;
};

class SerialLine {
public:
    // Opens, locks and sets up the device; nullptr with a message the user
    // can act on when it cannot.
    static std::unique_ptr<SerialLine> open(const std::string& device, const LineSettings& settings,
                                            const std::string& lock_folder, std::string& message);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    int fd() const { return m_fd.get(); }
    // Waits, at most bound, for the bytes still in the output queue to leave;
    // what is left after it is dropped.
    void drain(std::chrono::milliseconds bound);

private:
    SerialLine() = default;
    LineLock m_lock;  // released after the descriptor is closed
    termios m_original {};
    UniqueFd m_fd;
};

} // namespace daxi::transfer
