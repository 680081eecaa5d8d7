// Line locking.
#include "line_lock.hh"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include "fd_io.hh"
#include "descriptor.hh"

namespace daxi::line {

namespace {

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// The pid in a lock file, 0 when unreadable. HDB lock files hold it as
// ASCII; old binary ones are not worth reading.
pid_t read_lock_pid(const std::string& file)
{
    std::ifstream in(file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid > INT_MAX)
        return 0;
    return pid_t(pid);
}

bool process_alive(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

std::string held_by(pid_t pid)
{
    if (pid <= 0)
        return "another program";
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, name);
    std::string text = "process " + std::to_string(pid);
    if (!name.empty())
        text += " (" + name + ")";
    return text;
}

// The LCK.. file name for a device: its path under /dev with '/' as '_'.
std::string lock_file_name(const std::string& device_path)
{
    std::string path = canonical(device_path);
    std::string name;
    if (path.rfind("/dev/", 0) == 0)
        name = path.substr(5);
    else
        name = path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

// The pid holding a flock on the file with this device and inode, per
// /proc/locks; 0 when not known.
pid_t flock_holder(dev_t device, ino_t inode)
{
#if defined(__linux__)
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:1234 0 EOF"
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        long pid = 0;
        if (!(fields >> number >> kind))
            continue;
        if (kind == "->")
            fields >> kind;
        if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> where))
            continue;
        unsigned major_number = 0, minor_number = 0;
        unsigned long long inode_number = 0;
        if (std::sscanf(where.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode_number) != 3)
            continue;
        if (major_number == major(device) && minor_number == minor(device) && inode_number == inode)
            return pid_t(pid);
    }
#else
    (void)device;
    (void)inode;
#endif
    return 0;
}

} // namespace

bool LineLock::acquire(int fd, const std::string& path, const std::string& lock_folder, std::string& message)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        struct stat st {};
        pid_t holder = ::fstat(fd, &st) == 0 ? flock_holder(st.st_dev, st.st_ino) : 0;
        // A holder we can name is named; the usual unnamed one is a guess.
        message = path + " is busy: in use by " + held_by(holder)
                  + (holder > 0 ? "" : " (ModemManager often holds new USB ports)");
        return false;
    }

    if (lock_folder.empty() || ::access(lock_folder.c_str(), W_OK) != 0)
        return true;
    std::string file = lock_folder + "/" + lock_file_name(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        Descriptor lock(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (lock.valid()) {
            char text[16];
            int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
            if (!daxi::write_all(lock.get(), std::string_view(text, size_t(length)))) {
                ::unlink(file.c_str());
                message = "cannot write the lock file " + file;
                ::flock(fd, LOCK_UN);
                return false;
            }
            m_lock_file = file;
            return true;
        }
        if (errno != EEXIST)
            return true;  // a lock folder we cannot use; flock still guards the line
        pid_t owner = read_lock_pid(file);
        if (owner != ::getpid() && process_alive(owner)) {
            message = path + " is locked by " + held_by(owner) + " (lock file " + file + ")";
            ::flock(fd, LOCK_UN);
            return false;
        }
        ::unlink(file.c_str());  // stale: its owner is gone
    }
    return true;
}

void LineLock::release()
{
    if (!m_lock_file.empty())
        ::unlink(m_lock_file.c_str());
    m_lock_file.clear();
}

LineLock::~LineLock() { release(); }

LineLock::LineLock(LineLock&& other) noexcept : m_lock_file(std::move(other.m_lock_file))
{
    other.m_lock_file.clear();
}

LineLock& LineLock::operator=(LineLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_lock_file = std::move(other.m_lock_file);
        other.m_lock_file.clear();
    }
    return *this;
}

} // namespace daxi::line
