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

} // namespace daxi::test
