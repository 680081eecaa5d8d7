#include "menu_screen.hh"

namespace daxi::test {

std::vector<std::string> shown_values(const PtySession& session, int width)
{
    std::vector<std::string> values;
    for (const Position& at : value_positions)
        values.push_back(session.text_at(at.column, at.row, width));
    return values;
}

std::vector<std::string> padded(const std::vector<std::string>& values, int width)
{
    std::vector<std::string> result;
    for (std::string value : values) {
        if (value.size() < static_cast<std::size_t>(width))
            value.resize(static_cast<std::size_t>(width), ' ');
        result.push_back(value);
    }
    return result;
}

bool waits_at_menu(const PtySession& menu, const std::string& port_shown)
{
    return menu.cursor() == menu_key_cursor && menu.screen_text().find(port_shown) != std::string::npos;
}

bool asks_for_a_name(const PtySession& menu)
{
    return menu.text_at(1, 2, 10) == "Filename: " && menu.cursor() == std::make_pair(11, 2);
}

} // namespace daxi::test
