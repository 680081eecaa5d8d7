// The names a folder holds, read in one go.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace daxi {

// Every entry readdir gives ("." and ".." included), in its order; nullopt
// when the folder cannot be opened.
std::optional<std::vector<std::string>> folder_names(const std::string& path);

// The same for the folder open on folder_fd (which stays open), so that the
// names are those of the folder the caller holds, whatever its path leads to.
std::optional<std::vector<std::string>> folder_names(int folder_fd);

} // namespace daxi
