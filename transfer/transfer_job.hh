// One run of the transfer program, from its command line to its exit status.
#pragma once

#include <string>
#include <vector>

#include "line.hh"
#include "terminal_mode.hh"

namespace daxi::transfer {

struct TransferOutcome {
    int status = 1;        // 0 on success
    bool stopped = false;  // by SIGTERM or SIGHUP: nobody is there to read the summary
};

// program is "dsz" or "gsz" (the graphic display).
TransferOutcome run_transfer(const std::string& program, const std::vector<std::string>& words);

// A transfer over a line already open (under `t`): the words' port names it.
// after: what the far side sent after the transfer's last frame, for the
// caller to show.
struct LineTransferOutcome {
    int status = 1;
    std::string after;
};
// mode: the terminal's, which the caller holds.
LineTransferOutcome run_transfer_on(const std::string& program, const std::vector<std::string>& words,
                                    line::Line& line, TerminalMode& mode);

} // namespace daxi::transfer
