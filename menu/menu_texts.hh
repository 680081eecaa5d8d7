// The menu's fixed texts: the command lines it runs and what it writes.
#pragma once

#include <string_view>

namespace daxi::menu_text {

inline constexpr std::string_view unhide_menu_screen = "rename daxim.kvd daxim.com";
inline constexpr std::string_view hide_menu_screen = "rename daxim.com daxim.kvd";
inline constexpr std::string_view paint_menu_screen = "daxim";
inline constexpr std::string_view dos_shell = "C:COMMAND";

inline constexpr std::string_view status_file_not_found = "Error, status file not found!";
inline constexpr std::string_view setting_too_long = "Error, daxi.dat word too long!";
inline constexpr std::string_view wrong_key = "Error, wrong key!";
inline constexpr std::string_view shell_banner = "Please type 'EXIT' to return to DAXI\n\r";
inline constexpr std::string_view shell_gap = "\n\r";
inline constexpr std::string_view farewell = "Thank you for using DAXI!\n\n\n\n\n\r";

inline constexpr std::string_view filename_prompt = "\n\rFilename: ";
inline constexpr std::string_view invalid_parameter = "\n\rError: invalid parameter";
inline constexpr std::string_view filename_reprompt = "\n\rFilename: ";

inline constexpr std::string_view transfer_not_run = "\n\rThe transfer was not started: ";
inline constexpr std::string_view change_with_setup = "\n\rChange the settings with daxiset (F2 opens a shell).";
inline constexpr std::string_view press_a_key = "\n\r\n\rPress a key to return to the menu.";

} // namespace daxi::menu_text
