// The commands the interpreter carries out itself, named in any letter case:
// rename/ren, cd/chdir, exit.
#pragma once

#include "outcome.hh"

#include <string>
#include <string_view>
#include <vector>

namespace daxi::interpreter {

// words[0] is the command's own name.
using Builtin = Outcome (*)(const std::vector<std::string>& words);

// The built-in of that name, or nullptr.
Builtin find_builtin(std::string_view name);

} // namespace daxi::interpreter
