// Connecting: to a name, to IPv4 and IPv6 addresses, and what each failure
// says (nothing listening, no answer within the bound).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>
#include <sys/socket.h>

#include <vector>

#include "network_connect.hh"
#include "pty_session.hh"
#include "ser2net_fixture.hh"

namespace daxi::line {
namespace {

using namespace std::chrono_literals;
using test::scaled;

// A listener on the loopback that accepts nothing; with backlog 0 and its
// queue filled, further connections get no answer at all.
struct Listener {
    explicit Listener(int family, int backlog = 16)
        : socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_storage storage {};
        socklen_t size = 0;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            size = sizeof *v6;
        }
        ok = socket.get() >= 0 && ::bind(socket.get(), reinterpret_cast<sockaddr*>(&storage), size) == 0
             && ::listen(socket.get(), backlog) == 0
             && ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&storage), &size) == 0;
        port = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    }
    Descriptor socket;
    bool ok = false;
    unsigned port = 0;
};

NetworkAddress address_of(const std::string& word)
{
    std::string message;
    auto address = parse_network_address(word, message);
    EXPECT_TRUE(address) << message;
    return address.value_or(NetworkAddress{});
}

TEST(NetworkConnect, ReachesAListenerByNameAndByEitherAddressFamily)
{
    Listener v4(AF_INET);
    ASSERT_TRUE(v4.ok);
    for (std::string host : {"127.0.0.1", "localhost"}) {
        std::string message;
        Descriptor socket = connect_network(address_of("tcp:" + host + ":" + std::to_string(v4.port)), scaled(5s), message);
        EXPECT_GE(socket.get(), 0) << host << ": " << message;
    }
    Listener v6(AF_INET6);
    if (!v6.ok)
        GTEST_SKIP() << "no IPv6 loopback here";
    std::string message;
    Descriptor socket = connect_network(address_of("tcp:[::1]:" + std::to_string(v6.port)), scaled(5s), message);
    EXPECT_GE(socket.get(), 0) << message;
}

TEST(NetworkConnect, NothingListeningIsARefusal)
{
    unsigned port = test::unused_port();
    std::string message;
    Descriptor socket = connect_network(address_of("telnet:127.0.0.1:" + std::to_string(port)), scaled(5s), message);
    EXPECT_LT(socket.get(), 0);
    EXPECT_EQ(message, "port telnet:127.0.0.1:" + std::to_string(port)
                           + ": connection refused: nothing is listening on 127.0.0.1 port " + std::to_string(port));
}

TEST(NetworkConnect, NoAnswerEndsAtTheBound)
{
    Listener full(AF_INET, 0);
    ASSERT_TRUE(full.ok);
    // Fill the accept queue; the kernel then drops further handshakes.
    std::vector<Descriptor> fillers;
    std::string message;
    auto address = address_of("tcp:127.0.0.1:" + std::to_string(full.port));
    for (int i = 0; i < 8; ++i) {
        Descriptor filler = connect_network(address, 300ms, message);
        if (filler.get() < 0)
            break;
        fillers.push_back(std::move(filler));
    }
    ASSERT_FALSE(fillers.empty());
    auto start = std::chrono::steady_clock::now();
    message.clear();
    Descriptor socket = connect_network(address, 700ms, message);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(socket.get(), 0);
    EXPECT_EQ(message, "port " + address.word + ": no answer from 127.0.0.1 port " + std::to_string(full.port)
                           + ": timed out after 0.7 s");
    EXPECT_GE(took, 650ms);
    EXPECT_LT(took, scaled(5s));
}

TEST(NetworkConnect, ANameNotFoundIsSaidSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own, so that no query leaves this machine";
    test::TempDir folder;
    Descriptor output(::open((folder / "said").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    test::Child probe({RESOLVE_PROBE, "nowhere.invalid", folder.str()}, folder.str(), -1, output.get());
    auto status = probe.wait(scaled(30s));
    ASSERT_TRUE(status.has_value());
    if (*status == 77)
        GTEST_SKIP() << "this machine cannot give the probe a network namespace of its own";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(test::read_file(folder / "said"), "port tcp:nowhere.invalid:23: name not found: nowhere.invalid\n");
}

} // namespace
} // namespace daxi::line
