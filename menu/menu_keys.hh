// Which action each key of the menu starts. The first code read picks the
// half of the table: 0 means an extended key whose scan code is read next and
// looked up among the extended codes; any other code is looked up among the
// ordinary codes. The halves never mix: ordinary code 59 is not F1.
//
// The nine transfer keys are those of the transfer kinds; the others are here.
#pragma once

#include <array>

#include "key_decoder.hh"

namespace daxi {

using MenuKey = KeyCode;

enum class MenuAction { transfer, help, dos_shell, author, quit, wrong_key };

struct KeyChoice {
    MenuAction action = MenuAction::wrong_key;
    int transfer_kind = 0;   // 1 to 9 for MenuAction::transfer, else 0
};

struct KeyBinding {
    MenuKey key;
    MenuAction action;
};

inline constexpr std::array<KeyBinding, 4> function_keys{{
    {extended_key(59), MenuAction::help},        // F1
    {extended_key(60), MenuAction::dos_shell},   // F2
    {extended_key(61), MenuAction::author},      // F3
    {extended_key(62), MenuAction::quit},        // F4
}};

// A code bound to nothing in its half is a wrong key.
KeyChoice look_up_ordinary(int code);
KeyChoice look_up_extended(int scan_code);

} // namespace daxi
