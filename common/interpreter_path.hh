// Where the bundled command interpreter is, and COMSPEC set to it when the
// environment names none, as DOS sets COMSPEC at boot.
#pragma once

#include <string>

namespace daxi {

// <directory of the running program>/../libexec/daxi/command. Empty when the
// program's own place cannot be found.
std::string bundled_interpreter_path(const char* argv0);

// Exports COMSPEC as the bundled interpreter when it is not in the
// environment at all; a COMSPEC that is set, even empty, is left alone.
void export_default_interpreter(const char* argv0);

} // namespace daxi
