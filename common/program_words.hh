// --help and --version: the two words every program answers, each alone on
// the command line, before it touches anything (a terminal, a file, a line).
#pragma once

#include <string>
#include <string_view>

namespace daxi {

struct ProgramAbout {
    std::string_view name;     // as the user types it
    std::string_view usage;    // the synopsis after the name; empty: none
    std::string_view summary;  // what the program does, one or more lines
};

// "NAME VERSION".
std::string version_text(std::string_view name);
// "Usage: NAME USAGE", then the summary.
std::string help_text(const ProgramAbout& about);

// When the arguments after argv[0] are exactly "--help" or "--version",
// writes the answer to standard output and exits 0; otherwise returns.
void answer_help_or_version(int argc, char** argv, const ProgramAbout& about);

} // namespace daxi
