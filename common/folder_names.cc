/*
 * Lists a folder's entry names, with the open handle owned by a unique_ptr.
 */
#include "folder_names.hh"

#include <memory>

#include <dirent.h>

namespace daxi {
namespace {

struct CloseFolder {
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

std::optional<std::vector<std::string>> folder_names(const std::string& path)
{
    const std::unique_ptr<DIR, CloseFolder> dir(opendir(path.c_str()));
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    // Each name is copied at once, since the next readdir may overwrite the entry.
    while (const dirent* entry = readdir(dir.get()))
        names.emplace_back(entry->d_name);
    return names;
}

} // namespace daxi
