// ser2net runs in the foreground (-n) without UUCP locks (-u) and with its
// pid file in the test's folder, so that tests running side by side share
// nothing; mDNS is off so that it announces nothing off this machine.
#include "ser2net_fixture.hh"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <filesystem>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "descriptor.hh"
#include "pty_session.hh"

namespace daxi::test {

namespace {

std::string accepter(Ser2netMode mode, unsigned port)
{
    std::string address = "tcp,127.0.0.1," + std::to_string(port);
    switch (mode) {
    case Ser2netMode::raw: return address;
    case Ser2netMode::telnet: return "telnet," + address;
    case Ser2netMode::rfc2217: return "telnet(rfc2217)," + address;
    }
    return address;
}

} // namespace

std::string line_kind(Ser2netMode mode)
{
    switch (mode) {
    case Ser2netMode::raw: return "tcp";
    case Ser2netMode::telnet: return "telnet";
    case Ser2netMode::rfc2217: return "rfc2217";
    }
    return "tcp";
}

unsigned unused_port()
{
    Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    return ntohs(address.sin_port);
}

// Whether process pid holds the socket with this inode.
bool holds_socket(pid_t pid, const std::string& inode)
{
    const std::string wanted = "socket:[" + inode + "]";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == wanted)
            return true;
    }
    return false;
}

// Whether pid listens on 127.0.0.1:port. Another test's server may have
// taken the same port between our look and our server's bind: only our own
// listener counts.
bool listening(unsigned port, pid_t pid)
{
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
        if (local == wanted && state == "0A" && holds_socket(pid, inode))
            return true;
    }
    return false;
}

PtyPair::PtyPair(const std::string& folder) : m_served(folder + "/served"), m_far(folder + "/far")
{
    m_socat = std::make_unique<Child>(std::vector<std::string>{"socat", "PTY,link=" + m_served + ",raw,echo=0",
                                                               "PTY,link=" + m_far + ",raw,echo=0"},
                                      folder);
    if (!wait_for_file(m_served, scaled(10s)) || !wait_for_file(m_far, scaled(10s)))
        throw std::runtime_error("socat did not make the pty pair");
}

Ser2netPort::Ser2netPort(Ser2netMode mode, std::string options)
    : m_mode(mode), m_options(std::move(options)), m_pair(m_dir.str())
{
    // Another test may take the port between our look and ser2net's bind.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start_server())
            return;
    throw std::runtime_error("ser2net did not start listening");
}

bool Ser2netPort::start_server()
{
    m_port = unused_port();
    std::string config = m_dir / "ser2net.yaml";
    write_file(config, "%YAML 1.1\n---\n"
                       "connection: &under_test\n"
                       "  accepter: " + accepter(m_mode, m_port) + "\n"
                       "  connector: serialdev," + served_device() + ",115200n81,local\n"
                       "  options:\n"
                       "    mdns: false\n" + m_options);
    m_server = std::make_unique<Child>(
        std::vector<std::string>{"ser2net", "-n", "-u", "-P", m_dir / "ser2net.pid", "-c", config}, m_dir.str());
    auto deadline = std::chrono::steady_clock::now() + scaled(10s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (listening(m_port, m_server->pid()))
            return true;
        if (m_server->wait(10ms))
            break;
    }
    m_server.reset();
    return false;
}

std::string Ser2netPort::word() const
{
    return line_kind(m_mode) + ":127.0.0.1:" + std::to_string(m_port);
}

bool Ser2netPort::serving() const
{
    if (!m_server)
        return false;
    std::error_code error;
    auto device = std::filesystem::canonical(served_device(), error);
    std::filesystem::path descriptors = "/proc/" + std::to_string(m_server->pid()) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == device)
            return true;
    }
    return false;
}

bool Ser2netPort::wait_serving(std::chrono::milliseconds bound) const
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!serving()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, 5);
    }
    return true;
}

void Ser2netPort::stop_server()
{
    m_server.reset();
}

Ser2netPort::~Ser2netPort()
{
    m_server.reset();
}

} // namespace daxi::test
