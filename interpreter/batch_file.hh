// A .bat file is a list of command lines, run one after the other by this
// interpreter as if typed. Nothing in it is expanded (no %1, no variables);
// EXIT ends the batch file. The status is that of its last line.
#pragma once

#include "outcome.hh"
#include "run_line.hh"

#include <string>

namespace daxi::interpreter {

// Batch files that run batch files stop here, so a file that runs itself ends.
inline constexpr int batch_depth_limit = 16;

// The most a batch file may hold; it is read whole before its first line runs.
inline constexpr std::size_t batch_size_limit = 1 << 20;

Outcome run_batch(const std::string& path, Context& context);

} // namespace daxi::interpreter
