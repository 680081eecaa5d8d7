// The sequences terminals send for the PC's extended keys, as data, and the
// Alt forms of keys.
#pragma once

#include "key_decoder.hh"

#include <optional>

namespace daxi {

// Every sequence xterm-like emulators, vt220/rxvt and the Linux console send
// for the keys the PC has codes for, with xterm's modifier forms.
KeyTable builtin_key_sequences();

// The key with Alt held: Alt+letter, Alt+digit, Alt+Esc and the others the
// PC has, and the Alt forms of extended keys. nullopt when the PC has none.
std::optional<KeyCode> alt_form(KeyCode key);

// The extended key a terminfo key capability (kf1, kcuu1, ...) stands for.
struct CapabilityKey {
    const char* capability;
    KeyCode key;
};
const std::vector<CapabilityKey>& terminfo_key_capabilities();

} // namespace daxi
