// The variables the menu hands to the transfer lines it runs, and the
// transfer program reads: one name for both sides.
#pragma once

namespace daxi {

// The menu's speed setting, used when the line names no speed (its upload
// lines carry none).
inline constexpr const char* speed_variable = "DAXI_SPEED";
// Set when the menu paints over the screen as soon as the transfer program
// returns, so that the program holds its last lines for a key.
inline constexpr const char* returns_to_menu_variable = "DAXI_RETURNS_TO_MENU";

} // namespace daxi
