// The descriptors one poll(2) waits on, each with what it waits for, and
// after the wait what each of them got.
#pragma once

#include <poll.h>

#include <chrono>
#include <vector>

namespace daxi::transfer {

class PollSet {
public:
    // Starts a new set; what was registered before is forgotten.
    void clear() { m_fds.clear(); }
    // Waits on fd for events; a closed end (fd < 0) or no events is left out.
    void add(int fd, short events);
    // poll(2) over the set: the count of ready descriptors, -1 with errno.
    int wait(std::chrono::milliseconds bound);
    // What fd got in the last wait: 0 when it was not in the set.
    short got(int fd) const;
    bool empty() const { return m_fds.empty(); }

private:
    std::vector<pollfd> m_fds;
};

} // namespace daxi::transfer
