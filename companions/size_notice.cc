#include "size_notice.hh"

#include <algorithm>
#include <sstream>

#include <sys/ioctl.h>

#include "screen_layout.hh"

namespace daxi::companions {

std::optional<TerminalSize> small_terminal(int fd)
{
    winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    if (size.ws_col >= screen_layout::columns && size.ws_row >= screen_layout::rows)
        return std::nullopt;
    return TerminalSize{size.ws_col, size.ws_row};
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
