// A handful of descriptors at most: a search is cheaper than a map.
#include "poll_set.hh"

namespace daxi::transfer {

void PollSet::add(int fd, short events)
{
    if (fd >= 0 && events != 0)
        m_fds.push_back({fd, events, 0});
}

int PollSet::wait(std::chrono::milliseconds bound)
{
    return ::poll(m_fds.data(), nfds_t(m_fds.size()), int(bound.count()));
}

short PollSet::got(int fd) const
{
    for (const pollfd& entry : m_fds)
        if (entry.fd == fd)
            return entry.revents;
    return 0;
}

} // namespace daxi::transfer
