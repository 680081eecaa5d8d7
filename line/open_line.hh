// Opening a line by the port the user named.
#pragma once

#include <memory>
#include <string>

#include "line.hh"
#include "line_settings.hh"
#include "port_name.hh"

namespace daxi::line {

// The line target names, set up as settings say: the one the parent handed
// down when it names the same port, else the device, opened and locked
// (lock files in $DAXI_LOCK_DIR, /var/lock by default). nullptr with a
// message the user can act on when it cannot be had. A handed-down line that
// was not usable leaves a one-line note. The loopback is not a line, unless
// a parent handed one down for it.
std::unique_ptr<Line> open_line(const PortTarget& target, const LineSettings& settings, std::string& message,
                                std::string& note, const EnvironmentLookup& env = process_environment);

} // namespace daxi::line
