#include "local_port.hh"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "descriptor.hh"
#include "pty_session.hh"

namespace daxi::test {

using namespace std::chrono_literals;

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

namespace {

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

} // namespace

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

bool comes_to_listen(std::unique_ptr<Child>& server, unsigned port)
{
    auto deadline = std::chrono::steady_clock::now() + scaled(10s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (listening(port, server->pid()))
            return true;
        if (server->wait(10ms))
            break;
    }
    server.reset();
    return false;
}

} // namespace daxi::test
