// Carries the bytes of an SSH session's channel to and from one end of a
// socketpair, in a thread of its own. The other end is the line: a plain
// socket that a poll loop can wait on without libssh's own buffers hiding
// bytes from it, and that a child can be handed, while the session (its
// keys and counters) stays in this process and goes on here.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "descriptor.hh"
#include "ssh_session.hh"

namespace daxi::line {

class SshRelay {
public:
    // Starts relaying between session's channel and far_end; throws
    // std::system_error when the thread or its stop pipe cannot be had.
    SshRelay(std::unique_ptr<SshSession> session, Descriptor far_end);
    // Sends on what the line has written (at most the bound), then ends
    // the session.
    ~SshRelay();
    SshRelay(const SshRelay&) = delete;
    SshRelay& operator=(const SshRelay&) = delete;

    // Whether bytes taken from the socketpair have still to leave.
    bool holding() const { return m_holding.load(); }
    // The connection's socket, whose send queue the line's drain watches.
    int connection_fd() const { return m_connection_fd; }

private:
    void run();
    // One turn of moving what can be moved without waiting; whether anything moved.
    bool move();
    bool wait();
    void follow_window();
    void finish();

    std::unique_ptr<SshSession> m_session;
    Descriptor m_far_end;
    Descriptor m_stop_read;
    Descriptor m_stop_write;
    int m_connection_fd = -1;
    std::string m_to_far;    // from the line, for the channel
    size_t m_to_far_start = 0;
    std::string m_to_line;   // from the channel, for the line
    size_t m_to_line_start = 0;
    bool m_far_ended = false;   // the channel or the connection is gone
    bool m_line_ended = false;  // the line's end closed
    bool m_stopping = false;
    std::atomic<bool> m_holding {false};
    WindowSize m_window;  // what the far pseudo-terminal was last told
    std::chrono::steady_clock::time_point m_next_window_look{};
    std::thread m_thread;
};

} // namespace daxi::line
