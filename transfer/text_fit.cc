// Fitting, one character at a time.
#include "text_fit.hh"

#include <algorithm>

namespace daxi::transfer {

namespace {

std::vector<std::string_view> characters(std::string_view text, bool utf8)
{
    std::vector<std::string_view> cells;
    size_t at = 0;
    while (at < text.size()) {
        size_t length = 1;
        while (utf8 && at + length < text.size() && (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        cells.push_back(text.substr(at, length));
        at += length;
    }
    return cells;
}

std::string joined(const std::vector<std::string_view>& cells, size_t from, size_t to)
{
    std::string text;
    for (size_t i = from; i < to; ++i)
        text += cells[i];
    return text;
}

} // namespace

int visible_length(std::string_view text, bool utf8) { return int(characters(text, utf8).size()); }

std::string cut_to(std::string_view text, int width, bool utf8)
{
    auto cells = characters(text, utf8);
    return joined(cells, 0, std::min(cells.size(), size_t(std::max(0, width))));
}

std::string shorten_middle(std::string_view text, int width, bool utf8)
{
    auto cells = characters(text, utf8);
    if (int(cells.size()) <= width)
        return std::string(text);
    const std::string mark = utf8 ? "\u2026" : "...";
    const int room = width - visible_length(mark, utf8);
    if (room < 2)
        return cut_to(text, width, utf8);
    // The end of a name (its extension) tells as much as its start.
    const size_t tail = size_t(room / 2), head = size_t(room) - tail;
    return joined(cells, 0, head) + mark + joined(cells, cells.size() - tail, cells.size());
}

std::string fit_words(std::string_view text, int width, bool utf8)
{
    std::string fitted;
    while (!text.empty()) {
        size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        fitted += shorten_middle(word, width, utf8);
        if (blank == std::string_view::npos)
            break;
        fitted += ' ';
        text.remove_prefix(blank + 1);
    }
    return fitted;
}

std::vector<std::string> wrap_at_blanks(std::string_view text, int width, bool utf8)
{
    width = std::max(1, width);
    std::vector<std::string> lines;
    std::string line;
    int used = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        std::string_view word = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        auto cells = characters(word, utf8);
        if (used > 0 && used + 1 + int(cells.size()) > width) {
            lines.push_back(line);
            line.clear();
            used = 0;
        }
        if (used > 0) {
            line += ' ';
            ++used;
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            if (used == width) {
                lines.push_back(line);
                line.clear();
                used = 0;
            }
            line += cells[i];
            ++used;
        }
    }
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

} // namespace daxi::transfer
