// Opening the connection of a network line, within a bound, with a message
// that says what failed: the name, a refusal, no route, or time.
#pragma once

#include <chrono>
#include <string>

#include "descriptor.hh"
#include "network_address.hh"

namespace daxi::line {

// A connected, non-blocking TCP socket; an empty Descriptor and the reason
// when the name does not resolve or no address of it answers within bound.
Descriptor connect_network(const NetworkAddress& address, std::chrono::milliseconds bound, std::string& message);

} // namespace daxi::line
