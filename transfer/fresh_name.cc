// Fresh names.
#include "fresh_name.hh"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "transfer_files.hh"

namespace daxi::transfer {

namespace {

std::string lower(std::string_view text)
{
    std::string result(text);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF, and a plain char above 127 can be negative.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

} // namespace

bool is_work_folder_name(const std::string& name)
{
    static constexpr std::array<std::string_view, 4> run_or_read{".kvd", ".com", ".exe", ".bat"};
    std::string folded = lower(name);
    if (folded == "daxi.dat")
        return true;
    // The name must be longer than the extension: "HELP.COM" counts, ".com" alone does not.
    return std::any_of(run_or_read.begin(), run_or_read.end(), [&](std::string_view extension) {
        return folded.size() > extension.size() && folded.ends_with(extension);
    });
}

std::string defused_name(const std::string& name, int n)
{
    return numbered_name(name, n, true);
}

} // namespace daxi::transfer
