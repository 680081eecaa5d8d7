// The interactive session: a prompt showing the current directory, a line
// read with the terminal's line editing, run, and again, until EXIT or the
// end of input.
#pragma once

#include "outcome.hh"
#include "run_line.hh"

namespace daxi::interpreter {

// The longest line taken; a longer one is refused whole.
inline constexpr std::size_t session_line_limit = 8192;

Outcome run_session(Context& context);

} // namespace daxi::interpreter
