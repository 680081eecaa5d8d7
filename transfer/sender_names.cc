// Sender names.
#include "sender_names.hh"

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
            }
            continue;
        }
        m_block += c;
        if (m_block.size() < m_block_length)
            continue;
        bool header = m_header_next && m_block[1] == 0 && m_block[2] == char(0xff);
        if (header) {
            std::string data = m_block.substr(3, m_block_length - block_overhead);
            m_names.push_back(data.substr(0, data.find('\0')));
        }
        if (m_block[1] != 0 || m_block[2] != char(0xff))
            m_header_next = false;  // data: headers come again after its EOT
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
        if (auto why = refused_name(name)) {
            m_refusal = Refusal{name, *why};
            return true;
        }
    }
    return false;
}

} // namespace daxi::transfer
