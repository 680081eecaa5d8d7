// A port served by ser2net on 127.0.0.1: one end of a socat pty pair served
// raw, as telnet, or as telnet with RFC 2217, the other end left for the far
// side. Both programs are started here and stopped by their PIDs.
#pragma once

#include <memory>
#include <string>

#include "temp_dir.hh"
#include "transfer_fixture.hh"

namespace daxi::test {

// Two pseudo-terminals joined by socat: what is written on one is read on
// the other, as on a null-modem cable.
class PtyPair {
public:
    // Makes them in folder; throws when socat does not within a bound.
    explicit PtyPair(const std::string& folder);
    const std::string& served_device() const { return m_served; }
    const std::string& far_device() const { return m_far; }

private:
    std::string m_served;
    std::string m_far;
    std::unique_ptr<Child> m_socat;
};

enum class Ser2netMode { raw, telnet, rfc2217 };

// The port word of the line kind that reaches a mode: tcp, telnet, rfc2217.
std::string line_kind(Ser2netMode mode);

class Ser2netPort {
public:
    // Throws when socat or ser2net does not come up within a bound. options
    // are more lines of the connection's options ("    name: value\n").
    explicit Ser2netPort(Ser2netMode mode, std::string options = {});
    ~Ser2netPort();
    Ser2netPort(const Ser2netPort&) = delete;
    Ser2netPort& operator=(const Ser2netPort&) = delete;

    unsigned port() const { return m_port; }
    // tcp:127.0.0.1:PORT, telnet:..., rfc2217:...
    std::string word() const;
    // The end ser2net serves, and the end for the far side.
    const std::string& served_device() const { return m_pair.served_device(); }
    const std::string& far_device() const { return m_pair.far_device(); }
    std::string folder() const { return m_dir.str(); }
    // Whether ser2net has the served end open: it opens it for a connection
    // and closes it after, putting its settings back.
    bool serving() const;
    // Waits, at most bound, until it has.
    bool wait_serving(std::chrono::milliseconds bound) const;
    // Stops ser2net now; the connections it served close.
    void stop_server();
    pid_t server_pid() const { return m_server ? m_server->pid() : -1; }

private:
    bool start_server();
    Ser2netMode m_mode;
    std::string m_options;
    TempDir m_dir;
    PtyPair m_pair;
    unsigned m_port = 0;
    std::unique_ptr<Child> m_server;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
unsigned unused_port();

// Whether something listens on 127.0.0.1:port (from /proc/net/tcp, without
// connecting).
bool listening(unsigned port);
// Whether process pid itself listens there: another test's server may have
// taken the port between a look and a bind.
bool listening(unsigned port, pid_t pid);

} // namespace daxi::test
