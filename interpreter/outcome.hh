// What running one line leaves behind.
#pragma once

namespace daxi::interpreter {

struct Outcome {
    int status = 0;      // the program's exit status, 128+n for signal n
    bool leave = false;  // EXIT was run: the session or batch ends
};

// Statuses of failures inside the interpreter, as POSIX shells use them.
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;
inline constexpr int status_cannot_run = 126;
inline constexpr int status_not_found = 127;

} // namespace daxi::interpreter
