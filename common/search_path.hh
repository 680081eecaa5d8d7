// The folders $PATH names, and where the running program itself lies.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daxi {

// The entries of a PATH value in order, split at ':'. An empty entry stays
// empty: what it means (the current folder, or nothing) is the caller's rule.
std::vector<std::string_view> path_entries(std::string_view path);

// The running program's own file with every link resolved: the system's
// answer where it gives one, else argv0 as a path or a name found along
// PATH. Empty when it cannot be told.
std::string running_program_path(const char* argv0 = nullptr);

// The folder `levels` steps above path ("/a/b/c", 2 -> "/a"); the root stays
// the root. Empty for a path without a '/'.
std::string folder_above(const std::string& path, int levels);

} // namespace daxi
