// The private receiving folder. Everything after open() works on folder
// descriptors, so a name swapped for a link in the download folder during a
// transfer is never followed.
#include "receive_folder.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer_files.hh"

namespace daxi::transfer {

namespace {

constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int most_tries = 10000;

// The entries of a folder, read before any is changed.
std::vector<std::string> entries(int folder_fd)
{
    std::vector<std::string> names;
    int copy = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Renames without replacing or following what is at the destination;
// false with errno EEXIST when the name is taken.
bool move_no_replace(int from_fd, const std::string& from, int to_fd, const std::string& to, bool is_folder)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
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

} // namespace

std::unique_ptr<ReceiveFolder> ReceiveFolder::open(const std::string& folder, std::string& problem)
{
    std::unique_ptr<ReceiveFolder> receiving(new ReceiveFolder);
    receiving->m_folder.reset(::open(folder.c_str(), open_folder));
    if (!receiving->m_folder.valid()) {
        problem = "cannot receive into " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string pattern = join_path(folder, ".dsz-receiving-XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        problem = "cannot make a receiving folder in " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    receiving->m_path = pattern;
    receiving->m_name = base_name(pattern);
    int folder_fd = receiving->m_folder.get();
    receiving->m_staging.reset(::openat(folder_fd, receiving->m_name.c_str(), open_folder | O_NOFOLLOW));
    struct stat made {};
    if (!receiving->m_staging.valid() || ::fstat(receiving->m_staging.get(), &made) != 0 || made.st_uid != ::geteuid()
        || (made.st_mode & 077) != 0) {
        problem = "cannot make a private receiving folder in " + folder;
        receiving->m_staging.reset();
        ::unlinkat(folder_fd, receiving->m_name.c_str(), AT_REMOVEDIR);
        receiving->m_settled = true;
        return nullptr;
    }

    for (const auto& name : entries(folder_fd)) {
        struct stat st {};
        if (name == receiving->m_name || ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        if (::linkat(folder_fd, name.c_str(), receiving->m_staging.get(), name.c_str(), 0) == 0)
            receiving->m_linked[name] = {{st.st_dev, st.st_ino}, st.st_size};
        else
            receiving->m_hidden.push_back(name + ": " + std::strerror(errno));
    }
    return receiving;
}

ReceiveFolder::~ReceiveFolder()
{
    if (!m_settled)
        settle();
}

std::string ReceiveFolder::reserve(const std::string& name, bool fresh_name)
{
    for (int n = 1; n <= (fresh_name ? most_tries : 1); ++n) {
        std::string candidate = numbered_name(name, n, false);
        Descriptor made(::openat(m_folder.get(), candidate.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        struct stat st {};
        if (made.valid() && ::fstat(made.get(), &st) == 0) {
            m_reserved[candidate] = {st.st_dev, st.st_ino};
            return candidate;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void ReceiveFolder::drop_if_empty(const std::string& name)
{
    struct stat st {};
    if (::fstatat(m_staging.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && st.st_size == 0)
        ::unlinkat(m_staging.get(), name.c_str(), 0);
}

bool ReceiveFolder::still_ours(const std::string& name, const Identity& identity, bool must_be_empty) const
{
    struct stat st {};
    return ::fstatat(m_folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
           && Identity{st.st_dev, st.st_ino} == identity && (!must_be_empty || st.st_size == 0);
}

bool ReceiveFolder::place(const std::string& name, bool is_folder, std::map<std::string, std::string>& renamed)
{
    for (int n = 1; n <= most_tries; ++n) {
        std::string candidate = numbered_name(name, n, is_folder);
        if (move_no_replace(m_staging.get(), name, m_folder.get(), candidate, is_folder)) {
            if (candidate != name)
                renamed[name] = candidate;
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }
    return false;
}

std::map<std::string, std::string> ReceiveFolder::settle()
{
    std::map<std::string, std::string> renamed;
    if (m_settled)
        return renamed;
    m_settled = true;
    int staging = m_staging.get();
    bool all_moved = true;
    for (const auto& name : entries(staging)) {
        struct stat st {};
        if (::fstatat(staging, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Identity identity{st.st_dev, st.st_ino};
        if (auto linked = m_linked.find(name); linked != m_linked.end() && linked->second.identity == identity) {
            // Written in place, if at all. One removed from the download
            // folder meanwhile comes back only when something was added to it.
            if (still_ours(name, identity, false) || st.st_size == linked->second.size) {
                ::unlinkat(staging, name.c_str(), 0);
                continue;
            }
        }
        if (auto held = m_reserved.find(name); held != m_reserved.end() && still_ours(name, held->second, true)) {
            ::unlinkat(m_folder.get(), name.c_str(), 0);
            m_reserved.erase(held);
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            ::unlinkat(staging, name.c_str(), 0);  // lrzsz makes only files and folders
            continue;
        }
        all_moved = place(name, S_ISDIR(st.st_mode), renamed) && all_moved;
    }
    // Names held for a file that never came.
    for (const auto& [name, identity] : m_reserved)
        if (still_ours(name, identity, true))
            ::unlinkat(m_folder.get(), name.c_str(), 0);
    m_staging.reset();
    if (!all_moved || ::unlinkat(m_folder.get(), m_name.c_str(), AT_REMOVEDIR) != 0)
        m_left_in = m_path;
    return renamed;
}

} // namespace daxi::transfer
