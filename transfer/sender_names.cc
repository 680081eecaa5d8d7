// Sender names.
#include "sender_names.hh"

#include <algorithm>

namespace daxi::transfer {

namespace {

constexpr char soh = 0x01;  // a 128-byte block follows
constexpr char stx = 0x02;  // a 1024-byte block follows
constexpr char eot = 0x04;
constexpr size_t block_overhead = 5;  // start, number, its complement, CRC-16

} // namespace

std::optional<std::string> refused_name(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return "it is an absolute path";
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..")
            return "it leads out of the download folder";
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return std::nullopt;
}

void YmodemNameWatch::feed(std::string_view bytes)
{
    for (char c : bytes) {
        if (m_block_length == 0) {
            if (c == soh || c == stx) {
                m_block_length = (c == soh ? 128 : 1024) + block_overhead;
                m_block.assign(1, c);
            } else if (c == eot) {
                m_header_next = true;
                m_data_since_header = true;  // an empty file has no data blocks
            }
            continue;
        }
        m_block += c;
        if (m_block.size() < m_block_length)
            continue;
        bool header = m_header_next && m_block[1] == 0 && m_block[2] == char(0xff);
        if (header) {
            std::string data = m_block.substr(3, m_block_length - block_overhead);
            std::string name = data.substr(0, data.find('\0'));
            // The same header again before any data is the sender trying
            // once more, not a second file.
            if (m_data_since_header || m_names.empty() || m_names.back() != name)
                m_names.push_back(name);
            m_data_since_header = false;
        } else {
            m_header_next = false;  // data: headers come again after its EOT
            m_data_since_header = true;
        }
        m_block_length = 0;
        m_block.clear();
    }
}

bool NameGuard::feed(std::string_view bytes)
{
    if (m_refusal)
        return false;
    if (m_protocol == Protocol::ymodem)
        m_ymodem.feed(bytes);
    bool ymodem = m_protocol == Protocol::ymodem;
    size_t count = ymodem ? m_ymodem.names().size() : m_zmodem.files().size();
    for (; m_checked < count; ++m_checked) {
        const std::string& name = ymodem ? m_ymodem.names()[m_checked] : m_zmodem.files()[m_checked].name;
        std::optional<std::string> why = refused_name(name);
        // lrzsz's YMODEM receiver crashes on a name it has already written.
        if (!why && ymodem && !name.empty()
            && std::find(m_ymodem.names().begin(), m_ymodem.names().begin() + long(m_checked), name)
                   != m_ymodem.names().begin() + long(m_checked))
            why = "the sender sent that name a second time";
        if (why) {
            m_refusal = Refusal{name, *why};
            return true;
        }
    }
    return false;
}

} // namespace daxi::transfer
