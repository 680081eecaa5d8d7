// The loopback's far side: lrzsz, an independent peer, run in the loopback
// folder on a socketpair. Uploads arrive in its inbox; downloads send every
// file of its outbox (XMODEM: the first).
#pragma once

#include <string>
#include <vector>

#include "command_line.hh"

namespace daxi::transfer {

struct FarCommand {
    std::vector<std::string> argv;
    std::string folder;  // where it runs
};

FarCommand loopback_far_command(const Request& request, const std::string& inbox, const std::string& inbox_name,
                                const std::string& outbox, const std::vector<std::string>& outbox_files);

} // namespace daxi::transfer
