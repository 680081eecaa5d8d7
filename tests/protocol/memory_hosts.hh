// Hosts that keep files in memory: what a sender sends and what a receiver
// got, with every call the engine made, for tests to look at.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine.hh"

namespace daxi::test {

struct MemoryFile {
    protocol::FileInfo info;  // its length is filled in from data when not given
    std::string data;
};

class MemorySendHost : public protocol::SendHost {
public:
    explicit MemorySendHost(std::vector<MemoryFile> files);

    std::optional<protocol::FileInfo> next_file() override;
    std::ptrdiff_t fetch(std::uint64_t offset, protocol::MutableBytes into) override;
    void file_ended(const protocol::FileResult& result) override;

    // A read of the file at this index fails from this offset on.
    void fail_reads(std::size_t file, std::uint64_t from) { m_fail = {file, from}; }

    const std::vector<protocol::FileResult>& results() const { return m_results; }
    // The largest offset fetch() was asked for, past the file's end or not.
    std::uint64_t furthest_read() const { return m_furthest; }

private:
    std::vector<MemoryFile> m_files;
    std::size_t m_next = 0;
    std::optional<std::pair<std::size_t, std::uint64_t>> m_fail;
    std::vector<protocol::FileResult> m_results;
    std::uint64_t m_furthest = 0;
};

class MemoryReceiveHost : public protocol::ReceiveHost {
public:
    struct Received {
        protocol::FileInfo info;
        std::string data;   // what keep() was given, from the accepted offset on
        std::optional<protocol::FileResult> result;
    };

    // What to answer an offer; by default, take every file from its start.
    std::function<protocol::Acceptance(const protocol::FileInfo&)> answer;
    std::function<protocol::Acceptance(const protocol::FileInfo&)> answer_refused;
    // keep() fails once this many bytes of one file are kept.
    std::optional<std::uint64_t> room;

    protocol::Acceptance offer(const protocol::FileInfo& file) override;
    protocol::Acceptance resume_refused(const protocol::FileInfo& file) override;
    bool keep(std::uint64_t offset, protocol::Bytes data) override;
    void file_ended(const protocol::FileResult& result) override;

    const std::vector<Received>& files() const { return m_files; }
    unsigned refused_resumes() const { return m_refused; }
    // A write whose offset did not follow the data before it.
    bool out_of_order() const { return m_out_of_order; }

private:
    std::vector<Received> m_files;
    std::uint64_t m_next_offset = 0;
    unsigned m_refused = 0;
    bool m_out_of_order = false;
};

// Every byte value, n bytes of them, in a pattern that no two offsets of a
// block boundary share.
std::string every_byte(std::size_t n, unsigned seed = 1);

} // namespace daxi::test
