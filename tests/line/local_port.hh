// Ports of 127.0.0.1 for the servers a test starts.
#pragma once

#include <sys/types.h>

#include <memory>

#include "child_process.hh"

namespace daxi::test {

// A TCP port on 127.0.0.1 that nothing listens on now.
unsigned unused_port();

// Whether process pid itself listens on 127.0.0.1:port (from /proc/net/tcp,
// without connecting): another test's server may have taken the port
// between a look and a bind.
bool listening(unsigned port, pid_t pid);

// Whether server comes to listen on port within a bound; reset when it
// ends first or the bound passes.
bool comes_to_listen(std::unique_ptr<Child>& server, unsigned port);

} // namespace daxi::test
