#include "workdir_in_use.hh"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decimal_number.hh"
#include "display_text.hh"
#include "fd_io.hh"
#include "inherited_line.hh"

namespace daxi {

namespace {

// The pid the holder wrote; 0 while it has not written it yet or when the
// file holds something else.
long holder_pid(int fd)
{
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0)
        return 0;
    // As write_pid leaves it: the number and a newline.
    const std::string_view written(text, std::size_t(got));
    return long(decimal_number(written.substr(0, written.find('\n')), INT_MAX).value_or(0));
}

// The lock holds only while the name still leads to the file locked: the
// last menu may have removed it between our open and our flock.
bool still_named(int fd)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(workdir_lock_name, &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

// Never as a closed standard descriptor's number: the menu would read its
// keys from the lock file.
int open_lock_file()
{
    const int fd = ::open(workdir_lock_name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool lock_at_once(int fd)
{
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return locked == 0;
}

void write_pid(int fd)
{
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, pid.data(), pid.size(), 0);
}

// The parent of pid, from /proc; 0 when it cannot be read.
long parent_of(long pid)
{
    std::string path = std::string("/proc/").append(std::to_string(pid)).append("/stat");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[512] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* close = got > 0 ? std::strrchr(text, ')') : nullptr;
    if (!close)
        return 0;
    char state = 0;
    long parent = 0;
    return std::sscanf(close + 1, " %c %ld", &state, &parent) == 2 ? parent : 0;
}

// Whether pid started this process, through any number of others (the
// menu's shell, `dsz ... t` in it, its interpreter).
bool is_ancestor(long pid)
{
    for (long at = ::getppid(); at > 1; at = parent_of(at))
        if (at == pid)
            return true;
    return false;
}

std::string here()
{
    std::error_code error;
    const std::string path = std::filesystem::current_path(error).string();
    return error ? std::string(".") : displayable_here(path);
}

std::string in_use_message(long pid)
{
    const std::string holder = pid > 0 ? "process " + std::to_string(pid) : "another process";
    return "daxi: the work directory " + here() + " is in use by another daxi (" + holder
        + "); leave that one with F4 first.\n";
}

// A lock name that is not a plain file locks nothing: a second menu could
// run beside this one. What it is, when it is not; nullopt when it is one.
std::optional<std::string> not_a_lock_file(int fd, int open_error)
{
    struct stat named {};
    if (fd < 0 && open_error != ELOOP && open_error != EISDIR && open_error != ENXIO)
        return std::nullopt;  // cannot be made here: nobody can claim it
    if (fd >= 0 && ::fstat(fd, &named) == 0 && S_ISREG(named.st_mode))
        return std::nullopt;
    if (::lstat(workdir_lock_name, &named) != 0)
        return std::string("cannot be opened");
    return std::string(S_ISLNK(named.st_mode)   ? "a symbolic link"
                       : S_ISDIR(named.st_mode) ? "a folder"
                                                : "not a regular file");
}

std::string not_a_lock_message(const std::string& what)
{
    return "daxi: the lock file " + here() + "/" + workdir_lock_name + " is " + what
        + ", so one menu at a time cannot be kept to; remove it, then start daxi again.\n";
}

// The nested menu of `dsz ... t` names the line it was lent, open here.
bool under_talk()
{
    std::string note;
    return line::inherited_descriptor(line::process_environment, note).has_value();
}

} // namespace

WorkdirClaim::WorkdirClaim()
{
    // A menu quitting meanwhile removes the file we opened: then the next.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = m_lock.emplace(open_lock_file()).get();
        const int open_error = errno;
        if (auto what = not_a_lock_file(fd, open_error)) {
            m_in_use = not_a_lock_message(*what);
            break;
        }
        if (fd < 0)
            break;
        if (!lock_at_once(fd)) {
            // The menu of `dsz ... t` (F2, with its line handed down), when t
            // runs in the holder's own shell, runs while the holder waits for
            // it, and leaves the claim to it.
            const int why = errno;
            const long holder = holder_pid(fd);
            if (why == EWOULDBLOCK && !(holder > 0 && is_ancestor(holder) && under_talk()))
                m_in_use = in_use_message(holder);
            break;
        }
        if (still_named(fd)) {
            write_pid(fd);
            return;
        }
    }
    m_lock.reset();
}

void WorkdirClaim::give_up()
{
    if (!m_lock || m_lock->get() < 0)
        return;
    // Removed while still held: a menu starting now either fails its flock
    // or finds the name gone from under its lock and opens afresh.
    ::unlink(workdir_lock_name);
    m_lock.reset();
}

} // namespace daxi
