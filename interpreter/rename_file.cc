#include "rename_file.hh"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace daxi::interpreter {

namespace {

RenameOutcome from_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {RenameResult::source_missing, error};
    case EEXIST:
    case ENOTEMPTY:
        return {RenameResult::target_exists, error};
    default:
        return {RenameResult::failed, error};
    }
}

// Where the kernel or file system cannot rename without replacing: a hard
// link fails when the target exists, and only then is the old name dropped.
RenameOutcome link_then_unlink(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return from_errno(errno);
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        return {RenameResult::failed, error};
    }
    return {RenameResult::renamed, 0};
}

} // namespace

RenameOutcome rename_no_replace(const std::string& from, const std::string& to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {RenameResult::renamed, 0};
    if (errno != EINVAL && errno != ENOSYS)
        return from_errno(errno);
#elif defined(__APPLE__) && defined(RENAME_EXCL)
    if (::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0)
        return {RenameResult::renamed, 0};
    if (errno != ENOTSUP)
        return from_errno(errno);
#endif
    return link_then_unlink(from, to);
}

} // namespace daxi::interpreter
