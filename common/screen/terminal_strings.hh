// What terminfo says about the terminal $TERM names: how to address the
// cursor, clear and reset attributes, and which sequences its keys send.
// Missing entries stay empty; the callers then use ANSI forms.
#pragma once

#include "key_decoder.hh"

#include <string>

namespace daxi {

struct TerminalStrings {
    std::string cup_template;   // cup, with parameters
    std::string clear_to_end;     // ed
    std::string attributes_off;   // sgr0
    KeyTable keys;                // kf1.., kcuu1.., as far as they are escape sequences
};

// Looks $TERM up; an unknown or unset TERM gives empty strings.
TerminalStrings load_terminal_strings(int fd);

// cup filled in for a position counted from 1; empty when there is no cup.
std::string cursor_address_for(const TerminalStrings& strings, int column, int row);

} // namespace daxi
