// One run of the transfer program, from its command line to its exit status.
#pragma once

#include <string>
#include <vector>

namespace daxi::transfer {

// program is "dsz" or "gsz" (the graphic display); returns 0 on success.
int run_transfer(const std::string& program, const std::vector<std::string>& words);

} // namespace daxi::transfer
