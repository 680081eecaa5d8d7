// Reading the files of an upload.
#include "send_host.hh"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure_text.hh"
#include "transfer_files.hh"

namespace daxi::transfer {

std::optional<protocol::FileInfo> ListSender::next_file()
{
    m_open.reset();
    while (m_next < m_paths.size()) {
        const std::string& path = m_paths[m_next++];
        FileRecord& record = m_files.emplace_back();
        record.name = path;
        m_open.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st {};
        if (!m_open.valid() || ::fstat(m_open.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            record.end = FileRecord::End::failed;
            record.why = m_open.valid() ? "not a regular file" : failure_text("cannot open it");
            m_open.reset();
            continue;
        }
        ::fcntl(m_open.get(), F_SETFL, 0);
        protocol::FileInfo info;
        info.name = base_name(path);
        info.modified = st.st_mtime;
        // With the file type bits, as a Unix sender gives it: a receiver
        // reads a mode without them as one from a system that folds case.
        info.mode = std::uint32_t(st.st_mode & (S_IFMT | 0777));
        info.files_left = m_paths.size() - m_next + 1;
        // A file the kernel makes as it is read (/proc) says it is empty:
        // its length is not known, and it is sent as far as it reads.
        unsigned char probe = 0;
        if (st.st_size > 0 || ::pread(m_open.get(), &probe, 1, 0) <= 0)
            info.length = std::uint64_t(st.st_size);
        record.length = info.length;
        if (m_file_started)
            m_file_started();
        return info;
    }
    return std::nullopt;
}

std::ptrdiff_t ListSender::fetch(std::uint64_t offset, protocol::MutableBytes into)
{
    if (!m_open.valid())
        return -1;
    for (;;) {
        ssize_t got = ::pread(m_open.get(), into.data(), into.size(), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && !m_files.empty())
            m_files.back().why = failure_text("cannot read it");
        return got;
    }
}

void ListSender::file_ended(const protocol::FileResult& result)
{
    m_open.reset();
    if (m_files.empty())
        return;
    FileRecord& record = m_files.back();
    record.bytes = result.bytes;
    record.end = result.kind == protocol::FileResult::Kind::complete  ? FileRecord::End::complete
                 : result.kind == protocol::FileResult::Kind::skipped ? FileRecord::End::skipped
                                                                      : FileRecord::End::failed;
    if (record.why.empty())
        record.why = result.reason;
}

} // namespace daxi::transfer
