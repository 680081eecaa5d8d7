// Port word resolution.
#include "port_name.hh"
#include "decimal_number.hh"

#include <cstdlib>

namespace daxi::line {

std::optional<std::string> process_environment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

namespace {

std::variant<PortTarget, PortError> network_port(const std::string& network_word, const std::string& word,
                                                 const std::string& label)
{
    std::string message;
    auto address = parse_network_address(network_word, message);
    if (!address)
        return PortError{message};
    return PortTarget{false, "", label, word, std::move(address)};
}

} // namespace

std::variant<PortTarget, PortError> resolve_port(const std::string& word, const EnvironmentLookup& env)
{
    if (is_network_word(word))
        return network_port(word, word, word);
    if (word == "loop")
        return PortTarget{true, "", "loop", word, std::nullopt};
    if (!word.empty() && word.front() == '/')
        return PortTarget{false, word, word, word, std::nullopt};

    const int number = int(decimal_number(word, 999).value_or(0));
    if (number < 1)
        return PortError{"port " + word + ": expected a number (1 for COM1), an absolute device path, loop, or "
                         "tcp:, telnet: or rfc2217: with HOST:PORT, or ssh:[USER@]HOST[:PORT]"};

    std::string label = "COM" + std::to_string(number);
    if (auto device = env("DAXI_COM" + std::to_string(number)); device && !device->empty()) {
        if (*device == "loop")
            return PortTarget{true, "", label + " (loop)", word, std::nullopt};
        if (is_network_word(*device))
            return network_port(*device, word, label + " (" + *device + ")");
        return PortTarget{false, *device, label + " (" + *device + ")", word, std::nullopt};
    }
    std::string device = "/dev/ttyS" + std::to_string(number - 1);
    return PortTarget{false, device, label + " (" + device + ")", word, std::nullopt};
}

} // namespace daxi::line
