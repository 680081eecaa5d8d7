// The keys of the nine transfers, in the menu's order (kind n is row n - 1):
// four sends on Ctrl+letter, then five receives on Alt+letter. The menu
// reads a key's code, the screens that list the keys show its label.
#pragma once

#include "key_decoder.hh"

#include <array>

namespace daxi {

struct TransferKey {
    KeyCode code;
    const char* label;
};

inline constexpr std::array<TransferKey, 9> transfer_keys{{
    {ordinary_key(24), "Ctrl+X"},
    {ordinary_key(25), "Ctrl+Y"},
    {ordinary_key(7), "Ctrl+G"},
    {ordinary_key(26), "Ctrl+Z"},
    {extended_key(45), "Alt+X"},
    {extended_key(21), "Alt+Y"},
    {extended_key(34), "Alt+G"},
    {extended_key(44), "Alt+Z"},
    {extended_key(19), "Alt+R"},
}};

} // namespace daxi
