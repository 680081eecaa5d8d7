// A command line is split into words on blanks and tabs and on nothing else:
// no quoting, no redirection, no variables, so no character pasted into a line
// can change what runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daxi::interpreter {

std::vector<std::string> split_words(std::string_view line);

// ASCII letters compared without regard to case.
bool same_letters(std::string_view a, std::string_view b);

} // namespace daxi::interpreter
