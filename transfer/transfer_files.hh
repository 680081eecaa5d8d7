// The files of a transfer: checks before anything goes on the line, what a
// download folder held before and after, and fresh names for XMODEM.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace daxi::transfer {

using FolderSnapshot = std::map<std::string, std::uintmax_t>;  // regular files and sizes

// nullopt when path is a readable regular file, else why not.
std::optional<std::string> upload_problem(const std::string& path);
// nullopt when path is a folder we can write into, else why not.
std::optional<std::string> download_folder_problem(const std::string& path);

FolderSnapshot snapshot(const std::string& folder);
// Every regular file under folder, by its path from there; links not followed.
FolderSnapshot snapshot_tree(const std::string& folder);
// The regular files of a folder, by name.
std::vector<std::string> folder_files(const std::string& folder);

// The nth choice of a name for a file or folder that may be taken: name
// itself, then name-2, name-3, ...; a file's number goes before its
// extension (a-2.bin). It always fits the file system's limit on a name:
// the part before the number is shortened first, never cutting a UTF-8
// character in two.
std::string numbered_name(const std::string& name, int n, bool is_folder);
// Creates a new empty file in folder under the first free numbered name
// and returns that name; empty on failure.
std::string create_fresh_file(const std::string& folder, const std::string& name);

std::string base_name(const std::string& path);
// A list of thousands of files stays a few lines: it names its first few.
inline constexpr size_t told_in_full = 5;
// items joined by separator, at most told_in_full of them, then "and N more"
// and what_more.
std::string first_few(const std::vector<std::string>& items, const std::string& separator,
                      const std::string& what_more = "");
// The base names, joined with ", ", the first few only.
std::string joined_names(const std::vector<std::string>& paths);
// folder/name, with no doubled slash and no "./" for the current folder.
std::string join_path(const std::string& folder, const std::string& name);
std::optional<std::uintmax_t> file_size(const std::string& path);

} // namespace daxi::transfer
