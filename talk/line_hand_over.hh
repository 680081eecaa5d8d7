// Lends the open line to the children started while it lives: what
// line::hand_off names goes into the environment, and the descriptor stays
// open across their exec.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "line.hh"

namespace daxi::talk {

class LineHandOver {
public:
    LineHandOver(const line::Line& line, const std::string& port_word);
    ~LineHandOver();  // close-on-exec again, the environment as found
    LineHandOver(const LineHandOver&) = delete;
    LineHandOver& operator=(const LineHandOver&) = delete;

private:
    int m_fd;
    int m_flags;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_found;  // name, value before
};

} // namespace daxi::talk
