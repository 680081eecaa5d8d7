// Numbers the user, a file or the environment writes: decimal digits alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace daxi {

// The value of text when it is decimal digits alone (no sign, no blank, no
// other character before or after them) and no greater than most; nullopt
// for anything else, a value too large for any type included.
std::optional<std::uint64_t> decimal_number(std::string_view text, std::uint64_t most);

} // namespace daxi
