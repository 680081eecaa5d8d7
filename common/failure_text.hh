// How every message about a failed system call reads.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace daxi {

// "what: " and the system's words for error (errno unless told).
std::string failure_text(std::string_view what, int error = errno);

} // namespace daxi
