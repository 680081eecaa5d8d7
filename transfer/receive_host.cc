// The download folder as the engine's receiving host.
#include "receive_host.hh"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crc.hh"
#include "failure_text.hh"
#include "fresh_name.hh"
#include "transfer_files.hh"

namespace daxi::transfer {

namespace {

using protocol::Acceptance;
constexpr int open_folder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int new_file = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr int most_tries = 10000;
constexpr size_t deepest = 32;  // folders in a sender's name

mode_t current_mask()
{
    mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

bool same_folder(int fd, const char* path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool out_of_room(int error) { return error == ENOSPC || error == EDQUOT; }

std::vector<std::string> parts_of(const std::string& name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// The offer is not taken: the record ends so, and the engine is told kind.
Acceptance decline(FileRecord& record, FileRecord::End end, Acceptance::Kind kind, const std::string& why)
{
    record.end = end;
    record.why = why;
    Acceptance answer;
    answer.kind = kind;
    answer.reason = why;
    return answer;
}

} // namespace

std::unique_ptr<FolderReceiver> FolderReceiver::open(const std::string& folder, const ReceiveRules& rules,
                                                     std::string& problem)
{
    std::unique_ptr<FolderReceiver> host(new FolderReceiver);
    host->m_rules = rules;
    host->m_folder_path = folder;
    host->m_folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!host->m_folder.valid()) {
        problem = failure_text("cannot receive into " + folder);
        return nullptr;
    }
    struct stat settings {};
    host->m_work_folder = same_folder(host->m_folder.get(), ".")
                          || ::fstatat(host->m_folder.get(), "daxi.dat", &settings, AT_SYMLINK_NOFOLLOW) == 0;
    return host;
}

FolderReceiver::~FolderReceiver() { finish(); }

std::string FolderReceiver::folder_words() const { return m_folder_path; }

std::string FolderReceiver::reserve(const std::string& name, bool fresh, std::string& problem)
{
    for (int n = 1; n <= (fresh ? most_tries : 1); ++n) {
        std::string candidate = numbered_name(name, n, false);
        Descriptor made(::openat(m_folder.get(), candidate.c_str(), new_file, 0666));
        if (made.valid()) {
            m_xmodem_name = candidate;
            return candidate;
        }
        if (errno == EEXIST)
            continue;
        problem = failure_text("cannot make " + join_path(m_folder_path, candidate));
        return {};
    }
    problem = join_path(m_folder_path, name) + " already exists; not overwritten";
    return {};
}

Acceptance FolderReceiver::refuse(FileRecord& record, const std::string& why)
{
    m_refusal = Refusal{record.name, why};
    Acceptance answer = decline(record, FileRecord::End::failed, Acceptance::Kind::stop, why);
    answer.reason = "the name " + record.name + " was refused: " + why;
    return answer;
}

Acceptance FolderReceiver::skip(FileRecord& record, const std::string& why)
{
    return decline(record, FileRecord::End::skipped, Acceptance::Kind::skip, why);
}

bool FolderReceiver::enter_folders(const std::string& name, std::string& leaf, std::string& prefix,
                                   std::string& why)
{
    std::vector<std::string> parts = parts_of(name);
    if (parts.empty()) {
        why = "it names no file";
        return false;
    }
    if (parts.size() > deepest) {
        why = "it leads through more than " + std::to_string(deepest) + " folders";
        return false;
    }
    leaf = parts.back();
    parts.pop_back();
    m_inner.reset();
    prefix.clear();
    for (const auto& part : parts) {
        int at = m_inner.valid() ? m_inner.get() : m_folder.get();
        // A name taken by anything but a folder gives the folder a fresh name.
        Descriptor next;
        std::string used;
        for (int n = 1; n <= most_tries && !next.valid(); ++n) {
            used = numbered_name(part, n, true);
            if (::mkdirat(at, used.c_str(), 0777) != 0 && errno != EEXIST) {
                why = failure_text("cannot make the folder " + prefix + used);
                if (out_of_room(errno))
                    m_disk_full = true;
                return false;
            }
            next.reset(::openat(at, used.c_str(), open_folder));
        }
        if (!next.valid()) {
            why = "no free name for the folder " + prefix + part;
            return false;
        }
        prefix += used + "/";
        m_inner = std::move(next);
    }
    return true;
}

Acceptance FolderReceiver::offer(const protocol::FileInfo& file)
{
    m_open.reset();
    m_modified = file.modified;
    FileRecord& record = m_files.emplace_back();
    record.name = file.name;
    record.length = file.length;
    if (!m_xmodem_name.empty()) {
        record.kept_as = m_xmodem_name;
        m_open.reset(::openat(m_folder.get(), m_xmodem_name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        if (!m_open.valid())
            return refuse(record, failure_text("cannot open it again"));
        m_leaf = m_xmodem_name;
        m_prefix.clear();
        m_xmodem_name.clear();  // XMODEM brings one file
        if (m_file_started)
            m_file_started();
        return {};
    }
    if (auto why = refused_name(file.name))
        return refuse(record, *why);
    // A control character in a name would act on the terminal of every
    // listing of the folder: it becomes '_'.
    std::string name = file.name;
    bool controls = false;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '_';
            controls = true;
        }
    if (m_rules.max_bytes && file.length && m_received + *file.length > *m_rules.max_bytes) {
        std::string why = "it would pass MAXBYTES (" + std::to_string(*m_rules.max_bytes) + " bytes)";
        return decline(record, FileRecord::End::skipped,
                       m_rules.protocol == Protocol::zmodem ? Acceptance::Kind::skip : Acceptance::Kind::stop, why);
    }
    std::string why;
    if (!enter_folders(name, m_leaf, m_prefix, why))
        return m_disk_full ? refuse(record, why) : skip(record, why);
    Acceptance answer = place(record, file);
    if (controls && !record.kept_as.empty() && record.name_note.empty())
        record.name_note = "the name " + file.name + " holds control characters, so it was kept as " + record.kept_as;
    if (answer.kind == Acceptance::Kind::take && m_file_started)
        m_file_started();
    return answer;
}

Acceptance FolderReceiver::place(FileRecord& record, const protocol::FileInfo& file)
{
    int at = m_inner.valid() ? m_inner.get() : m_folder.get();
    bool defuse = m_work_folder && m_prefix.empty() && is_work_folder_name(m_leaf);
    struct stat existing {};
    bool exists = ::fstatat(at, m_leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISREG(existing.st_mode) && !defuse && m_rules.protocol == Protocol::zmodem) {
        if (!m_rules.resume)
            return skip(record, "already exists in " + m_folder_path + "; not overwritten");
        if (!file.length || std::uint64_t(existing.st_size) <= *file.length)
            return resume_into(record, m_leaf, m_prefix, existing);
        return create(record, m_leaf, m_prefix, 2, false,
                      "the file " + m_prefix + m_leaf + " here is longer than the one sent, so it was received whole as ");
    }
    if (defuse)
        return create(record, m_leaf, m_prefix, 2, true,
                      "is a name the programs read or run in " + m_folder_path + ", so it was kept as ");
    return create(record, m_leaf, m_prefix, 1, false, "was taken in " + m_folder_path + ", so it was kept as ");
}

Acceptance FolderReceiver::create(FileRecord& record, const std::string& leaf, const std::string& prefix, int first,
                                  bool defuse, const std::string& note_if_renamed)
{
    int at = m_inner.valid() ? m_inner.get() : m_folder.get();
    for (int n = first; n <= most_tries; ++n) {
        std::string candidate = defuse ? defused_name(leaf, n) : numbered_name(leaf, n, false);
        m_open.reset(::openat(at, candidate.c_str(), new_file, 0666));
        if (m_open.valid()) {
            record.kept_as = prefix + candidate;
            if (candidate != leaf)
                record.name_note = note_if_renamed.starts_with("the file ")
                                       ? note_if_renamed + record.kept_as
                                       : (defuse ? prefix + leaf + " " : "the name " + prefix + leaf + " ")
                                             + note_if_renamed + record.kept_as;
            return {};
        }
        if (errno == EEXIST)
            continue;
        if (errno == ENAMETOOLONG)
            return skip(record, "its name is longer than the file system of " + m_folder_path + " takes");
        std::string why = std::strerror(errno);
        if (out_of_room(errno)) {
            m_disk_full = true;
            return decline(record, FileRecord::End::failed, Acceptance::Kind::stop, why);
        }
        return skip(record, "cannot make it in " + m_folder_path + ": " + why);
    }
    return skip(record, "no free name for it in " + m_folder_path);
}

Acceptance FolderReceiver::resume_into(FileRecord& record, const std::string& leaf, const std::string& prefix,
                                       const struct stat& existing)
{
    int at = m_inner.valid() ? m_inner.get() : m_folder.get();
    m_open.reset(::openat(at, leaf.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened {};
    if (!m_open.valid() || ::fstat(m_open.get(), &opened) != 0 || !S_ISREG(opened.st_mode)
        || opened.st_ino != existing.st_ino || opened.st_dev != existing.st_dev) {
        m_open.reset();
        return create(record, leaf, prefix, 2, false, "was taken in " + m_folder_path + ", so it was kept as ");
    }
    ::fcntl(m_open.get(), F_SETFL, 0);
    record.kept_as = prefix + leaf;
    Acceptance answer;
    answer.offset = std::uint64_t(opened.st_size);
    record.resumed_at = answer.offset;
    record.bytes = answer.offset;
    // A received file is data, whatever mode it had here.
    ::fchmod(m_open.get(), 0666 & ~current_mask());
    if (m_rules.verify && answer.offset > 0) {
        answer.verify_crc = crc_of_open_file(answer.offset);
        if (!answer.verify_crc) {
            m_open.reset();
            record.resumed_at = record.bytes = 0;
            return create(record, leaf, prefix, 2, false,
                          "the file " + prefix + leaf + " here cannot be read to check it, so it was received whole as ");
        }
        record.verified = true;
    }
    return answer;
}

std::optional<std::uint32_t> FolderReceiver::crc_of_open_file(std::uint64_t length)
{
    std::vector<unsigned char> block(64 * 1024);
    std::uint32_t crc = 0;
    for (std::uint64_t at = 0; at < length;) {
        size_t want = size_t(std::min<std::uint64_t>(block.size(), length - at));
        ssize_t got = ::pread(m_open.get(), block.data(), want, off_t(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        crc = protocol::crc32(protocol::Bytes(block.data(), size_t(got)), crc);
        at += std::uint64_t(got);
    }
    return crc;
}

Acceptance FolderReceiver::resume_refused(const protocol::FileInfo&)
{
    // The file here stays as it was; the sender's comes whole beside it.
    m_open.reset();
    FileRecord& record = m_files.back();
    record.resumed_at = record.bytes = 0;
    record.verified = false;
    return create(record, m_leaf, m_prefix, 2, false,
                  "the file " + m_prefix + m_leaf + " here differs from the one sent, so it was received whole as ");
}

bool FolderReceiver::keep(std::uint64_t offset, protocol::Bytes data)
{
    if (!m_open.valid() || m_files.empty())
        return false;
    FileRecord& record = m_files.back();
    if (m_rules.max_bytes && m_received + offset + data.size() - record.resumed_at > *m_rules.max_bytes) {
        record.why = "it passed MAXBYTES (" + std::to_string(*m_rules.max_bytes) + " bytes)";
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(m_open.get(), data.data() + done, data.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0 && out_of_room(errno))
                m_disk_full = true;
            record.why = n < 0 ? std::strerror(errno) : std::strerror(ENOSPC);
            record.bytes = std::max(record.bytes, offset + done);
            return false;
        }
        done += size_t(n);
    }
    record.bytes = std::max(record.bytes, offset + done);
    return true;
}

void FolderReceiver::file_ended(const protocol::FileResult& result)
{
    if (m_files.empty())
        return;
    FileRecord& record = m_files.back();
    switch (result.kind) {
    case protocol::FileResult::Kind::complete:
        record.end = FileRecord::End::complete;
        break;
    case protocol::FileResult::Kind::skipped:
        record.end = FileRecord::End::skipped;
        break;
    case protocol::FileResult::Kind::failed:
        record.end = FileRecord::End::failed;
        break;
    }
    if (!result.reason.empty() && record.why.empty())
        record.why = result.reason;
    record.possible_padding = result.possible_padding;
    if (m_open.valid()) {
        // The sender's time, when it gave one; the time of arrival else.
        if (record.end == FileRecord::End::complete && m_modified && *m_modified > 0) {
            const timespec times[2] = {{0, UTIME_NOW}, {time_t(*m_modified), 0}};
            ::futimens(m_open.get(), times);
        }
        if (!m_open.close_checked() && record.end == FileRecord::End::complete) {
            record.end = FileRecord::End::failed;
            record.why = std::strerror(errno);
            if (out_of_room(errno))
                m_disk_full = true;
        }
    }
    m_received += record.bytes - record.resumed_at;
    m_inner.reset();
}

void FolderReceiver::finish()
{
    if (m_open.valid() && !m_files.empty()) {
        FileRecord& record = m_files.back();
        m_open.reset();
        m_received += record.bytes - record.resumed_at;
    }
    // An XMODEM file that never came leaves no empty file behind.
    if (!m_xmodem_name.empty()) {
        struct stat st {};
        if (::fstatat(m_folder.get(), m_xmodem_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_size == 0)
            ::unlinkat(m_folder.get(), m_xmodem_name.c_str(), 0);
        m_xmodem_name.clear();
    }
    for (auto& record : m_files)
        if (!record.kept_as.empty() && record.end != FileRecord::End::complete && record.bytes == 0
            && m_rules.protocol == Protocol::xmodem) {
            ::unlinkat(m_folder.get(), record.kept_as.c_str(), 0);
            record.kept_as.clear();
        }
}

} // namespace daxi::transfer
