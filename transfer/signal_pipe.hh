// Signals turned into bytes on a pipe, so the relay's poll loop sees them.
// Catches SIGINT, SIGTERM, SIGHUP and SIGCHLD while it lives; ignores SIGPIPE
// (a child that ends closes its socket under us).
#pragma once

#include <csignal>
#include <vector>

#include "unique_fd.hh"

namespace daxi::transfer {

class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    bool valid() const { return m_read.valid(); }
    int fd() const { return m_read.get(); }
    // The signals that arrived since the last call.
    std::vector<int> take();

private:
    UniqueFd m_read;
    UniqueFd m_write;
    struct sigaction m_saved[5] {};
};

} // namespace daxi::transfer
