// Which action each key of the menu starts. The first code read picks the
// half of the table: 0 means an extended key whose scan code is read next and
// looked up among the extended codes; any other code is looked up among the
// ordinary codes. The halves never mix: ordinary code 59 is not F1.
#pragma once

#include <array>

namespace daxi {

enum class MenuAction { transfer, help, dos_shell, author, quit, wrong_key };

struct KeyChoice {
    MenuAction action = MenuAction::wrong_key;
    int transfer_kind = 0;   // 1 to 9 for MenuAction::transfer, else 0
};

struct KeyBinding {
    int code;
    KeyChoice choice;
};

inline constexpr std::array<KeyBinding, 4> ordinary_keys{{
    {24, {MenuAction::transfer, 1}},   // Ctrl+X
    {25, {MenuAction::transfer, 2}},   // Ctrl+Y
    {7, {MenuAction::transfer, 3}},    // Ctrl+G
    {26, {MenuAction::transfer, 4}},   // Ctrl+Z
}};

inline constexpr std::array<KeyBinding, 9> extended_keys{{
    {45, {MenuAction::transfer, 5}},   // Alt+X
    {21, {MenuAction::transfer, 6}},   // Alt+Y
    {34, {MenuAction::transfer, 7}},   // Alt+G
    {44, {MenuAction::transfer, 8}},   // Alt+Z
    {19, {MenuAction::transfer, 9}},   // Alt+R
    {59, {MenuAction::help, 0}},       // F1
    {60, {MenuAction::dos_shell, 0}},  // F2
    {61, {MenuAction::author, 0}},     // F3
    {62, {MenuAction::quit, 0}},       // F4
}};

// A code found in neither half is a wrong key.
KeyChoice look_up_ordinary(int code);
KeyChoice look_up_extended(int scan_code);

} // namespace daxi
