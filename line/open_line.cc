// One way in for every kind of line.
#include "open_line.hh"

#include "inherited_line.hh"
#include "network_line.hh"
#include "serial_line.hh"
#include "ssh_line.hh"

namespace daxi::line {

namespace {

NetworkOptions network_options(const NetworkAddress& address, const LineSettings& settings, std::string& note)
{
    NetworkOptions options;
    if (address.kind == NetworkKind::rfc2217)
        options.port = {settings.speed, settings.handshake != Handshake::off};
    else if (settings.speed)
        note = "speed " + std::to_string(*settings.speed) + ": ignored, " + (address.kind == NetworkKind::ssh ? "an " : "a ")
               + std::string(kind_name(address.kind)) + ": line has none";
    return options;
}

// A network line: a connection of our own, or the parent's for the same
// port, whose telnet options the parent has agreed. For ssh: the parent's is
// the socket of its relay, which keeps the session: bytes as they are.
std::unique_ptr<Line> open_network(const PortTarget& target, const LineSettings& settings, std::string& message,
                                   std::string& note, const EnvironmentLookup& env)
{
    const NetworkAddress& address = *target.network;
    std::string inherited_note;
    auto inherited = inherited_descriptor(env, inherited_note);
    NetworkOptions options = network_options(address, settings, note);
    if (!inherited_note.empty())
        note = note.empty() ? inherited_note : note + "; " + inherited_note;
    if (inherited && names_same_port(*inherited, target, env)) {
        if (address.kind == NetworkKind::tcp || address.kind == NetworkKind::ssh)
            return InheritedLine::adopt(inherited->fd, target.label, {}, message);
        auto line = NetworkLine::adopt(inherited->fd, address, options);
        if (address.kind == NetworkKind::rfc2217 && settings.speed && !line->set_speed(*settings.speed, message))
            return nullptr;
        return line;
    }
    if (address.kind == NetworkKind::ssh)
        return SshLine::open(address, {options.connect_bound, options.answer_bound}, message);
    return NetworkLine::open(address, options, message);
}

} // namespace

std::unique_ptr<Line> open_line(const PortTarget& target, const LineSettings& settings, std::string& message,
                                std::string& note, const EnvironmentLookup& env)
{
    if (target.loopback) {
        // The far shell of `t` over the loopback, handed down.
        if (auto inherited = inherited_descriptor(env, note); inherited && names_same_port(*inherited, target, env))
            return InheritedLine::adopt(inherited->fd, target.label, settings, message);
        message = "port " + target.label + ": the loopback is not a line";
        return nullptr;
    }
    if (target.network)
        return open_network(target, settings, message, note, env);
    if (auto inherited = inherited_descriptor(env, note); inherited && names_same_port(*inherited, target, env))
        return InheritedLine::adopt(inherited->fd, target.label, settings, message);
    std::string lock_folder = env("DAXI_LOCK_DIR").value_or("/var/lock");
    return SerialLine::open(target.device, target.label, settings, lock_folder, message);
}

} // namespace daxi::line
