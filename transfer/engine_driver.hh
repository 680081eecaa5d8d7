// Runs a protocol engine on an open line: one poll loop over the line, the
// keys, the signals and the engine's own clock. The engine does the
// protocol; this moves its bytes, gives it the time, and turns keys and
// signals into a cancel or a skip.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine.hh"
#include "line.hh"
#include "signal_pipe.hh"
#include "transfer_keys.hh"

namespace daxi::transfer {

struct DriveSetup {
    line::Line* line = nullptr;
    bool line_is_device = true;      // an end of input is a hang-up; else the far program ended
    SignalPipe* signals = nullptr;
    TransferKeys* keys = nullptr;    // the terminal's, when there is one
    std::optional<double> pace;      // bytes a second each way, for a line with no speed of its own
    bool take_waiting = true;        // what the line holds already is read first, stale cancels dropped
    std::string waiting;             // bytes read off the line before, for the engine
    std::function<void()> tick;      // about ten times a second
    std::function<void(const std::string&)> note;  // a line for the display
};

struct DriveResult {
    std::string cancelled_by;  // this side's cancel: "Ctrl+C", ...; empty when none
    bool at_once = false;      // ended without a word to the other end
    bool stop_signal = false;  // a SIGTERM or SIGHUP came
    bool hangup = false;       // the line ended under it
    std::string failure;       // the loop itself failed
    std::string after;         // bytes after the engine's last frame, not its own
};

DriveResult drive_engine(protocol::Engine& engine, const DriveSetup& setup);

} // namespace daxi::transfer
