// What the word after "port" names: COMn, a device path, the loopback, or a
// network line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "network_address.hh"

namespace daxi::line {

struct PortTarget {
    bool loopback = false;
    std::string device;  // empty for the loopback
    std::string label;   // what the user calls it: COM1, the path, loop
    std::string word;    // as the user gave it
    std::optional<NetworkAddress> network;  // a network line, which has no device
};

struct PortError {
    std::string message;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// n means COMn: $DAXI_COM<n> when set (a device, loop or a network word),
// else /dev/ttyS<n-1>.
std::variant<PortTarget, PortError> resolve_port(const std::string& word, const EnvironmentLookup& env);

// The process environment.
std::optional<std::string> process_environment(const std::string& name);

} // namespace daxi::line
