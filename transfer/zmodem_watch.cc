// Hex header scanner: ZPAD ZPAD ZDLE 'B', type as 2 hex digits, then ZP0..ZP3
// as 8 hex digits (ZP0 lowest), then the CRC, which we do not need.
#include "zmodem_watch.hh"

namespace daxi::transfer {

namespace {

constexpr char zpad = '*';
constexpr char zdle = 0x18;
constexpr int zrinit = 1;
constexpr int zskip = 5;
constexpr int zrpos = 9;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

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
            if (++m_state == 14) {
                int type = hex_value(m_hex[0]) * 16 + hex_value(m_hex[1]);
                unsigned long value = 0;
                for (int i = 3; i >= 0; --i)
                    value = value * 256
                            + unsigned(hex_value(m_hex[2 + 2 * i]) * 16 + hex_value(m_hex[3 + 2 * i]));
                header(type, value);
                m_state = 0;
            }
        }
        }
    }
}

void ZmodemWatch::header(int type, unsigned long value)
{
    if (type == zrinit) {
        m_awaiting = true;
    } else if (m_awaiting && type == zrpos) {
        m_starts.push_back(static_cast<long long>(value));
        m_awaiting = false;
    } else if (m_awaiting && type == zskip) {
        m_starts.push_back(skipped);
        m_awaiting = false;
    }
}

} // namespace daxi::transfer
