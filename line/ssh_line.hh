// A line to a shell at the far end of an SSH session (ssh:[USER@]HOST[:PORT]),
// on a pseudo-terminal there, as `ssh -t HOST` gives one: the bytes both ways
// as they are. The session runs in a relay thread; the line itself is a
// socket, so it can be polled like any other and handed down to a child
// while this process keeps the session.
#pragma once

#include <memory>
#include <string>

#include "descriptor.hh"
#include "line.hh"
#include "network_address.hh"
#include "ssh_relay.hh"
#include "ssh_session.hh"

namespace daxi::line {

class SshLine final : public Line {
public:
    // Connects, checks the host key, logs in and starts the far shell;
    // nullptr with a message the user can act on when it cannot.
    static std::unique_ptr<SshLine> open(const NetworkAddress& address, const SshOptions& options,
                                         std::string& message);
    ~SshLine() override;

    int fd() const override { return m_line.get(); }
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void drain(std::chrono::milliseconds bound) override;
    // An SSH session has no speed: any is taken.
    bool set_speed(unsigned long, std::string&) override { return true; }
    std::string describe() const override { return m_word; }

private:
    SshLine(std::string word, Descriptor line, std::unique_ptr<SshRelay> relay);
    std::string m_word;
    Descriptor m_line;
    std::unique_ptr<SshRelay> m_relay;
};

} // namespace daxi::line
