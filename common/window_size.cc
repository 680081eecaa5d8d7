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

} // namespace daxi
