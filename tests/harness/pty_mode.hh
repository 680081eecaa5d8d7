// The terminal mode of a session, as its pty's master reports it (on Linux
// the master gives the slave's mode): what a program left behind, and
// whether it waits in a key read or a line read.
#pragma once

#include "pty_session.hh"

#include <string>

namespace daxi::test {

// The mode of a terminal as stty -g prints it, so that a failure shows what
// changed; the error when it cannot be had.
std::string terminal_mode(int fd);
// The mode every new pty, and so every session, starts with.
std::string fresh_terminal_mode();

// No canonical input: the mode of a key read.
bool in_key_read(const PtySession& session);
// Canonical, with Ctrl+Z ending the line: the mode of a line read.
bool in_line_read(const PtySession& session);
// In a key read, and still in it once the output has gone quiet: all the
// program wrote before the read is on the screen by then.
bool settled_in_key_read(PtySession& session);

} // namespace daxi::test
