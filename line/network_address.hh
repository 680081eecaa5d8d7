// The port words of network lines: tcp:HOST:PORT, telnet:HOST:PORT,
// rfc2217:HOST:PORT and ssh:[USER@]HOST[:PORT], HOST a name, an IPv4
// address or [IPv6].
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daxi::line {

enum class NetworkKind {
    tcp,      // the bytes as they are
    telnet,   // telnet, binary both ways
    rfc2217,  // telnet with the far side's serial port set up by us
    ssh,      // a shell on a pseudo-terminal at the far end of an SSH session
};

struct NetworkAddress {
    NetworkKind kind = NetworkKind::tcp;
    std::string host;  // without the brackets of an IPv6 address
    unsigned port = 0; // 0 for ssh: without one (the SSH configuration's, else 22)
    std::string word;  // as the user wrote it
    std::string user {};  // ssh: only; empty for the SSH configuration's, else our own
};

// True when the word starts like a network line, well formed or not.
bool is_network_word(std::string_view word);

// The parts of a network port word; nullopt with a message saying what is
// wrong with it.
std::optional<NetworkAddress> parse_network_address(std::string_view word, std::string& message);

// tcp, telnet, rfc2217, ssh.
std::string_view kind_name(NetworkKind kind);

// Whether the line speaks telnet.
inline bool uses_telnet(NetworkKind kind) { return kind == NetworkKind::telnet || kind == NetworkKind::rfc2217; }

} // namespace daxi::line
