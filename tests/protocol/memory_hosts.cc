#include "memory_hosts.hh"

#include <algorithm>
#include <cstring>
#include <random>

namespace daxi::test {

MemorySendHost::MemorySendHost(std::vector<MemoryFile> files) : m_files(std::move(files))
{
    for (auto& file : m_files)
        if (!file.info.length)
            file.info.length = file.data.size();
}

std::optional<protocol::FileInfo> MemorySendHost::next_file()
{
    if (m_next >= m_files.size())
        return std::nullopt;
    return m_files[m_next++].info;
}

std::ptrdiff_t MemorySendHost::fetch(std::uint64_t offset, protocol::MutableBytes into)
{
    m_furthest = std::max(m_furthest, offset);
    std::size_t index = m_next - 1;
    if (m_next == 0 || index >= m_files.size())
        return -1;
    if (m_fail && m_fail->first == index && offset >= m_fail->second)
        return -1;
    const std::string& data = m_files[index].data;
    if (offset >= data.size())
        return 0;
    std::size_t count = std::min<std::size_t>(into.size(), data.size() - offset);
    std::memcpy(into.data(), data.data() + offset, count);
    return std::ptrdiff_t(count);
}

void MemorySendHost::file_ended(const protocol::FileResult& result) { m_results.push_back(result); }

protocol::Acceptance MemoryReceiveHost::offer(const protocol::FileInfo& file)
{
    protocol::Acceptance acceptance = answer ? answer(file) : protocol::Acceptance{};
    if (acceptance.kind == protocol::Acceptance::Kind::take) {
        m_files.push_back({file, {}, std::nullopt});
        m_next_offset = acceptance.offset;
    }
    return acceptance;
}

protocol::Acceptance MemoryReceiveHost::resume_refused(const protocol::FileInfo& file)
{
    ++m_refused;
    protocol::Acceptance acceptance = answer_refused ? answer_refused(file) : protocol::Acceptance{};
    if (acceptance.kind == protocol::Acceptance::Kind::take) {
        if (!m_files.empty() && !m_files.back().result)
            m_files.back().data.clear();
        else
            m_files.push_back({file, {}, std::nullopt});
        m_next_offset = acceptance.offset;
    } else if (!m_files.empty() && !m_files.back().result) {
        m_files.pop_back();
    }
    return acceptance;
}

bool MemoryReceiveHost::keep(std::uint64_t offset, protocol::Bytes data)
{
    if (m_files.empty() || m_files.back().result) {
        m_out_of_order = true;
        return false;
    }
    if (offset != m_next_offset)
        m_out_of_order = true;
    std::string& kept = m_files.back().data;
    if (room && kept.size() + data.size() > *room)
        return false;
    kept.append(reinterpret_cast<const char*>(data.data()), data.size());
    m_next_offset = offset + data.size();
    return true;
}

void MemoryReceiveHost::file_ended(const protocol::FileResult& result)
{
    if (!m_files.empty() && !m_files.back().result)
        m_files.back().result = result;
}

std::string every_byte(std::size_t n, unsigned seed)
{
    std::string bytes(n, '\0');
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = char(i < 256 ? i : random() & 0xff);
    return bytes;
}

} // namespace daxi::test
