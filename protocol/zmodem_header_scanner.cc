#include "zmodem_header_scanner.hh"

#include <cstring>

#include "crc.hh"

namespace daxi::protocol::zmodem {

namespace {

constexpr std::size_t lead_in = 4;  // ZPAD ZPAD ZDLE 'B'
constexpr std::size_t header_length = lead_in + 14;

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool fits(unsigned char c, std::size_t at)
{
    switch (at) {
    case 0:
    case 1: return c == pad;
    case 2: return c == dle;
    case 3: return c == hex;
    default: return hex_value(c) >= 0;
    }
}

bool is_tail(unsigned char c) { return c == '\r' || c == '\n' || c == ('\n' | 0x80) || c == xon; }

} // namespace

bool HeaderScanner::take(unsigned char c, std::string& text, std::optional<Header>& found)
{
    std::size_t at = m_held.size();
    if (at == 2 && c == pad) {
        // A third ZPAD: the first is text, the last two may begin a header.
        text.push_back(char(pad));
        return true;
    }
    if (!fits(c, at)) {
        text += m_held;
        m_held.clear();
        return false;
    }
    m_held.push_back(char(c));
    if (m_held.size() < header_length)
        return true;
    unsigned char raw[7];
    for (std::size_t i = 0; i < 7; ++i)
        raw[i] = (unsigned char)(hex_value((unsigned char)m_held[lead_in + 2 * i]) << 4 |
                                 hex_value((unsigned char)m_held[lead_in + 2 * i + 1]));
    bool crc_good = crc16({raw, 5}) == (std::uint16_t(raw[5]) << 8 | raw[6]);
    if (crc_good && (raw[0] == (unsigned char)Type::rqinit || raw[0] == (unsigned char)Type::rinit)) {
        Header header;
        header.type = Type(raw[0]);
        std::memcpy(header.p.data(), raw + 1, 4);
        found = header;
        m_held.clear();
        m_tail = 3;
        return true;
    }
    // A look-alike: text, all of it (no header can begin inside it).
    text += m_held;
    m_held.clear();
    return true;
}

ScanResult HeaderScanner::feed(Bytes bytes, std::string& text)
{
    const unsigned char* in = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    ScanResult result;
    while (at < size) {
        if (m_tail > 0) {
            if (is_tail(in[at])) {
                ++at;
                --m_tail;
                continue;
            }
            m_tail = 0;
        }
        if (m_held.empty()) {
            // Text up to the next ZPAD, in one piece.
            const void* star = std::memchr(in + at, pad, size - at);
            std::size_t end = star ? std::size_t(static_cast<const unsigned char*>(star) - in) : size;
            text.append(reinterpret_cast<const char*>(in + at), end - at);
            at = end;
            if (at == size)
                break;
        }
        std::optional<Header> found;
        if (take(in[at], text, found))
            ++at;  // otherwise the byte is looked at afresh
        if (found) {
            result.header = found;
            break;
        }
    }
    result.consumed = at;
    return result;
}

std::string HeaderScanner::release()
{
    std::string held;
    held.swap(m_held);
    return held;
}

} // namespace daxi::protocol::zmodem
