// Watches the bytes a ZMODEM receiver sends for its hex headers, to learn
// where each file started: the first ZRPOS after a ZRINIT or a ZSKIP is the
// offset the receiver asked for (non-zero when it resumes), a ZSKIP means it
// skipped.
#pragma once

#include <string_view>
#include <vector>

#include "zmodem_codes.hh"

namespace daxi::transfer {

class ZmodemWatch {
public:
    static constexpr long long skipped = -1;

    void feed(std::string_view bytes);
    // One entry per file offered: its start offset, or skipped.
    const std::vector<long long>& file_starts() const { return m_starts; }
    // The receiver has answered the session's end with its own ZFIN.
    bool ended() const { return m_ended; }

private:
    void header(int type, unsigned long value);
    int m_state = 0;       // how much of "**\x18B" plus hex digits has been seen
    char m_hex[zmodem::hex_header_digits] {};
    bool m_awaiting = false;
    std::vector<long long> m_starts;
    bool m_ended = false;
};

} // namespace daxi::transfer
