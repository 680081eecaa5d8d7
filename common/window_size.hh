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

} // namespace daxi
