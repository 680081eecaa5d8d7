#include "size_notice.hh"

#include <algorithm>
#include <sstream>


#include "screen_layout.hh"
#include "window_size.hh"

namespace daxi::companions {

std::optional<TerminalSize> small_terminal(int fd)
{
    if (!known_smaller(fd, screen_layout::columns, screen_layout::rows))
        return std::nullopt;
    const WindowSize size = *window_size(fd);
    return TerminalSize{size.columns, size.rows};
}

std::vector<std::string> wrapped(const std::string& text, int width)
{
    const std::size_t room = std::size_t(std::max(width, 1));
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    std::string line;
    while (words >> word) {
        for (; word.size() > room; word.erase(0, room)) {
            if (!line.empty())
                lines.push_back(std::move(line));
            lines.push_back(word.substr(0, room));
            line.clear();
        }
        if (!line.empty() && line.size() + 1 + word.size() > room) {
            lines.push_back(std::move(line));
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> notice_lines(TerminalSize size, NoticeFor use)
{
    const std::string needed = std::to_string(screen_layout::columns) + " x " + std::to_string(screen_layout::rows);
    const std::string now = std::to_string(size.columns) + " x " + std::to_string(size.rows);
    const std::string text = use == NoticeFor::form
        ? "The setup form needs " + needed + "; this terminal is " + now + "."
        : "Terminal too small: DAXI needs " + needed + ", this one is " + now
              + ". Enlarge it, then press Esc. F4 quits.";
    std::vector<std::string> lines = wrapped(text, size.columns);
    const std::size_t rows = std::size_t(use == NoticeFor::form ? std::min(size.rows, 2) : size.rows);
    if (lines.size() > rows)
        lines.resize(rows);
    return lines;
}

} // namespace daxi::companions
