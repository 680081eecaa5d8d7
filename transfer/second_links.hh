// A second hard link to every file lrzsz makes while it receives. lrzsz
// unlinks the file it is writing when a transfer fails (the sender
// cancels, a write fails), and a part received is worth keeping: with a
// second link the data stays, and restore() puts it back.
//
// keep() is called with every block lrzsz writes to the line: a file is
// made before lrzsz answers the header that names it, so it is linked
// before any of its data can arrive.
#pragma once

#include <string>

#include "descriptor.hh"

namespace daxi::transfer {

class SecondLinks {
public:
    // files: where lrzsz writes (at files_path); kept: where the second
    // links go. Both folders are private to this process.
    SecondLinks(int files_fd, const std::string& files_path, int kept_fd);

    // Links what lrzsz has made since the last call; cheap when nothing was.
    void keep();
    // Puts back every file lrzsz removed; false when one could not be.
    bool restore();

private:
    void watch(const std::string& path);
    void link_all();

    int m_files;
    std::string m_files_path;
    int m_kept;
    Descriptor m_events;  // inotify on the folders under files; invalid: look every time
};

// Puts back under files what is linked in kept and no longer in files,
// for a folder left by an earlier run too; false when one could not be.
bool restore_second_links(int files_fd, int kept_fd);

} // namespace daxi::transfer
