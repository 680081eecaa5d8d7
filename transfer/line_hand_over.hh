// Lends the open line to the children started while it lives: the
// descriptor stays open across their exec, and the environment names it
// and the port it was opened for.
#pragma once

#include <optional>
#include <string>

namespace daxi::transfer {

class LineHandOver {
public:
    LineHandOver(int fd, const std::string& port_word);
    ~LineHandOver();  // close-on-exec again, the environment as found
    LineHandOver(const LineHandOver&) = delete;
    LineHandOver& operator=(const LineHandOver&) = delete;

private:
    int m_fd;
    int m_flags;
    std::optional<std::string> m_fd_before, m_port_before;
};

} // namespace daxi::transfer
