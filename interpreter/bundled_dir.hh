// Where the programs bundled with the interpreter live: it sits in
// P/libexec/daxi/, they in P/bin/ (in the build tree as in an install).
#pragma once

#include <string>

namespace daxi::interpreter {

// <directory of this program>/../../bin, or empty when this program's own
// path cannot be told.
std::string bundled_bin_dir();

} // namespace daxi::interpreter
