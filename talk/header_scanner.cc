// A hex header is ZPAD ZPAD ZDLE 'B', the type and four bytes as ten hex
// digits, and their CRC-16 as four more.
#include "header_scanner.hh"

#include "transfer/zmodem_codes.hh"

namespace daxi::talk {

namespace zmodem = daxi::transfer::zmodem;

namespace {

constexpr std::size_t lead_in = 4;
constexpr std::size_t header_length = lead_in + zmodem::hex_header_digits + zmodem::hex_crc_digits;

// Whether a header may still be what the held bytes begin, the newest byte
// being at position `at`.
bool fits(char c, std::size_t at)
{
    switch (at) {
    case 0:
    case 1: return c == zmodem::zpad;
    case 2: return c == zmodem::zdle;
    case 3: return c == zmodem::zhex;
    default: return zmodem::hex_value(c) >= 0;
    }
}

} // namespace

HeaderScanner::Step HeaderScanner::take(char c)
{
    m_held.push_back(c);
    if (fits(c, m_held.size() - 1)) {
        if (m_held.size() < header_length)
            return Step::holding;
        std::string_view digits = std::string_view(m_held).substr(lead_in, zmodem::hex_header_digits);
        std::string_view crc = std::string_view(m_held).substr(lead_in + zmodem::hex_header_digits);
        if (zmodem::hex_header_crc_matches(digits, crc)) {
            m_type = zmodem::hex_header(digits).type;
            m_held.clear();
            return Step::header;
        }
    }
    // Not a header from its first byte: that byte is text, and a header may
    // begin at any later one.
    std::string rest = m_held.substr(1);
    m_text.push_back(m_held.front());
    m_held.clear();
    for (char again : rest) {
        if (m_held.empty() && again != zmodem::zpad) {
            m_text.push_back(again);
            continue;
        }
        // Shorter than a header, so it cannot end one.
        take(again);
    }
    return m_held.empty() ? Step::text : Step::holding;
}

std::string HeaderScanner::release()
{
    std::string held;
    held.swap(m_held);
    return held;
}

} // namespace daxi::talk
