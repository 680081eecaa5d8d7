// Second links, found with inotify.
#include "second_links.hh"

#include <cerrno>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_entries.hh"

namespace daxi::transfer {

namespace {

constexpr uint32_t made = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

} // namespace

SecondLinks::SecondLinks(int files_fd, const std::string& files_path, int kept_fd)
    : m_files(files_fd), m_files_path(files_path), m_kept(kept_fd),
      m_events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    watch("");
}

void SecondLinks::watch(const std::string& path)
{
    if (!m_events.valid())
        return;
    std::string full = path.empty() ? m_files_path : m_files_path + "/" + path;
    if (::inotify_add_watch(m_events.get(), full.c_str(), made) < 0)
        m_events.reset();  // look every time instead
}

void SecondLinks::keep()
{
    if (m_events.valid()) {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (;;) {
            ssize_t n = ::read(m_events.get(), buffer, sizeof buffer);
            if (n > 0) {
                any = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (!any)
            return;
    }
    link_all();
}

void SecondLinks::link_all()
{
    walk(m_files, [&](const std::string& path, bool is_folder) {
        if (is_folder) {
            ::mkdirat(m_kept, path.c_str(), 0700);
            watch(path);
            return;
        }
        // A file with a second name already is kept, or is one of the
        // download folder's own, linked in for lrzsz to see.
        struct stat st {};
        if (::fstatat(m_files, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_nlink != 1)
            return;
        ::unlinkat(m_kept, path.c_str(), 0);  // an older file under that name
        ::linkat(m_files, path.c_str(), m_kept, path.c_str(), 0);
    });
}

bool SecondLinks::restore()
{
    return restore_second_links(m_files, m_kept);
}

bool restore_second_links(int files_fd, int kept_fd)
{
    bool all = true;
    walk(kept_fd, [&](const std::string& path, bool is_folder) {
        struct stat there {};
        if (is_folder || ::fstatat(files_fd, path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            return;
        if (!make_parents(files_fd, path) || ::linkat(kept_fd, path.c_str(), files_fd, path.c_str(), 0) != 0)
            all = false;
    });
    return all;
}

} // namespace daxi::transfer
