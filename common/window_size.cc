#include "window_size.hh"

#include <sys/ioctl.h>

namespace daxi {

std::optional<WindowSize> window_size(int fd)
{
    winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return std::nullopt;
    return WindowSize{size.ws_col, size.ws_row};
}

bool known_smaller(int fd, int columns, int rows)
{
    const auto size = window_size(fd);
    return size && (size->columns < columns || size->rows < rows);
}

} // namespace daxi
