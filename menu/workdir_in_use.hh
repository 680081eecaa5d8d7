// One menu at a time in a work directory: a second would rename daxim.com
// and daxim.kvd away under the first, and both would then show "File not
// found". The menu holds a flock on a file in the directory for its whole
// life, its pid written in it for the second menu's message; the lock goes
// with the process however it ends, and no child inherits it, so daxiset
// from the shell key works as ever. The menu of `dsz ... t` started in the
// holder's own shell runs unclaimed: the holder waits for it meanwhile.
#pragma once

#include <optional>
#include <string>

#include "descriptor.hh"

namespace daxi {

inline constexpr const char* workdir_lock_name = ".daxi.lock";

class WorkdirClaim {
public:
    // Claims the current directory. Where no lock file can be made (a
    // folder without write permission, say) no other menu can claim it
    // either, and the menu runs unclaimed.
    WorkdirClaim();

    // Set when another menu holds the directory: what to tell the user.
    const std::optional<std::string>& in_use() const { return m_in_use; }

    // At the menu's quit: removes the lock file, so that the directory is
    // left as it was found. A menu ended otherwise leaves it behind, and the
    // next one takes it over.
    void give_up();

private:
    std::optional<Descriptor> m_lock;  // the claim lasts while it is open
    std::optional<std::string> m_in_use;
};

} // namespace daxi
