// The size of the terminal on a descriptor, as the kernel has it.
#pragma once

#include <optional>

namespace daxi {

struct WindowSize {
    int columns = 80;
    int rows = 25;
};

// nullopt when fd is no terminal or the size is not known (0 by 0).
std::optional<WindowSize> window_size(int fd);

// Whether the terminal on fd is known to be smaller than columns x rows; a
// size not known (not a terminal, say) is taken as large enough.
bool known_smaller(int fd, int columns, int rows);

} // namespace daxi
