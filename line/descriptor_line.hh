// A line that is one descriptor of this process, a terminal or a socket:
// read() and write() go to it as they are.
#pragma once

#include <unistd.h>

#include <string>

#include "descriptor.hh"
#include "line.hh"

namespace daxi::line {

class DescriptorLine : public Line {
public:
    int fd() const override { return m_fd.get(); }
    ssize_t read(char* data, size_t size) override { return ::read(m_fd.get(), data, size); }
    ssize_t write(const char* data, size_t size) override { return ::write(m_fd.get(), data, size); }
    std::string describe() const override { return m_label; }

protected:
    DescriptorLine() = default;

    Descriptor m_fd;
    std::string m_label;  // what the user calls it
};

} // namespace daxi::line
