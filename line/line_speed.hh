// Bits per second to the platform's termios speed constants.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

namespace daxi::line {

// The constant for a speed the platform can set; nullopt otherwise.
std::optional<speed_t> speed_constant(unsigned long bits_per_second);

// The speeds the platform can set, for an error message.
std::string settable_speeds();

} // namespace daxi::line
