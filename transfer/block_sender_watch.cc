// Data may hold what looks like a header; one that names the next number
// counts once, after which the real header of that block does not.
#include "block_sender_watch.hh"

namespace daxi::transfer {

namespace {

constexpr unsigned char soh = 0x01;  // a 128-byte block
constexpr unsigned char stx = 0x02;  // a 1024-byte block

} // namespace

void BlockSenderWatch::feed(std::string_view bytes)
{
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (m_seen == 2 && (m_previous[0] == soh || m_previous[0] == stx)
            && static_cast<unsigned char>(m_previous[1] + byte) == 0xff)
            header(m_previous[1]);
        m_previous[0] = m_previous[1];
        m_previous[1] = byte;
        m_seen = m_seen < 2 ? m_seen + 1 : 2;
    }
}

// YMODEM starts each file at block 0 again; the same block 0 twice running
// is one sent again.
void BlockSenderWatch::header(unsigned char number)
{
    bool next = m_last < 0 || number == static_cast<unsigned char>(m_last + 1) || (number == 0 && m_last != 0);
    if (!next)
        return;
    m_last = number;
    ++m_new_blocks;
}

} // namespace daxi::transfer
