// The private receiving folder. Everything after open() works on folder
// descriptors, so a name swapped for a link in the download folder during a
// transfer is never followed.
#include "receive_folder.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "folder_entries.hh"
#include "fresh_name.hh"
#include "transfer_files.hh"

namespace daxi::transfer {

namespace {

// Receives a download into a private folder inside the target folder, then moves the results out
// under names that are free. open() first takes over what killed runs left, then makes and locks
// its own folder, then hard-links the existing files in if asked. While lrzsz writes, reserve()
// and drop_if_empty() manage single names. settle() ends the run: it puts removed files back,
// passes each entry to settle_entry() and on to place(), and removes the private folder if nothing
// stayed behind. Device and inode numbers tell whether a name still stands for the same file.
constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int most_tries = 10000;
constexpr std::string_view private_prefix = ".dsz-receiving-";
constexpr const char* files_name = "files";
constexpr const char* kept_name = "kept";

// The mask can only be read by setting it, so it is set twice. With 077 in between, a file made at
// that moment comes out too private rather than too open.
mode_t current_mask()
{
    mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

bool same_folder(int a_fd, const char* b_path)
{
    // A device and inode pair identifies a folder whatever path led to it. A failed stat counts as
    // different.
    struct stat a {}, b {};
    return ::fstat(a_fd, &a) == 0 && ::stat(b_path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder only this user can enter, opened without following a link.
Descriptor open_private(int parent_fd, const std::string& name)
{
    Descriptor fd(::openat(parent_fd, name.c_str(), open_folder | O_NOFOLLOW));
    struct stat st {};
    // The checks look at the opened descriptor, so they hold for the very folder that is used
    // later. Mode 0700 passes; 0750 fails, since 0750 & 077 leaves 050.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return Descriptor();
    return fd;
}

} // namespace

std::unique_ptr<ReceiveFolder> ReceiveFolder::open(const std::string& folder, bool show_existing,
                                                   std::string& problem)
{
    std::unique_ptr<ReceiveFolder> receiving(new ReceiveFolder);
    receiving->m_folder_path = folder;
    receiving->m_folder.reset(::open(folder.c_str(), open_folder));
    if (!receiving->m_folder.valid()) {
        problem = "cannot receive into " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    // The mask and m_work_folder must be set before take_over_stale(), which already places files
    // and uses both.
    receiving->m_mask = current_mask();
    struct stat settings {};
    receiving->m_work_folder = same_folder(receiving->m_folder.get(), ".")
                               || ::fstatat(receiving->m_folder.get(), "daxi.dat", &settings, AT_SYMLINK_NOFOLLOW) == 0;
    // Runs before make_private(), so the scan never meets this run's own folder, and before
    // link_existing(), so a partial file rescued here can be linked in and resumed.
    receiving->take_over_stale();
    if (!receiving->make_private(problem)) {
        // Keeps the destructor from calling settle(), which would dereference m_second_links while
        // it is still empty.
        receiving->m_settled = true;
        return nullptr;
    }
    if (show_existing)
        receiving->link_existing();
    receiving->m_second_links.emplace(receiving->m_files.get(), receiving->m_files_path, receiving->m_kept.get());
    return receiving;
}

bool ReceiveFolder::make_private(std::string& problem)
{
    // mkdtemp replaces the X's in this string with a unique ending and makes the folder with no
    // access for others, as open_private() demands.
    std::string pattern = join_path(m_folder_path, std::string(private_prefix) + "XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        problem = "cannot make a receiving folder in " + m_folder_path + ": " + std::strerror(errno);
        return false;
    }
    m_name = base_name(pattern);
    m_files_path = join_path(pattern, files_name);
    int folder_fd = m_folder.get();
    m_private = open_private(folder_fd, m_name);
    // The lock lives on this open folder, in a descriptor that lrzsz
    // inherits: it is free only once both have ended. files/ is made last,
    // so a folder that has it is always locked by a live owner or stale.
    if (m_private.valid())
        m_lock.reset(::fcntl(m_private.get(), F_DUPFD, 3));
    // The duplicate shares one open file description with m_private, so both stand for the same
    // flock. F_DUPFD leaves close-on-exec off, unlike open_folder, and that lets a child inherit
    // the lock.
    bool made = m_lock.valid() && ::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0
                && ::mkdirat(m_private.get(), kept_name, 0700) == 0
                && ::mkdirat(m_private.get(), files_name, 0700) == 0;
    if (made) {
        m_kept.reset(::openat(m_private.get(), kept_name, open_folder | O_NOFOLLOW));
        m_files.reset(::openat(m_private.get(), files_name, open_folder | O_NOFOLLOW));
    }
    if (!made || !m_kept.valid() || !m_files.valid()) {
        // The message is built before the descriptors are closed and the tree is removed, as those
        // calls may change errno.
        problem = "cannot make a private receiving folder in " + m_folder_path
                  + (errno ? std::string(": ") + std::strerror(errno) : "");
        m_files.reset();
        m_kept.reset();
        m_private.reset();
        m_lock.reset();
        remove_tree(folder_fd, m_name);
        return false;
    }
    return true;
}

void ReceiveFolder::link_existing()
{
    int folder_fd = m_folder.get();
    for (const auto& name : entries(folder_fd)) {
        struct stat st {};
        if (name.starts_with(private_prefix) || ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        // Never resumed into: a sender's file by that name gets a fresh one.
        // lrzsz dies on a hidden name it finds, rather than skip it.
        if ((m_work_folder && is_work_folder_name(name)) || name.front() == '.')
            continue;
        // The size and mode from before the transfer are kept with the identity, so that
        // settle_entry() can tell a file that was written to from one left alone.
        if (::linkat(folder_fd, name.c_str(), m_files.get(), name.c_str(), 0) == 0)
            m_linked[name] = {{st.st_dev, st.st_ino}, st.st_size, st.st_mode};
        else
            m_hidden.push_back(name + ": " + std::strerror(errno));
    }
}

// A private folder whose lock is free belongs to a run that is gone: what
// it received goes into the download folder (where a resume finds it),
// then the folder goes.
void ReceiveFolder::take_over_stale()
{
    int folder_fd = m_folder.get();
    for (const auto& name : entries(folder_fd)) {
        if (!name.starts_with(private_prefix))
            continue;
        Descriptor stale = open_private(folder_fd, name);
        // A live owner holds the lock, so the non-blocking attempt fails and its folder is left
        // alone. When it succeeds, this descriptor keeps other runs out until the end of this
        // turn.
        if (!stale.valid() || ::flock(stale.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        Descriptor files(::openat(stale.get(), files_name, open_folder | O_NOFOLLOW));
        if (!files.valid())
            continue;  // not one of ours, or made by a run killed that very moment
        Descriptor kept(::openat(stale.get(), kept_name, open_folder | O_NOFOLLOW));
        // False from here on means something stays behind; the folder is then kept for a later run
        // to try again.
        bool all = !kept.valid() || restore_second_links(files.get(), kept.get());
        std::map<std::string, std::string> renamed;
        for (const auto& entry : entries(files.get())) {
            struct stat here {}, there {};
            // A link to one of the download folder's own files.
            if (::fstatat(files.get(), entry.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0
                && ::fstatat(folder_fd, entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0
                && here.st_dev == there.st_dev && here.st_ino == there.st_ino) {
                ::unlinkat(files.get(), entry.c_str(), 0);
                continue;
            }
            // No Linked record survives from the dead run, hence nullptr; the inode comparison
            // above stands in for it.
            if (!settle_entry(files.get(), entry, nullptr, renamed)) {
                all = false;
                continue;
            }
            auto as = renamed.find(entry);
            m_taken_over.push_back(as == renamed.end() ? entry : entry + " (as " + as->second + ")");
        }
        kept.reset();
        files.reset();
        if (all) {
            remove_tree(stale.get(), kept_name);
            ::unlinkat(stale.get(), files_name, AT_REMOVEDIR);
            ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

ReceiveFolder::~ReceiveFolder()
{
    if (!m_settled)
        settle();
}

// O_EXCL makes the creation itself the test for a free name, so nobody can take it in between.
// Only EEXIST leads to the next number; another error ends the search.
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

// The link in kept/ has to go too, or restoring the second links would bring the empty file back.
void ReceiveFolder::drop_if_empty(const std::string& name)
{
    struct stat st {};
    if (::fstatat(m_files.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && st.st_size == 0) {
        ::unlinkat(m_files.get(), name.c_str(), 0);
        ::unlinkat(m_kept.get(), name.c_str(), 0);
    }
}

bool ReceiveFolder::out_of_space() const
{
    struct statvfs room {};
    // File systems without a fixed number of inodes report 0 for both counts; without the f_files
    // test they would look full.
    return ::fstatvfs(m_folder.get(), &room) == 0 && (room.f_bavail == 0 || (room.f_files > 0 && room.f_favail == 0));
}

bool ReceiveFolder::still_ours(const std::string& name, const Identity& identity, bool must_be_empty) const
{
    struct stat st {};
    return ::fstatat(m_folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
           && Identity{st.st_dev, st.st_ino} == identity && (!must_be_empty || st.st_size == 0);
}

// Tries numbered names until a move succeeds without replacing anything. Defused names start at 2
// and are recorded in m_defused, not in renamed. An error other than a taken name leaves the entry
// where it is.
bool ReceiveFolder::place(int files_fd, const std::string& name, bool is_folder,
                          std::map<std::string, std::string>& renamed)
{
    bool defuse = m_work_folder && is_work_folder_name(name);
    for (int n = defuse ? 2 : 1; n <= most_tries; ++n) {
        std::string candidate = defuse ? defused_name(name, n) : numbered_name(name, n, is_folder);
        if (move_no_replace(files_fd, name, m_folder.get(), candidate, is_folder)) {
            if (defuse)
                m_defused[name] = candidate;
            else if (candidate != name)
                renamed[name] = candidate;
            return true;
        }
        if (errno != EEXIST && errno != ENOTEMPTY)
            return false;
    }
    return false;
}

bool ReceiveFolder::settle_entry(int files_fd, const std::string& name, const Linked* linked,
                                 std::map<std::string, std::string>& renamed)
{
    struct stat st {};
    if (::fstatat(files_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true;
    Identity identity{st.st_dev, st.st_ino};
    // The same inode means lrzsz wrote through the hard link. A file linked at 1000 bytes and
    // resumed to 5000 already shows 5000 in the download folder, so only the extra link is
    // dropped. A different inode means a new file, placed like others.
    if (linked && linked->identity == identity) {
        // Written in place, if at all: what changed was received, and is data.
        if (st.st_size != linked->size || st.st_mode != linked->mode)
            make_data(files_fd, name, m_mask);
        // One removed from the download folder meanwhile comes back only
        // when something was added to it.
        if (still_ours(name, identity, false) || st.st_size == linked->size) {
            ::unlinkat(files_fd, name.c_str(), 0);
            return true;
        }
    }
    // The placeholder is removed just before the move, so the received file gets the reserved name
    // itself instead of a numbered one. If someone has written to or replaced it, it stays.
    if (auto held = m_reserved.find(name); held != m_reserved.end() && still_ours(name, held->second, true)) {
        ::unlinkat(m_folder.get(), name.c_str(), 0);
        m_reserved.erase(held);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::unlinkat(files_fd, name.c_str(), 0);  // lrzsz makes only files and folders
        return true;
    }
    make_data(files_fd, name, m_mask);
    return place(files_fd, name, S_ISDIR(st.st_mode), renamed);
}

std::map<std::string, std::string> ReceiveFolder::settle()
{
    std::map<std::string, std::string> renamed;
    if (m_settled)
        return renamed;
    m_settled = true;
    // Comes before the listing, so that files put back are moved out with the rest.
    bool all_moved = m_second_links->restore();
    for (const auto& name : entries(m_files.get())) {
        auto linked = m_linked.find(name);
        // settle_entry() stands left of &&, so one failure does not stop the later entries from
        // being tried.
        all_moved = settle_entry(m_files.get(), name, linked == m_linked.end() ? nullptr : &linked->second, renamed)
                    && all_moved;
    }
    // Names held for a file that never came.
    for (const auto& [name, identity] : m_reserved)
        if (still_ours(name, identity, true))
            ::unlinkat(m_folder.get(), name.c_str(), 0);
    m_second_links.reset();
    m_files.reset();
    m_kept.reset();
    if (all_moved) {
        remove_tree(m_private.get(), kept_name);
        // Only empty folders can be removed this way, so an entry that remains in files/ makes
        // this fail and its path is reported through m_left_in.
        all_moved = ::unlinkat(m_private.get(), files_name, AT_REMOVEDIR) == 0
                    && ::unlinkat(m_folder.get(), m_name.c_str(), AT_REMOVEDIR) == 0;
    }
    if (!all_moved)
        m_left_in = m_files_path;
    // The lock is given up last: until then another run cannot take the folder over while it is
    // being emptied.
    m_private.reset();
    m_lock.reset();
    return renamed;
}

} // namespace daxi::transfer
