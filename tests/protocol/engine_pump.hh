// Runs one engine on a real descriptor (a socketpair or a pseudo-terminal
// joined to a far side) with the real clock, as a driver would, for tests
// against real peers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine.hh"
#include "far_line.hh"
#include "far_program.hh"

namespace daxi::test {

struct PumpResult {
    bool finished = false;       // the engine finished within the bound
    bool far_closed = false;     // the descriptor reached its end
    std::string left;            // bytes the finished engine did not take
};

// Starts the engine, then feeds it what fd gives and writes what it makes,
// until it has finished and its output is written, or bound has passed.
PumpResult pump_engine(protocol::Engine& engine, int fd, std::chrono::milliseconds bound);

// Opens a line's device as a program on it would: raw and non-blocking,
// waiting for it to appear; -1 when it never does.
int open_pty_line(const std::string& path);

} // namespace daxi::test
