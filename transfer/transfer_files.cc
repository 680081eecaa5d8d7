// File checks.
#include "transfer_files.hh"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "descriptor.hh"
#include "failure_text.hh"
#include "text_fit.hh"

namespace daxi::transfer {

namespace fs = std::filesystem;

std::optional<std::string> upload_problem(const std::string& path)
{
    std::error_code error;
    auto status = fs::status(path, error);
    if (error || !fs::exists(status))
        return "cannot send " + path + ": no such file";
    if (fs::is_directory(status))
        return "cannot send " + path + ": it is a folder, not a file";
    if (!fs::is_regular_file(status))
        return "cannot send " + path + ": not a regular file";
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return failure_text("cannot send " + path);
    return std::nullopt;
}

std::optional<std::string> download_folder_problem(const std::string& path)
{
    std::error_code error;
    auto status = fs::status(path, error);
    if (error || !fs::exists(status))
        return "cannot receive into " + path + ": no such folder";
    if (!fs::is_directory(status))
        return "cannot receive into " + path + ": not a folder";
    if (::access(path.c_str(), W_OK | X_OK) != 0)
        return failure_text("cannot receive into " + path);
    return std::nullopt;
}

FolderSnapshot snapshot(const std::string& folder)
{
    FolderSnapshot files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code entry_error;
        if (entry.is_regular_file(entry_error))
            files[entry.path().filename().string()] = entry.file_size(entry_error);
    }
    return files;
}

FolderSnapshot snapshot_tree(const std::string& folder)
{
    FolderSnapshot files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (it->is_regular_file(entry_error) && !it->is_symlink(entry_error))
            files[fs::relative(it->path(), folder, entry_error).string()] = it->file_size(entry_error);
    }
    return files;
}

std::vector<std::string> folder_files(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& [name, size] : snapshot(folder))
        names.push_back(name);
    return names;
}

namespace {

#ifdef NAME_MAX
constexpr size_t longest_name = NAME_MAX;
#else
constexpr size_t longest_name = 255;
#endif

// At most room bytes of text, ending on a whole UTF-8 character.
std::string_view cut(std::string_view text, size_t room)
{
    size_t end = 0;
    for (std::string_view character : characters(text, true)) {
        if (end + character.size() > room)
            break;
        end += character.size();
    }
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

} // namespace

std::string numbered_name(const std::string& name, int n, bool is_folder)
{
    if (n == 1)
        return name;
    std::string tag(1, '-');
    tag += std::to_string(n);
    size_t dot = is_folder ? std::string::npos : name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return fitted(name, tag, "");
    std::string_view whole(name);
    return fitted(whole.substr(0, dot), tag, whole.substr(dot));
}

std::string create_fresh_file(const std::string& folder, const std::string& name)
{
    for (int n = 1; n < 10000; ++n) {
        std::string candidate = numbered_name(name, n, false);
        std::string path = folder + "/" + candidate;
        Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.valid())
            return candidate;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

std::string base_name(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string first_few(const std::vector<std::string>& items, const std::string& separator,
                      const std::string& what_more)
{
    std::string text;
    for (size_t i = 0; i < items.size() && i < told_in_full; ++i)
        text += (i ? separator : "") + items[i];
    if (items.size() > told_in_full)
        text += separator + "and " + std::to_string(items.size() - told_in_full) + " more" + what_more;
    return text;
}

std::string joined_names(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(base_name(path));
    return first_few(names, ", ");
}

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".")
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::optional<std::uintmax_t> file_size(const std::string& path)
{
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return size;
}

} // namespace daxi::transfer
