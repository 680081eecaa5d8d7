// Atomic replacement of one file: temporary file, write-all, fsync, rename,
// fsync of the directory.
#include "atomic_file.hh"
#include "failure_text.hh"

#include "abandoned_temporaries.hh"
#include "descriptor.hh"
#include "fd_io.hh"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daxi {
namespace {

std::string last_component(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string failure(const std::string& what)
{
    return failure_text(what);
}

// The file a link points at, so that the link itself survives the rename.
std::string resolve_link(const std::string& path)
{
    struct stat link_status{};
    if (::lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;    // a dangling link is replaced by the file itself
    return resolved;
}

// A fresh, exclusively created file beside target, locked for as long as
// it is open, so that no later save takes it for abandoned; -1 with errno
// on failure.
int create_temporary(const std::string& target, mode_t mode, std::string& temporary)
{
    std::string stem = temporary_stem(directory_of(target), last_component(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temporary = temporary_name(stem, tick % 1000000007, attempt);
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            ::flock(fd, LOCK_EX | LOCK_NB);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void sync_directory(const std::string& directory)
{
    // Some file systems cannot sync a directory; the rename has happened
    // by then, so this only adds durability and its failure is no failure.
    Descriptor directory_fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory_fd.get() >= 0)
        ::fsync(directory_fd.get());
}

} // namespace

FileReplace replace_file(const std::string& path, std::string_view content)
{
    const std::string name = last_component(path);
    const std::string target = resolve_link(path);

    mode_t mode = 0666;     // before the umask, as a newly created file gets it
    struct stat earlier{};
    bool existed = false;
    if (::stat(target.c_str(), &earlier) == 0) {
        existed = true;
        if (!S_ISREG(earlier.st_mode))
            return {false, name + " is not a regular file"};
        // Root passes access(2); a file with no write bit at all is
        // read-only for everyone, as the user who marked it meant.
        const bool writable = ::access(target.c_str(), W_OK) == 0;
        if (!writable && errno == EROFS)
            return {false, name + " is on a read-only file system"};
        if ((earlier.st_mode & 0222) == 0 || !writable)
            return {false, name + " is read-only"};
        mode = earlier.st_mode & 07777;
    } else if (errno != ENOENT) {
        return {false, failure("cannot look at " + name)};
    }

    remove_abandoned_temporaries(directory_of(target), last_component(target));
    std::string temporary;
    Descriptor file(create_temporary(target, mode, temporary));
    if (file.get() < 0)
        return {false, failure("cannot create the new " + name)};

    auto give_up = [&](const std::string& what) {
        FileReplace result{false, failure(what)};
        ::unlink(temporary.c_str());
        return result;
    };

    if (existed) {
        // The umask must not narrow the earlier permissions. The owner is
        // kept where this user may keep it (root); elsewhere it is ours anyway.
        if (::fchmod(file.get(), mode) != 0)
            return give_up("cannot set the permissions of the new " + name);
        if (::geteuid() == 0 && ::fchown(file.get(), earlier.st_uid, earlier.st_gid) != 0)
            return give_up("cannot keep the owner of " + name);
    }
    if (!write_all(file.get(), content))
        return give_up("cannot write " + name);
    if (::fsync(file.get()) != 0)
        return give_up("cannot write " + name + " to disk");
    if (!file.close_checked())
        return give_up("cannot write " + name);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return give_up("cannot replace " + name);
    sync_directory(directory_of(target));
    return {true, {}};
}

} // namespace daxi
