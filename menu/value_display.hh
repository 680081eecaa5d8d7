// How a setting is shown on the menu screen: as read, as far as the line
// allows. A value too long for its line is cut and marked; the command line
// always takes it whole.
#pragma once

#include <string>
#include <string_view>

namespace daxi {

struct ValueDisplay {
    bool utf8 = true;   // the terminal takes UTF-8: count characters, not bytes
};

// The text to write at column so that it ends by the settings box's edge
// (screen_layout::value_end), never over a line of the screen. Control
// characters show as '?', since the terminal would act on them; a cut value
// ends in a marker ("…" in UTF-8, '>' otherwise) in the last column.
std::string shown_value(std::string_view value, int column, const ValueDisplay& display);

} // namespace daxi
