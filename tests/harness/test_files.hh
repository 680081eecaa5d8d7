// Whole files and folder listings, the way the tests look at what a program
// left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

// The file's bytes; nullopt when it cannot be opened.
std::optional<std::string> file_bytes(const std::filesystem::path& path);
// The file's bytes; empty when it cannot be opened.
std::string read_file(const std::filesystem::path& path);
// The file's lines, without their line ends; none when it cannot be opened.
std::vector<std::string> file_lines(const std::filesystem::path& path);
// Replaces the file's content (through a link, as a program's write would);
// throws when the bytes cannot all be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The names in a folder, sorted, without . and ..; none when it cannot be read.
std::vector<std::string> files_in(const std::filesystem::path& folder);

} // namespace daxi::test
