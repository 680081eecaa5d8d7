// Where a download is written: the download folder, worked on by its
// descriptor. A name is checked before anything is made; a new file is
// made with O_EXCL and nothing is followed, so a link the sender or anyone
// put under a name is never written through. Data is written the moment
// the engine hands it over (already checked by its CRC): whatever ends the
// run, what is in the file is a true prefix of what was sent.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hh"
#include "descriptor.hh"
#include "engine.hh"
#include "file_record.hh"
#include "sender_names.hh"

namespace daxi::transfer {

struct ReceiveRules {
    Protocol protocol = Protocol::zmodem;
    bool resume = false;  // -r: resume into a shorter file of the name, by its length
    bool verify = false;  // -rr: only when the sender's CRC of that part matches
    std::optional<std::uint64_t> max_bytes;  // $MAXBYTES: the most a run receives
};

class FolderReceiver final : public protocol::ReceiveHost {
public:
    // nullptr with problem set when the folder cannot be opened.
    static std::unique_ptr<FolderReceiver> open(const std::string& folder, const ReceiveRules& rules,
                                                std::string& problem);
    ~FolderReceiver() override;

    // XMODEM carries no name: its one file is made now, as name or (with
    // fresh) the first free name made from it. The name, or empty with
    // problem set.
    std::string reserve(const std::string& name, bool fresh, std::string& problem);

    protocol::Acceptance offer(const protocol::FileInfo& file) override;
    protocol::Acceptance resume_refused(const protocol::FileInfo& file) override;
    bool keep(std::uint64_t offset, protocol::Bytes data) override;
    void file_ended(const protocol::FileResult& result) override;

    // The run is over: a file still open is closed as it is.
    void finish();

    const std::vector<FileRecord>& files() const { return m_files; }
    // Told as each file starts, so that every name is shown as it goes by.
    void on_file_start(std::function<void()> told) { m_file_started = std::move(told); }
    // The file being received, when there is one.
    const FileRecord* current() const { return m_open.valid() ? &m_files.back() : nullptr; }
    const std::optional<Refusal>& refusal() const { return m_refusal; }
    bool disk_full() const { return m_disk_full; }
    // The download folder is where the programs run.
    bool work_folder() const { return m_work_folder; }

private:
    FolderReceiver() = default;
    protocol::Acceptance refuse(FileRecord& record, const std::string& why);
    protocol::Acceptance skip(FileRecord& record, const std::string& why);
    // Opens (or makes) the folders a sender's name leads through; false
    // with why set.
    bool enter_folders(const std::string& name, std::string& leaf, std::string& prefix, std::string& why);
    // Takes the file under its checked name: resumed, skipped or new.
    protocol::Acceptance place(FileRecord& record, const protocol::FileInfo& file);
    // Makes a new file in the current folder from leaf, numbered from first on.
    protocol::Acceptance create(FileRecord& record, const std::string& leaf, const std::string& prefix, int first,
                                bool defuse, const std::string& note_if_renamed);
    protocol::Acceptance resume_into(FileRecord& record, const std::string& leaf, const std::string& prefix,
                                     const struct stat& existing);
    std::optional<std::uint32_t> crc_of_open_file(std::uint64_t length);
    std::string folder_words() const;

    ReceiveRules m_rules;
    std::string m_folder_path;
    Descriptor m_folder;
    Descriptor m_inner;   // the folder of the current file, when below the download folder
    Descriptor m_open;    // the current file
    std::string m_leaf;   // the current offer's name in its folder
    std::string m_prefix;
    std::optional<std::int64_t> m_modified;
    bool m_work_folder = false;
    std::string m_xmodem_name;
    std::vector<FileRecord> m_files;
    std::function<void()> m_file_started;
    std::optional<Refusal> m_refusal;
    bool m_disk_full = false;
    std::uint64_t m_received = 0;  // of files before the current one
};

} // namespace daxi::transfer
