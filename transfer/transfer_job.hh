// One run of the transfer program, from its command line to its exit status.
#pragma once

#include <string>
#include <vector>

namespace daxi::transfer {

struct TransferOutcome {
    int status = 1;        // 0 on success
    bool stopped = false;  // by SIGTERM or SIGHUP: nobody is there to read the summary
};

// program is "dsz" or "gsz" (the graphic display).
TransferOutcome run_transfer(const std::string& program, const std::vector<std::string>& words);

} // namespace daxi::transfer
