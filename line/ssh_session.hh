// An SSH session to the host of an ssh: port word, set up as `ssh -t` does:
// the user's SSH configuration read for the host, the host key checked
// against the known hosts, the user authenticated (the agent, then the key
// files, then a password or keyboard-interactive answers asked on the
// terminal), and one session channel with a pseudo-terminal and a shell.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "network_address.hh"
#include "window_size.hh"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_callbacks_struct;

namespace daxi::line {

struct SshOptions {
    std::chrono::milliseconds connect_bound {10000};  // name, connection
    std::chrono::milliseconds answer_bound {10000};   // each wait for the server during the set-up
};

class SshSession {
public:
    // The session, its channel open on the far shell and in non-blocking
    // mode; nullptr with a message the user can act on when it cannot be had.
    static std::unique_ptr<SshSession> open(const NetworkAddress& address, const SshOptions& options,
                                            std::string& message);
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    ssh_session_struct* session() const { return m_session; }
    ssh_channel_struct* channel() const { return m_channel; }
    // The connection's socket.
    int fd() const;
    // The terminal whose size the far pseudo-terminal was given (-1: none,
    // then 80 x 24), and that size.
    int terminal_fd() const { return m_terminal_fd; }
    WindowSize terminal_window() const { return m_window; }

private:
    SshSession();
    ssh_session_struct* m_session = nullptr;
    ssh_channel_struct* m_channel = nullptr;
    std::unique_ptr<ssh_callbacks_struct> m_callbacks;  // libssh holds on to them
    int m_terminal_fd = -1;
    WindowSize m_window {80, 24};
};

} // namespace daxi::line
