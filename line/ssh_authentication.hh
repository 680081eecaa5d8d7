// Logging in on an SSH session: the agent and the key files first (a key's
// passphrase asked on the terminal), then keyboard-interactive or a password
// asked there without echo. Nothing typed is kept, logged or shown.
#pragma once

#include <string>

#include "terminal_prompt.hh"

struct ssh_session_struct;
struct ssh_callbacks_struct;

namespace daxi::line {

struct LoginPlace {
    std::string user;
    std::string host;
    std::string ssh_dir;  // where the key files are looked for
};

// True once the server takes us; a message naming the methods tried and
// those the server offers otherwise. callbacks are the session's, which must
// outlive it; a key's passphrase is asked through them.
bool authenticate(ssh_session_struct* session, const LoginPlace& place, TerminalPrompt& prompt,
                  ssh_callbacks_struct& callbacks, std::string& message);

} // namespace daxi::line
