// The port words of network lines: tcp:HOST:PORT, telnet:HOST:PORT and
// rfc2217:HOST:PORT, HOST a name, an IPv4 address or [IPv6].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daxi::line {

enum class NetworkKind {
    tcp,      // the bytes as they are
    telnet,   // telnet, binary both ways
    rfc2217,  // telnet with the far side's serial port set up by us
};

struct NetworkAddress {
    NetworkKind kind = NetworkKind::tcp;
    std::string host;  // without the brackets of an IPv6 address
    unsigned port = 0;
    std::string word;  // as the user wrote it
};

// True when the word starts like a network line, well formed or not.
bool is_network_word(std::string_view word);

// The parts of a network port word; nullopt with a message saying what is
// wrong with it.
std::optional<NetworkAddress> parse_network_address(std::string_view word, std::string& message);

// tcp, telnet, rfc2217.
std::string_view kind_name(NetworkKind kind);

// Whether the line speaks telnet.
inline bool uses_telnet(NetworkKind kind) { return kind != NetworkKind::tcp; }

} // namespace daxi::line
