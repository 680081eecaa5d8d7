// Hex header scanner: ZPAD ZPAD ZDLE 'B', type as 2 hex digits, then ZP0..ZP3
// as 8 hex digits (ZP0 lowest), then the CRC, which we do not need.
#include "zmodem_watch.hh"

#include "zmodem_codes.hh"

namespace daxi::transfer {

using namespace zmodem;

void ZmodemWatch::feed(std::string_view bytes)
{
    for (char c : bytes) {
        switch (m_state) {
        case 0:
            m_state = c == zpad ? 1 : 0;
            break;
        case 1:
            m_state = c == zpad ? 2 : 0;
            break;
        case 2:
            m_state = c == zdle ? 3 : (c == zpad ? 2 : 0);
            break;
        case 3:
            m_state = c == 'B' ? 4 : 0;
            break;
        default: {
            if (hex_value(c) < 0) {
                m_state = c == zpad ? 1 : 0;
                break;
            }
            m_hex[m_state - 4] = c;
            if (size_t(++m_state - 4) == hex_header_digits) {
                Header h = hex_header(std::string_view(m_hex, hex_header_digits));
                header(h.type, h.offset);
                m_state = 0;
            }
        }
        }
    }
}

void ZmodemWatch::header(int type, unsigned long value)
{
    if (type == zfin)
        m_ended = true;
    if (type == zrinit) {
        m_awaiting = true;
    } else if (m_awaiting && type == zrpos) {
        m_starts.push_back(static_cast<long long>(value));
        m_awaiting = false;
    } else if (m_awaiting && type == zskip) {
        // lrzsz sends no ZRINIT after a ZSKIP: its next answer is for the
        // next file.
        m_starts.push_back(skipped);
    }
}

} // namespace daxi::transfer
