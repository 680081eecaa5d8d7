#include "folder_names.hh"

#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace daxi {
namespace {

struct CloseFolder {
    void operator()(DIR* dir) const { closedir(dir); }
};

using Folder = std::unique_ptr<DIR, CloseFolder>;

std::optional<std::vector<std::string>> names_in(const Folder& dir)
{
    if (!dir)
        return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get()))
        names.emplace_back(entry->d_name);
    return names;
}

} // namespace

std::optional<std::vector<std::string>> folder_names(const std::string& path)
{
    return names_in(Folder(opendir(path.c_str())));
}

std::optional<std::vector<std::string>> folder_names(int folder_fd)
{
    if (folder_fd < 0)
        return std::nullopt;
    // The reading takes a descriptor of its own, which closedir closes.
    const int copy = fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::nullopt;
    Folder dir(fdopendir(copy));
    if (!dir) {
        close(copy);
        return std::nullopt;
    }
    // A descriptor read before starts where that reading ended.
    rewinddir(dir.get());
    return names_in(dir);
}

} // namespace daxi
