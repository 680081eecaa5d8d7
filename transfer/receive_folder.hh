// Where a download is written. lrzsz follows whatever symbolic link it
// meets under a name the sender chose (a file, or a folder on the way to
// one), so it receives into a private folder made inside the download
// folder, where nobody else can have put one. The download folder's files
// are hard-linked in first: lrzsz still skips a file that is there, and
// resumes a partial one by writing to that very file. At the end what
// arrived, finished or partial, is moved into the download folder, never
// replacing or following anything there: a name taken meanwhile gets a
// fresh one.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "descriptor.hh"

namespace daxi::transfer {

class ReceiveFolder {
public:
    // nullptr with a message when the private folder cannot be made.
    static std::unique_ptr<ReceiveFolder> open(const std::string& folder, std::string& problem);
    ~ReceiveFolder();  // settles, if that has not been done
    ReceiveFolder(const ReceiveFolder&) = delete;
    ReceiveFolder& operator=(const ReceiveFolder&) = delete;

    const std::string& path() const { return m_path; }  // the private folder
    int fd() const { return m_staging.get(); }
    // Files of the download folder lrzsz cannot see (no hard link was
    // possible), each with the reason.
    const std::vector<std::string>& hidden() const { return m_hidden; }

    // Holds a name in the download folder with an empty file, for the one
    // file XMODEM brings: name itself, or with fresh_name a free name made
    // from it. The name, or empty when it was not free (or on failure).
    std::string reserve(const std::string& name, bool fresh_name);
    // An empty file is not worth keeping.
    void drop_if_empty(const std::string& name);

    // Moves what arrived into the download folder and removes the private
    // folder. Returns the names that had to change, old to new.
    std::map<std::string, std::string> settle();
    // When something could not be moved: where it was left; else empty.
    const std::string& left_in() const { return m_left_in; }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };
    struct Linked {
        Identity identity;
        off_t size;  // when linked
    };
    ReceiveFolder() = default;
    bool still_ours(const std::string& name, const Identity& identity, bool must_be_empty) const;
    bool place(const std::string& name, bool is_folder, std::map<std::string, std::string>& renamed);

    std::string m_path;
    std::string m_name;  // of the private folder, in the download folder
    Descriptor m_folder;
    Descriptor m_staging;
    std::map<std::string, Linked> m_linked;      // files hard-linked in
    std::map<std::string, Identity> m_reserved;  // empty files holding a name
    std::vector<std::string> m_hidden;
    std::string m_left_in;
    bool m_settled = false;
};

} // namespace daxi::transfer
