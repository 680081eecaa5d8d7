// Exclusive use of a serial line, the way Linux serial programs agree on it:
// flock(2) on the open device, and a UUCP-style LCK..NAME file holding the
// owner's pid in the lock folder when that folder is writable.
#pragma once

#include <string>
#include <sys/types.h>

namespace daxi::line {

class LineLock {
public:
    LineLock() = default;
    ~LineLock();
    LineLock(LineLock&& other) noexcept;
    LineLock& operator=(LineLock&& other) noexcept;
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

    // Locks the open device fd of path; on failure returns false and sets
    // message to who holds it, when that can be told.
    bool acquire(int fd, const std::string& path, const std::string& lock_folder, std::string& message);

private:
    void release();
    std::string m_lock_file;
};

} // namespace daxi::line
