// A far side as a program at the other end of a socketpair: what a test
// runs an engine against directly, and what stands behind a FarLine.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hh"

namespace daxi::test {

class FarProgram {
public:
    // Runs argv in folder; its errors are kept, out of the folder.
    FarProgram(const std::vector<std::string>& argv, const std::string& folder);
    ~FarProgram();
    FarProgram(const FarProgram&) = delete;
    FarProgram& operator=(const FarProgram&) = delete;

    int fd() const { return m_fd; }  // our end, non-blocking
    pid_t pid() const { return m_child->pid(); }
    // Its exit status, if it ended within bound (128 + n for a signal).
    std::optional<int> wait(std::chrono::milliseconds bound) { return m_child->wait(bound); }
    std::string errors() const;  // what it wrote to stderr

private:
    int m_fd = -1;
    int m_errors = -1;
    std::optional<Child> m_child;
};

} // namespace daxi::test
