#include "value_display.hh"

#include "display_text.hh"

#include <vector>

#include "screen_layout.hh"

namespace daxi {

namespace {

// The value split into what takes one column each: a byte, or in UTF-8 a
// character with its continuation bytes. Controls and bytes the terminal
// could not show are '?' first, since the terminal would act on them.
std::vector<std::string> cells_of(std::string_view value, bool utf8)
{
    const std::string shown = displayable(value, utf8);
    std::vector<std::string> cells;
    for (char ch : shown) {
        if (utf8 && (static_cast<unsigned char>(ch) & 0xC0) == 0x80 && !cells.empty())
            cells.back() += ch;
        else
            cells.emplace_back(1, ch);
    }
    return cells;
}

} // namespace

std::string shown_value(std::string_view value, int column, const ValueDisplay& display)
{
    const int room = screen_layout::value_end - column + 1;
    if (room <= 0)
        return {};
    const auto cells = cells_of(value, display.utf8);
    const bool cut = static_cast<int>(cells.size()) > room;
    const std::size_t kept = cut ? static_cast<std::size_t>(room - 1) : cells.size();
    std::string shown;
    for (std::size_t i = 0; i < kept; ++i)
        shown += cells[i];
    if (cut)
        shown += display.utf8 ? "\u2026" : ">";
    return shown;
}

} // namespace daxi
