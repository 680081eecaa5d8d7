// The names a folder holds, read in one go.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace daxi {

// Every entry readdir gives ("." and ".." included), in its order; nullopt
// when the folder cannot be opened.
std::optional<std::vector<std::string>> folder_names(const std::string& path);

} // namespace daxi
