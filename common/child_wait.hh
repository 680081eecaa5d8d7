// Waiting for a child the program started. When the program is asked to stop
// meanwhile (its input cut by SIGHUP or SIGTERM), the child is asked too, and
// it is given a bound to end before it is killed, so that nothing the program
// started outlives it: a transfer would go on holding the line and drawing
// over whatever runs next on the terminal.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace daxi {

// How long a child asked to stop has before SIGKILL. A transfer program
// needs a few seconds to cancel its session on the line.
inline constexpr std::chrono::milliseconds child_stop_bound{10'000};

// Reaps child; its raw wait status. cut_before_start: the input was already
// cut when the child started, so the program is running its own ending
// steps and the child is one of them; then the cut is not passed on.
int wait_for_child(pid_t child, bool cut_before_start, std::chrono::milliseconds stop_bound = child_stop_bound);

} // namespace daxi
