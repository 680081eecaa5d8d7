// A pipe that stands in for standard input that is not a terminal.
#pragma once

#include <string>
#include <string_view>
#include <unistd.h>

namespace daxi::test {

class InputPipe {
public:
    InputPipe()
    {
        if (pipe(m_fds) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~InputPipe()
    {
        close_writing();
        if (m_fds[0] != -1)
            close(m_fds[0]);
    }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;

    int reading() const { return m_fds[0]; }
    void write_bytes(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = write(m_fds[1], bytes.data(), bytes.size());
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void close_writing()
    {
        if (m_fds[1] != -1)
            close(m_fds[1]);
        m_fds[1] = -1;
    }
    // What is still in the pipe for a later reader (the writing end closed).
    std::string rest()
    {
        close_writing();
        std::string all;
        char buffer[256];
        ssize_t n;
        while ((n = read(m_fds[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    int m_fds[2];
};

} // namespace daxi::test
