// A work directory as daxi-workdir makes it, for the tests that go the
// whole road through the menu: in root/work, with the loopback's outbox.
#pragma once

#include <string>

#include "temp_dir.hh"

namespace daxi::test {

// Its port set to port (daxi-workdir's own is loop). Empty when it could
// not be made.
std::string made_work_dir(const TempDir& root, const std::string& port = "loop");

} // namespace daxi::test
