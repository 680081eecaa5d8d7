#include "value_display.hh"

#include <vector>

#include "screen_layout.hh"

namespace daxi {

namespace {

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// C1 controls (0x80-0x9F) act like C0 ones: 0x9B is CSI on a terminal
// taking bytes, and U+009B (C2 9B) is CSI on one taking UTF-8.
bool is_c1_control(std::string_view cell, bool utf8)
{
    const auto first = static_cast<unsigned char>(cell[0]);
    if (!utf8)
        return first >= 0x80 && first <= 0x9F;
    if (cell.size() == 1)
        return is_continuation(first);     // a stray one means nothing but bytes
    const auto second = static_cast<unsigned char>(cell[1]);
    return first == 0xC2 && second >= 0x80 && second <= 0x9F;
}

// The value split into what takes one column each: a byte, or in UTF-8 a
// lead byte with its continuation bytes.
std::vector<std::string> cells_of(std::string_view value, bool utf8)
{
    std::vector<std::string> cells;
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            cells.emplace_back("?");
        } else if (utf8 && is_continuation(c) && !cells.empty()
                   && static_cast<unsigned char>(cells.back()[0]) >= 0xC0) {
            cells.back() += ch;
        } else {
            cells.emplace_back(1, ch);
        }
    }
    for (std::string& cell : cells)
        if (is_c1_control(cell, utf8))
            cell.assign(1, '?');
    return cells;
}

} // namespace

std::string shown_value(std::string_view value, int column, const ValueDisplay& display)
{
    const int room = screen_layout::columns - column + 1;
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
