// The host key check of an SSH line, against the user's known hosts: a key
// found there goes on, a changed one is refused with both fingerprints, and
// an unknown one is refused with its own, unless the user at a terminal says
// yes, when it is added. Nothing is added without that yes.
#pragma once

#include <string>

#include "terminal_prompt.hh"

struct ssh_session_struct;

namespace daxi::line {

struct HostKeyPlace {
    std::string host;         // as the user named it
    unsigned port = 22;
    std::string known_hosts;  // the file checked and added to
    std::string word;         // the port word, for how to try again
};

// True when the host may be trusted; a message saying why not otherwise.
bool check_host_key(ssh_session_struct* session, const HostKeyPlace& place, TerminalPrompt& prompt,
                    std::string& message);

} // namespace daxi::line
