// Where things sit on the menu screen. daxim paints around these cells and
// the menu writes into them, so both take them from here.
#pragma once

namespace daxi::screen_layout {

// The screen is laid out for 80 columns and taken as 25 rows high whatever
// the terminal says.
inline constexpr int columns = 80;
inline constexpr int rows = 25;

struct Place {
    int column;
    int row;
};

// Where each setting's value starts; it runs at most to value_end, just
// inside the settings box, whose right side stands in the column after it.
inline constexpr int value_end = 77;
inline constexpr Place com_port_value{51, 13};
inline constexpr Place speed_value{48, 15};
inline constexpr Place dl_path_value{50, 17};
inline constexpr Place ul_path_value{50, 19};
inline constexpr Place xfer_program_value{51, 21};

// Where the menu writes its error messages.
inline constexpr Place message{50, 10};
// Where the cursor waits for a key.
inline constexpr Place key_cursor{5, 20};

} // namespace daxi::screen_layout
