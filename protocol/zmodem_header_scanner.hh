// Finds the hex header that starts a ZMODEM transfer (a sender's ZRQINIT or
// a receiver's ZRINIT) in what a far side sends while the user talks to it,
// across reads. Everything else is handed back as text at once, in runs: only
// the few bytes that may begin a header are held, until the next byte tells.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "engine.hh"
#include "zmodem_frames.hh"

namespace daxi::protocol::zmodem {

struct ScanResult {
    std::size_t consumed = 0;     // input taken: all of it, or up to a header's end
    std::optional<Header> header;  // the ZRQINIT or ZRINIT that ended there
};

class HeaderScanner {
public:
    // Appends to text what is not part of a header (bytes held from before
    // first). Stops after the first whole header whose CRC checks, so the
    // caller can start a transfer before the rest is looked at; the header's
    // CR, LF and XON are taken with the next feed.
    ScanResult feed(Bytes bytes, std::string& text);

    // Bytes held as the start of a header that has not come whole: when
    // nothing more comes soon, release() gives them back as text.
    bool holding() const { return !m_held.empty(); }
    std::string release();

private:
    // Takes one byte into the held candidate; false when the candidate (not
    // this byte) turned out to be text.
    bool take(unsigned char c, std::string& text, std::optional<Header>& found);
    std::string m_held;
    unsigned m_tail = 0;  // bytes of a found header's line end still to skip
};

} // namespace daxi::protocol::zmodem
