// Fresh names.
#include "fresh_name.hh"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <string_view>

namespace daxi::transfer {

namespace {

#ifdef NAME_MAX
constexpr size_t longest_name = NAME_MAX;
#else
constexpr size_t longest_name = 255;
#endif

std::string lower(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return result;
}

// At most room bytes of text, ending on a whole UTF-8 character.
std::string_view cut(std::string_view text, size_t room)
{
    if (text.size() <= room)
        return text;
    size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// stem + tag + tail, with stem shortened so that the whole fits.
std::string fitted(std::string_view stem, const std::string& tag, std::string_view tail)
{
    size_t fixed = tag.size() + tail.size();
    if (fixed >= longest_name)  // no room for the stem: shorten the tail instead
        return std::string(cut(stem, 1)) + tag + std::string(cut(tail, longest_name - tag.size() - 1));
    return std::string(cut(stem, longest_name - fixed)) + tag + std::string(tail);
}

std::string number_tag(int n)
{
    std::string tag(1, '-');
    tag += std::to_string(n);
    return tag;
}

} // namespace

std::string numbered_name(const std::string& name, int n, bool is_folder)
{
    if (n == 1)
        return name;
    std::string tag = number_tag(n);
    size_t dot = is_folder ? std::string::npos : name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return fitted(name, tag, "");
    std::string_view whole(name);
    return fitted(whole.substr(0, dot), tag, whole.substr(dot));
}

bool is_work_folder_name(const std::string& name)
{
    static constexpr std::array<std::string_view, 4> run_or_read{".kvd", ".com", ".exe", ".bat"};
    std::string folded = lower(name);
    if (folded == "daxi.dat")
        return true;
    return std::any_of(run_or_read.begin(), run_or_read.end(), [&](std::string_view extension) {
        return folded.size() > extension.size() && folded.ends_with(extension);
    });
}

std::string defused_name(const std::string& name, int n)
{
    return fitted(name, number_tag(n), "");
}

} // namespace daxi::transfer
