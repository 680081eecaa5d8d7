// The loopback's side of the relay as a line: the socket of the remote
// lrzsz, which the remote's process owns.
#pragma once

#include <unistd.h>

#include <string>

#include "line.hh"

namespace daxi::transfer {

class LoopbackLine final : public line::Line {
public:
    LoopbackLine(int socket, std::string label) : m_socket(socket), m_label(std::move(label)) {}

    int fd() const override { return m_socket; }
    ssize_t read(char* data, size_t size) override { return ::read(m_socket, data, size); }
    ssize_t write(const char* data, size_t size) override { return ::write(m_socket, data, size); }
    void drain(std::chrono::milliseconds) override {}
    bool set_speed(unsigned long, std::string&) override { return true; }
    std::string describe() const override { return m_label; }

private:
    int m_socket;
    std::string m_label;
};

} // namespace daxi::transfer
