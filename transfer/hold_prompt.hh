// Holds the summary on the screen: the menu repaints as soon as the transfer
// program returns, so before it does, "Press a key to return (N s)" counts
// down, and ends at the first key (read whole and used up) or at 0. Only when
// standard input and output are both a terminal.
#pragma once

#include <optional>
#include <string>

namespace daxi::transfer {

inline constexpr int default_hold_seconds = 5;

// DAXI_HOLD_SECONDS: whole seconds from 0 (no wait) to 3600; unset, empty
// or anything else gives the default.
int hold_seconds(const std::optional<std::string>& setting);

// Waits as above; a signal that would end the program (Ctrl+C, SIGTERM,
// a hang-up) only ends the wait. The terminal's mode is given back.
void hold_for_key(int in_fd, int out_fd, int seconds);

} // namespace daxi::transfer
