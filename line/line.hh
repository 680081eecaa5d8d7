// One open line to the far side, whatever carries it: a serial device, a
// descriptor handed down by the program that opened it, or a network
// connection. Closing it (its destructor) puts back what opening changed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace daxi::line {

class Line {
public:
    virtual ~Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // The descriptor to poll: readable when read() may give bytes, writable
    // when write() may take some. Non-blocking.
    virtual int fd() const = 0;

    // As read(2) and write(2) on a non-blocking descriptor: the count of
    // bytes, 0 from read() when the far side has ended (hang-up, connection
    // closed), -1 with errno set (EAGAIN: nothing now). They carry the far
    // side's bytes as sent: whatever framing the line adds is taken off.
    virtual ssize_t read(char* data, size_t size) = 0;
    virtual ssize_t write(const char* data, size_t size) = 0;

    // Waits, at most bound, for written bytes to leave; what is left after
    // it is dropped.
    virtual void drain(std::chrono::milliseconds bound) = 0;

    // Sets the line's speed in bits per second; false with a message the
    // user can act on when the line cannot take it.
    virtual bool set_speed(unsigned long bits_per_second, std::string& message) = 0;

    // For a line with framing of its own (telnet): bytes read() gives now
    // although fd() is not readable, and bytes write() took that still wait
    // for fd() to be writable (write(nullptr, 0) moves them on).
    virtual bool input_buffered() const { return false; }
    virtual bool output_pending() const { return false; }

    // Why read() or write() failed, when the line knows more than errno
    // tells (a telnet option the far side withdrew); empty otherwise.
    virtual std::string failure() const { return {}; }

    // What the user calls it, for messages: COM1, /dev/ttyUSB0, tcp:host:2000.
    virtual std::string describe() const = 0;

protected:
    Line() = default;
};

} // namespace daxi::line
