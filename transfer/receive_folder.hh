// Where a download is written. lrzsz follows whatever symbolic link it
// meets under a name the sender chose (a file, or a folder on the way to
// one), so it receives into a private folder made inside the download
// folder, where nobody else can have put one. For ZMODEM the download
// folder's files are hard-linked in first: lrzsz still skips a file that is
// there, and resumes a partial one by writing to that very file. At the
// end what arrived, finished or partial, is moved into the download folder
// as plain data, never replacing or following anything there: a name taken
// meanwhile gets a fresh one.
//
// The private folder holds files/ (lrzsz's) and kept/ (a second link to
// each file lrzsz makes, so that one it unlinks on a failure stays). It is
// locked (flock) for as long as this process or its lrzsz lives: a folder
// whose lock is free was left by a run that was killed, and the next run
// in that download folder takes it over.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "second_links.hh"
#include "descriptor.hh"

namespace daxi::transfer {

class ReceiveFolder {
public:
    // show_existing: link the download folder's files in, for lrzsz to
    // skip or resume. nullptr with a message when the private folder
    // cannot be made.
    static std::unique_ptr<ReceiveFolder> open(const std::string& folder, bool show_existing, std::string& problem);
    ~ReceiveFolder();  // settles, if that has not been done
    ReceiveFolder(const ReceiveFolder&) = delete;
    ReceiveFolder& operator=(const ReceiveFolder&) = delete;

    const std::string& path() const { return m_files_path; }  // where lrzsz writes
    int fd() const { return m_files.get(); }
    // Files of the download folder lrzsz cannot see (no hard link was
    // possible), each with the reason.
    const std::vector<std::string>& hidden() const { return m_hidden; }
    // What earlier runs that were killed left, now in the download folder.
    const std::vector<std::string>& taken_over() const { return m_taken_over; }

    // Holds a name in the download folder with an empty file, for the one
    // file XMODEM brings: name itself, or with fresh_name a free name made
    // from it. The name, or empty when it was not free (or on failure).
    std::string reserve(const std::string& name, bool fresh_name);
    // An empty file is not worth keeping.
    void drop_if_empty(const std::string& name);

    // Called with each block lrzsz sends: keeps a second link to what it made.
    void keep_new_files() { m_second_links->keep(); }
    // Once lrzsz has ended: what it removed is put back.
    void transfer_ended() { m_second_links->restore(); }
    // The download folder's file system has no room (or no inodes) left.
    bool out_of_space() const;

    // Moves what arrived into the download folder and removes the private
    // folder. Returns the names that had to change, old to new.
    std::map<std::string, std::string> settle();
    // Received names the programs would read or run in their work folder,
    // and what they became.
    const std::map<std::string, std::string>& defused() const { return m_defused; }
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
        mode_t mode;
    };
    ReceiveFolder() = default;
    bool make_private(std::string& problem);
    void link_existing();
    void take_over_stale();
    bool still_ours(const std::string& name, const Identity& identity, bool must_be_empty) const;
    // One entry of a files folder into the download folder; false when it stays.
    bool settle_entry(int files_fd, const std::string& name, const Linked* linked,
                      std::map<std::string, std::string>& renamed);
    bool place(int files_fd, const std::string& name, bool is_folder, std::map<std::string, std::string>& renamed);

    std::string m_folder_path;
    std::string m_name;  // of the private folder, in the download folder
    std::string m_files_path;
    Descriptor m_folder;
    Descriptor m_private;
    Descriptor m_lock;  // inherited by lrzsz, on purpose
    Descriptor m_files;
    Descriptor m_kept;
    std::optional<SecondLinks> m_second_links;
    mode_t m_mask = 022;
    bool m_work_folder = false;  // the download folder is where the programs run
    std::map<std::string, Linked> m_linked;      // files hard-linked in
    std::map<std::string, Identity> m_reserved;  // empty files holding a name
    std::vector<std::string> m_hidden;
    std::vector<std::string> m_taken_over;
    std::map<std::string, std::string> m_defused;
    std::string m_left_in;
    bool m_settled = false;
};

} // namespace daxi::transfer
