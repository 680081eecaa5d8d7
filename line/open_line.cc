// One way in for every kind of line.
#include "open_line.hh"

#include "inherited_line.hh"
#include "serial_line.hh"

namespace daxi::line {

std::unique_ptr<Line> open_line(const PortTarget& target, const LineSettings& settings, std::string& message,
                                std::string& note, const EnvironmentLookup& env)
{
    if (target.loopback) {
        message = "port " + target.label + ": the loopback is not a line";
        return nullptr;
    }
    if (auto inherited = inherited_descriptor(env, note); inherited && names_same_port(*inherited, target, env))
        return InheritedLine::adopt(inherited->fd, target.label, settings, message);
    std::string lock_folder = env("DAXI_LOCK_DIR").value_or("/var/lock");
    return SerialLine::open(target.device, target.label, settings, lock_folder, message);
}

} // namespace daxi::line
