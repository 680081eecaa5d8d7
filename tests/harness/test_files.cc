/*
 * Moves whole files between disk and strings in binary mode, so line ends stay as they are. The
 * readers are layered: file_lines splits what read_file returns, and read_file turns the nullopt
 * of file_bytes into an empty string.
 */
#include "test_files.hh"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace daxi::test {

namespace fs = std::filesystem;

std::optional<std::string> file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes, but str() still gives an empty string, which keeps
    // it apart from nullopt.
    bytes << in.rdbuf();
    return bytes.str();
}

std::string read_file(const fs::path& path)
{
    return file_bytes(path).value_or(std::string());
}

std::vector<std::string> file_lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    // Splits at \n only: "a\r\nb\n" gives "a\r" and "b", with no empty line at the end.
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a failed open or a full disk, which the destructor would pass over
    // in silence.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator();
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace daxi::test
