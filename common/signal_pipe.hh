// Signals turned into bytes on a pipe, so that a poll loop sees them.
// Catches SIGINT, SIGTERM, SIGHUP and SIGCHLD while it lives; ignores SIGPIPE
// (a child that ends closes its socket under us).
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "descriptor.hh"

namespace daxi {

class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe or a handler could not be set up; then nothing is
    // caught and problem() says why.
    bool valid() const { return m_read.valid(); }
    const std::string& problem() const { return m_problem; }
    int fd() const { return m_read.get(); }
    // The signals that arrived since the last call.
    std::vector<int> take();

private:
    static constexpr int caught_count = 5;
    void restore();

    Descriptor m_read;
    Descriptor m_write;
    struct sigaction m_saved[caught_count] {};
    int m_installed = 0;  // m_saved[0, m_installed) hold what to put back
    int m_previous_fd = -1;  // the pipe of the one this stands in for
    std::string m_problem;
};

} // namespace daxi
