// Reads the bytes an XMODEM or YMODEM sender sends for the blocks it sends
// for the first time. A sender that hears nothing sends its last block
// again; a block whose number follows the last one's is new. The block's
// header is SOH or STX, the number, and its complement.
#pragma once

#include <string_view>

namespace daxi::transfer {

class BlockSenderWatch {
public:
    void feed(std::string_view bytes);
    unsigned long long new_blocks() const { return m_new_blocks; }

private:
    void header(unsigned char number);
    unsigned char m_previous[2] {};  // the two bytes before the next, with m_seen of them real
    int m_seen = 0;
    int m_last = -1;                  // the last new block's number, -1 before any
    unsigned long long m_new_blocks = 0;
};

} // namespace daxi::transfer
