// How a line is set up when it is opened: speed, handshake and carrier.
#pragma once

#include <optional>
#include <string>

namespace daxi::line {

enum class Handshake { off, rts_cts, rts_cts_and_xon };

struct LineSettings {
    std::optional<unsigned long> speed;  // none: as the line is
    Handshake handshake = Handshake::off;
    bool ignore_carrier = false;
};

} // namespace daxi::line
