// Network port words.
#include "network_address.hh"
#include "decimal_number.hh"

#include <array>
#include <utility>

namespace daxi::line {

namespace {

constexpr std::array<std::pair<std::string_view, NetworkKind>, 4> prefixes {{
    {"tcp:", NetworkKind::tcp},
    {"telnet:", NetworkKind::telnet},
    {"rfc2217:", NetworkKind::rfc2217},
    {"ssh:", NetworkKind::ssh},
}};

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_';
}

bool is_ipv6_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'
           || c == '%';
}

std::optional<unsigned> port_number(std::string_view text)
{
    const auto value = decimal_number(text, 65535);
    if (!value || *value < 1)
        return std::nullopt;
    return unsigned(*value);
}

// HOST:PORT after the kind's prefix: host and port text, or a message.
bool split_host_port(std::string_view rest, std::string_view usage, std::string& host, std::string_view& port,
                     std::string& message)
{
    if (!rest.empty() && rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            message = "the IPv6 address has no closing ] (" + std::string(usage) + ")";
            return false;
        }
        host = std::string(rest.substr(1, close - 1));
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.%") != std::string::npos
            || host.find(':') == std::string::npos) {
            message = "not an IPv6 address between [ and ] (" + std::string(usage) + ")";
            return false;
        }
        rest.remove_prefix(close + 1);
        if (rest.empty() || rest.front() != ':') {
            message = "the port number is missing after ] (" + std::string(usage) + ")";
            return false;
        }
        port = rest.substr(1);
        return true;
    }
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
        message = "the port number is missing (" + std::string(usage) + ")";
        return false;
    }
    host = std::string(rest.substr(0, colon));
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
        bool looks_ipv6 = true;
        for (char c : host)
            looks_ipv6 = looks_ipv6 && is_ipv6_character(c);
        message = looks_ipv6 ? "an IPv6 address goes between [ and ] (" + std::string(usage) + ")"
                             : "too many colons (" + std::string(usage) + ")";
        return false;
    }
    if (host.empty()) {
        message = "the host is missing (" + std::string(usage) + ")";
        return false;
    }
    for (char c : host) {
        if (!is_name_character(c)) {
            message = "the host may hold only letters, digits, - . and _ (" + std::string(usage) + ")";
            return false;
        }
    }
    return true;
}

// [USER@]HOST[:PORT] after ssh:, the port left 0 when not given.
bool split_ssh_address(std::string_view rest, NetworkAddress& address, std::string& message)
{
    const std::string usage = "ssh:[USER@]HOST[:PORT]";
    if (size_t at = rest.find('@'); at != std::string_view::npos) {
        address.user = std::string(rest.substr(0, at));
        rest.remove_prefix(at + 1);
        if (address.user.empty()) {
            message = "the user name before @ is missing (" + usage + ")";
            return false;
        }
        for (char c : address.user) {
            if (!is_name_character(c)) {
                message = "the user name may hold only letters, digits, - . and _ (" + usage + ")";
                return false;
            }
        }
    }
    bool bracketed = !rest.empty() && rest.front() == '[';
    bool has_port = bracketed ? rest.find("]:") != std::string_view::npos : rest.find(':') != std::string_view::npos;
    if (bracketed && !has_port && rest.back() == ']') {
        // [IPv6] alone: checked as with a port, which is then taken off.
        std::string with_port = std::string(rest) + ":22";
        std::string_view port;
        return split_host_port(with_port, usage, address.host, port, message);
    }
    if (!has_port && !bracketed) {
        std::string_view port;
        std::string with_port = std::string(rest) + ":22";
        return split_host_port(with_port, usage, address.host, port, message);
    }
    std::string_view port_text;
    if (!split_host_port(rest, usage, address.host, port_text, message))
        return false;
    if (auto port = port_number(port_text)) {
        address.port = *port;
        return true;
    }
    message = "the port must be a number from 1 to 65535 (" + usage + ")";
    return false;
}

} // namespace

bool is_network_word(std::string_view word)
{
    for (const auto& [prefix, kind] : prefixes)
        if (word.starts_with(prefix))
            return true;
    return false;
}

std::string_view kind_name(NetworkKind kind)
{
    for (const auto& [prefix, listed] : prefixes)
        if (listed == kind)
            return prefix.substr(0, prefix.size() - 1);
    return "tcp";
}

std::optional<NetworkAddress> parse_network_address(std::string_view word, std::string& message)
{
    NetworkAddress address;
    address.word = std::string(word);
    std::string_view rest;
    bool known = false;
    for (const auto& [prefix, kind] : prefixes) {
        if (word.starts_with(prefix)) {
            address.kind = kind;
            rest = word.substr(prefix.size());
            known = true;
        }
    }
    std::string usage = known ? std::string(kind_name(address.kind)) + ":HOST:PORT" : "tcp:HOST:PORT";
    std::string detail;
    std::string_view port_text;
    if (!known) {
        detail = "not a network line (" + usage + ", telnet:HOST:PORT, rfc2217:HOST:PORT or ssh:[USER@]HOST[:PORT])";
    } else if (address.kind == NetworkKind::ssh) {
        split_ssh_address(rest, address, detail);
    } else if (split_host_port(rest, usage, address.host, port_text, detail)) {
        if (auto port = port_number(port_text))
            address.port = *port;
        else
            detail = "the port must be a number from 1 to 65535 (" + usage + ")";
    }
    if (!detail.empty()) {
        message = "port " + std::string(word) + ": " + detail;
        return std::nullopt;
    }
    return address;
}

} // namespace daxi::line
