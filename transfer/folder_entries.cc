// Folder entries, by descriptor.
#include "folder_entries.hh"

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptor.hh"

namespace daxi::transfer {

namespace {

// O_NOFOLLOW makes the open fail when the name itself is a symbolic link, and O_DIRECTORY when it
// is no folder, even if the entry was swapped after an earlier fstatat.
constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void walk_under(int folder_fd, const std::string& prefix,
                const std::function<void(const std::string&, bool)>& visit, int depth)
{
    // Entries at depth 64 have 65 parts in their path and are the last visited; a folder there is
    // visited, but what it holds is left out without an error.
    if (depth > 64)  // deeper than any sender's path we accept
        return;
    for (const auto& name : entries(folder_fd)) {
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::string path = prefix + name;
        if (S_ISREG(st.st_mode)) {
            visit(path, false);
        } else if (S_ISDIR(st.st_mode)) {
            visit(path, true);
            Descriptor inner(::openat(folder_fd, name.c_str(), open_folder));
            if (inner.valid())
                walk_under(inner.get(), path + "/", visit, depth + 1);
        }
    }
}

} // namespace

std::vector<std::string> entries(int folder_fd)
{
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the folder is opened anew and folder_fd
    // stays with the caller. The new one also has its own read position, which a dup would share.
    // A failure gives an empty list, the same as an empty folder.
    int copy = ::openat(folder_fd, ".", open_folder);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void walk(int folder_fd, const std::function<void(const std::string& path, bool is_folder)>& visit)
{
    walk_under(folder_fd, "", visit, 0);
}

bool move_no_replace(int from_fd, const std::string& from, int to_fd, const std::string& to, bool is_folder)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These three errors mean that the kernel or file system cannot do it, and the ways below are
    // tried; any other, such as EEXIST, is the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
#endif
    if (!is_folder) {
        // A new link never replaces a name.
        if (::linkat(from_fd, from.c_str(), to_fd, to.c_str(), 0) == 0) {
            ::unlinkat(from_fd, from.c_str(), 0);
            return true;
        }
        if (errno == EEXIST)
            return false;
    }
    // No atomic way left on this file system: look, then rename, which
    // replaces at most what appeared in between and never follows it.
    struct stat there {};
    if (::fstatat(to_fd, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0;
}

bool remove_tree(int folder_fd, const std::string& name)
{
    struct stat st {};
    // A name already gone counts as removed.
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder_fd, name.c_str(), 0) == 0;
    Descriptor inner(::openat(folder_fd, name.c_str(), open_folder));
    // Results in here are not looked at: whatever stays keeps the folder from being empty, and the
    // last unlinkat then fails for it.
    if (inner.valid())
        for (const auto& entry : entries(inner.get()))
            remove_tree(inner.get(), entry);
    inner.reset();
    return ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

bool make_parents(int folder_fd, const std::string& path)
{
    // For "a/b/c.txt" this makes "a" and "a/b", never the last part. A leading slash gives an
    // empty first name, which mkdirat refuses.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::mkdirat(folder_fd, folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// With a mask of 022 files end as 0644 and folders as 0755. A folder gets its final mode after its
// entries, since a mask such as 0700 would otherwise lock the process out before they are done.
void make_data(int folder_fd, const std::string& name, mode_t mask)
{
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        ::fchmodat(folder_fd, name.c_str(), 0666 & ~mask, 0);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    // Open enough to look inside first, whatever mode the sender gave it.
    ::fchmodat(folder_fd, name.c_str(), 0700, 0);
    Descriptor inner(::openat(folder_fd, name.c_str(), open_folder));
    if (inner.valid())
        for (const auto& entry : entries(inner.get()))
            make_data(inner.get(), entry, mask);
    ::fchmodat(folder_fd, name.c_str(), 0777 & ~mask, 0);
}

} // namespace daxi::transfer
