// Fitting, one character at a time.
#include "text_fit.hh"

#include <algorithm>
#include <cctype>

namespace daxi {

namespace {


std::string joined(const std::vector<std::string_view>& cells, size_t from, size_t to)
{
    std::string text;
    for (size_t i = from; i < to; ++i)
        text += cells[i];
    return text;
}

// The units the programs write after a number, with any punctuation that
// follows them in a sentence.
bool is_unit(std::string_view word)
{
    while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == ';' || word.back() == ')'))
        word.remove_suffix(1);
    for (std::string_view unit : {"s", "B/s", "KiB/s", "MiB/s", "bytes", "bps", "ms"})
        if (word == unit)
            return true;
    return false;
}

// The text's words, split at each blank, but a number and the unit after it
// kept as one ("1.0 s"), so that no row ends in a number without its unit.
std::vector<std::string> unbreakable_words(std::string_view text)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        const bool after_number = !words.empty() && !words.back().empty()
                                  && std::isdigit(static_cast<unsigned char>(words.back().back()));
        if (after_number && is_unit(word))
            words.back().append(1, ' ').append(word);
        else
            words.emplace_back(word);
        at = end + 1;
    }
    return words;
}

} // namespace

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

int visible_length(std::string_view text, bool utf8) { return int(characters(text, utf8).size()); }

std::string cut_to(std::string_view text, int width, bool utf8)
{
    auto cells = characters(text, utf8);
    return joined(cells, 0, std::min(cells.size(), size_t(std::max(0, width))));
}

std::string cut_end(std::string_view text, int width, bool utf8, std::string_view mark)
{
    if (width <= 0)
        return {};
    const auto cells = characters(text, utf8);
    if (int(cells.size()) <= width)
        return std::string(text);
    return joined(cells, 0, size_t(width - 1)) + std::string(mark);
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
    for (const std::string& word : unbreakable_words(text)) {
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

std::string cleared_rows(std::string_view text, int width, bool utf8)
{
    std::string rows = "\r";
    for (const std::string& row : wrap_at_blanks(text, width, utf8))
        rows += "\x1b[K" + row + "\r\n";
    return rows;
}

} // namespace daxi
