// A serial device as a line for talking.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include <unistd.h>

#include "line/line.hh"
#include "serial_line.hh"

namespace daxi::transfer {

class TalkDeviceLine : public line::Line {
public:
    TalkDeviceLine(std::unique_ptr<SerialLine> device, std::string label)
        : m_device(std::move(device)), m_label(std::move(label))
    {
    }
    int fd() const override { return m_device->fd(); }
    ssize_t read(char* data, size_t size) override
    {
        ssize_t got = ::read(fd(), data, size);
        return got < 0 && errno == EIO ? 0 : got;  // carrier lost, or the pty's other side closed
    }
    ssize_t write(const char* data, size_t size) override { return ::write(fd(), data, size); }
    void drain(std::chrono::milliseconds bound) override { m_device->drain(bound); }
    bool set_speed(unsigned long, std::string& message) override
    {
        message = "the speed is set when the line opens";
        return false;
    }
    std::string describe() const override { return m_label; }

private:
    std::unique_ptr<SerialLine> m_device;
    std::string m_label;
};

} // namespace daxi::transfer
