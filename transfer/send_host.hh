// The files of an upload as the engine's sending host: each opened when its
// turn comes and read by its descriptor, so a batch of any size holds one
// file open at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "descriptor.hh"
#include "engine.hh"
#include "file_record.hh"

namespace daxi::transfer {

class ListSender final : public protocol::SendHost {
public:
    explicit ListSender(const std::vector<std::string>& paths) : m_paths(paths) {}

    std::optional<protocol::FileInfo> next_file() override;
    std::ptrdiff_t fetch(std::uint64_t offset, protocol::MutableBytes into) override;
    void file_ended(const protocol::FileResult& result) override;

    // One for each file offered so far, in order.
    const std::vector<FileRecord>& files() const { return m_files; }
    // Told as each file starts, so that every name is shown as it goes by.
    void on_file_start(std::function<void()> told) { m_file_started = std::move(told); }
    const FileRecord* current() const { return m_open.valid() ? &m_files.back() : nullptr; }
    std::size_t count() const { return m_paths.size(); }

private:
    const std::vector<std::string>& m_paths;
    std::size_t m_next = 0;
    Descriptor m_open;
    std::vector<FileRecord> m_files;
    std::function<void()> m_file_started;
};

} // namespace daxi::transfer
