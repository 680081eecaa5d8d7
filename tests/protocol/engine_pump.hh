// Runs one engine on a real descriptor (a socketpair or a pseudo-terminal
// joined to a far side) with the real clock, as a driver would, for tests
// against real peers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine.hh"

namespace daxi::test {

struct PumpResult {
    bool finished = false;       // the engine finished within the bound
    bool far_closed = false;     // the descriptor reached its end
    std::string left;            // bytes the finished engine did not take
};

// Starts the engine, then feeds it what fd gives and writes what it makes,
// until it has finished and its output is written, or bound has passed.
PumpResult pump_engine(protocol::Engine& engine, int fd, std::chrono::milliseconds bound);

// Opens the pseudo-terminal a relay (socat's pty,link=PATH) makes, in raw
// mode, waiting for it to appear; -1 when it never does.
int open_pty_line(const std::string& path);

// A far side program on one end of a socketpair, in folder, its stderr kept
// in a file of that folder; killed by PID if still running at the end.
class FarProgram {
public:
    FarProgram(const std::vector<std::string>& argv, const std::string& folder);
    ~FarProgram();
    FarProgram(const FarProgram&) = delete;
    FarProgram& operator=(const FarProgram&) = delete;

    int fd() const { return m_fd; }  // our end, non-blocking
    // Its exit status, if it ended within bound (128 + n for a signal).
    std::optional<int> wait(std::chrono::milliseconds bound);
    std::string errors() const;     // what it wrote to stderr

private:
    int m_fd = -1;
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_errors_path;
};

} // namespace daxi::test
