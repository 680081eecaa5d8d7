// Network port words: what each part becomes, and what a wrong one says.
#include <gtest/gtest.h>

#include "network_address.hh"

namespace daxi::line {
namespace {

TEST(NetworkAddress, WellFormedWordsGiveKindHostAndPort)
{
    struct Case {
        const char* word;
        NetworkKind kind;
        const char* host;
        unsigned port;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:2000", NetworkKind::tcp, "127.0.0.1", 2000},
        {"telnet:localhost:23", NetworkKind::telnet, "localhost", 23},
        {"rfc2217:console-7.example_lab:65535", NetworkKind::rfc2217, "console-7.example_lab", 65535},
        {"tcp:[::1]:1", NetworkKind::tcp, "::1", 1},
        {"telnet:[fe80::1%2]:3001", NetworkKind::telnet, "fe80::1%2", 3001},
        {"rfc2217:[::ffff:127.0.0.1]:7000", NetworkKind::rfc2217, "::ffff:127.0.0.1", 7000},
    };
    for (const Case& c : cases) {
        std::string message;
        auto address = parse_network_address(c.word, message);
        ASSERT_TRUE(address) << c.word << ": " << message;
        EXPECT_EQ(address->kind, c.kind) << c.word;
        EXPECT_EQ(address->host, c.host) << c.word;
        EXPECT_EQ(address->port, c.port) << c.word;
        EXPECT_EQ(address->word, c.word);
        EXPECT_TRUE(is_network_word(c.word));
    }
}

TEST(NetworkAddress, WrongWordsSayWhatIsWrong)
{
    struct Case {
        const char* word;
        const char* says;
    };
    const Case cases[] = {
        {"tcp:", "port tcp:: the port number is missing (tcp:HOST:PORT)"},
        {"tcp:host", "the port number is missing (tcp:HOST:PORT)"},
        {"telnet::23", "the host is missing (telnet:HOST:PORT)"},
        {"tcp:host:", "the port must be a number from 1 to 65535"},
        {"tcp:host:0", "the port must be a number from 1 to 65535"},
        {"tcp:host:65536", "the port must be a number from 1 to 65535"},
        {"tcp:host:99999999999", "the port must be a number from 1 to 65535"},
        {"tcp:host:-1", "the port must be a number from 1 to 65535"},
        {"tcp:host:23x", "the port must be a number from 1 to 65535"},
        {"rfc2217:::1:2000", "an IPv6 address goes between [ and ] (rfc2217:HOST:PORT)"},
        {"tcp:host:x:23", "too many colons"},
        {"tcp:[::1:2000", "the IPv6 address has no closing ]"},
        {"tcp:[::1]2000", "the port number is missing after ]"},
        {"tcp:[]:2000", "not an IPv6 address between [ and ]"},
        {"tcp:[host]:2000", "not an IPv6 address between [ and ]"},
        {"tcp:ho st:2000", "the host may hold only letters, digits, - . and _"},
        {"tcp:h\x1b[2Jost:2000", "the host may hold only letters, digits, - . and _"},
        {"telnet:h/st:23", "the host may hold only letters, digits, - . and _"},
        {"ssh:", "the host is missing (ssh:[USER@]HOST[:PORT])"},
        {"ssh:@host", "the user name before @ is missing"},
        {"ssh:me@", "the host is missing"},
        {"ssh:m e@host", "the user name may hold only letters, digits, - . and _"},
        {"ssh:me@host:0", "the port must be a number from 1 to 65535 (ssh:[USER@]HOST[:PORT])"},
        {"ssh:me@host:", "the port must be a number from 1 to 65535"},
        {"ssh:::1", "an IPv6 address goes between [ and ] (ssh:[USER@]HOST[:PORT])"},
        {"ssh:[::1", "the IPv6 address has no closing ]"},
        {"ssh:h\x1bst", "the host may hold only letters, digits, - . and _"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_FALSE(parse_network_address(c.word, message)) << c.word;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.word << " said: " << message;
    }
}

// The user and the port of an ssh: word may each be left to the SSH
// configuration: no user is empty, no port is 0.
TEST(NetworkAddress, SshWordsMayLeaveUserAndPortOut)
{
    struct Case {
        const char* word;
        const char* user;
        const char* host;
        unsigned port;
    };
    const Case cases[] = {
        {"ssh:console", "", "console", 0},
        {"ssh:port3@cons.example.net", "port3", "cons.example.net", 0},
        {"ssh:me@127.0.0.1:2222", "me", "127.0.0.1", 2222},
        {"ssh:[::1]", "", "::1", 0},
        {"ssh:a.b-c_d@[fe80::1%2]:22", "a.b-c_d", "fe80::1%2", 22},
    };
    for (const Case& c : cases) {
        std::string message;
        auto address = parse_network_address(c.word, message);
        ASSERT_TRUE(address) << c.word << ": " << message;
        EXPECT_EQ(address->kind, NetworkKind::ssh) << c.word;
        EXPECT_EQ(address->user, c.user) << c.word;
        EXPECT_EQ(address->host, c.host) << c.word;
        EXPECT_EQ(address->port, c.port) << c.word;
        EXPECT_FALSE(uses_telnet(address->kind));
    }
}

TEST(NetworkAddress, OnlyTheFourPrefixesAreNetworkWords)
{
    for (const char* word : {"tcp:x", "telnet:", "rfc2217:h:1", "ssh:h"})
        EXPECT_TRUE(is_network_word(word)) << word;
    for (const char* word : {"1", "/dev/ttyS0", "loop", "TCP:host:1", "tcp", "./tcp:host:1", ""})
        EXPECT_FALSE(is_network_word(word)) << word;
}

} // namespace
} // namespace daxi::line
