// Looks a name up where no query can leave the machine: in a network
// namespace of its own (only its loopback), with a resolver configuration
// naming 127.0.0.1, where a small responder answers every query "no such
// name". Prints what connecting to tcp:NAME:PORT said; exit 0 when the
// connection failed, 1 when it did not, 77 when it cannot isolate itself.
//
// resolve_probe NAME
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network_connect.hh"

namespace {

constexpr int cannot_isolate = 77;

bool fail(const char* what)
{
    std::fprintf(stderr, "resolve_probe: %s: %s\n", what, std::strerror(errno));
    return false;
}

bool bring_loopback_up()
{
    daxi::Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request {};
    std::strcpy(request.ifr_name, "lo");
    if (::ioctl(socket.get(), SIOCGIFFLAGS, &request) != 0)
        return fail("lo flags");
    request.ifr_flags |= IFF_UP;
    return ::ioctl(socket.get(), SIOCSIFFLAGS, &request) == 0 || fail("lo up");
}

// Writes text to a private file and mounts it over target.
bool cover(const char* target, const std::string& text, const std::string& folder)
{
    std::string path = folder + "/" + std::strrchr(target, '/');
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return fail("write cover file");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    return ::mount(path.c_str(), target, "none", MS_BIND, nullptr) == 0 || fail(target);
}

bool isolate(const std::string& folder)
{
    if (::access("/var/run/nscd/socket", F_OK) == 0) {
        std::fprintf(stderr, "resolve_probe: nscd would look the name up outside\n");
        return false;
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return fail("unshare");
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("private mounts");
    return bring_loopback_up() && cover("/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:2\n", folder)
           && cover("/etc/nsswitch.conf", "hosts: files dns\n", folder);
}

// Answers each query with its own question and NXDOMAIN.
void answer_no_such_name(int socket)
{
    unsigned char packet[512];
    for (;;) {
        sockaddr_in from {};
        socklen_t size = sizeof from;
        ssize_t got = ::recvfrom(socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 12)
            continue;
        packet[2] = 0x80 | (packet[2] & 0x01);  // a response; recursion desired as asked
        packet[3] = 0x80 | 3;                   // recursion available; no such name
        std::memset(packet + 6, 0, 6);          // no answers, authorities or additions
        ::sendto(socket, packet, size_t(got), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: resolve_probe NAME FOLDER\n");
        return 2;
    }
    if (!isolate(argv[2]))
        return cannot_isolate;
    daxi::Descriptor responder(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(responder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("bind 127.0.0.1:53");
        return cannot_isolate;
    }
    std::thread([socket = responder.get()] { answer_no_such_name(socket); }).detach();

    std::string message;
    daxi::line::NetworkAddress target {daxi::line::NetworkKind::tcp, argv[1], 23, std::string("tcp:") + argv[1] + ":23"};
    daxi::Descriptor connection = daxi::line::connect_network(target, std::chrono::seconds(10), message);
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    ::_exit(connection.get() < 0 ? 0 : 1);
}
