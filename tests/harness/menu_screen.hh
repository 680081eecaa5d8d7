// The menu's screen as a test reads it: the five values where the menu
// writes them.
#pragma once

#include "pty_session.hh"

#include <string>
#include <vector>

namespace daxi::test {

struct Position {
    int column;
    int row;
};
// Where the menu writes the five values, in the settings' order: dl_path,
// ul_path, speed, com_port, xfer_program.
inline constexpr Position value_positions[] = {{50, 17}, {50, 19}, {48, 15}, {51, 13}, {51, 21}};
// Where the cursor rests while the menu waits for a key (column, row).
inline constexpr std::pair<int, int> menu_key_cursor{5, 20};

// Whether the menu waits for a key with port_shown on its screen.
bool waits_at_menu(const PtySession& menu, const std::string& port_shown);
// Whether the menu asks for an upload's name, the cursor after the prompt.
bool asks_for_a_name(const PtySession& menu);

// What the menu shows at the five value positions, each `width` cells, in
// the settings' order: download folder, upload folder, speed, port,
// transfer program.
std::vector<std::string> shown_values(const PtySession& session, int width);
// The values as the menu shows them, each padded to width cells.
std::vector<std::string> padded(const std::vector<std::string>& values, int width);

} // namespace daxi::test
