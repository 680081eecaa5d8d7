// An open, locked serial device set up for binary transfers; its original
// settings are put back when it is closed.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>

#include "descriptor_line.hh"
#include "line_lock.hh"
#include "line_settings.hh"

namespace daxi::line {

class SerialLine final : public DescriptorLine {
public:
    // Opens, locks and sets up the device; nullptr with a message the user
    // can act on when it cannot. label is what the user calls it.
    static std::unique_ptr<SerialLine> open(const std::string& device, const std::string& label,
                                            const LineSettings& settings, const std::string& lock_folder,
                                            std::string& message);
    ~SerialLine() override;

    void drain(std::chrono::milliseconds bound) override;
    bool set_speed(unsigned long bits_per_second, std::string& message) override;

private:
    SerialLine() = default;
    bool set_up(const LineSettings& settings, std::string& message);

    std::string m_device;
    LineLock m_lock;  // released after the descriptor is closed
    termios m_original {};
};

// Waits, at most bound, for the bytes in a terminal's output queue to
// leave; what is left after it is dropped.
void drain_output(int fd, std::chrono::milliseconds bound);

// Sets both speeds of a terminal and checks that the device took it; false
// with a message naming the device as label otherwise.
bool set_terminal_speed(int fd, unsigned long bits_per_second, const std::string& label, std::string& message);

} // namespace daxi::line
