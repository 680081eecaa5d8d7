// What became of each file of a transfer, as the hosts saw it: what the
// summary and the log are made from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace daxi::transfer {

struct FileRecord {
    enum class End {
        running,   // the transfer ended in the middle of it
        complete,
        skipped,   // by this side (a receiver's rule, Alt+F) or the far side
        failed,
    };
    std::string name;                     // sent: the path given; received: the sender's name
    std::string kept_as;                  // received: where it is, from the folder; empty when nothing was made
    std::optional<std::uint64_t> length;  // as the sender gave it
    std::uint64_t bytes = 0;              // written (received) or acknowledged (sent)
    std::uint64_t resumed_at = 0;         // bytes already there (received) or the far side held (sent)
    bool verified = false;                // the part already there was checked against the sender's CRC
    std::uint64_t possible_padding = 0;   // XMODEM: trailing 0x1A bytes that may be padding
    End end = End::running;
    std::string why;                      // skipped or failed: a short phrase
    std::string name_note;                // received: why it was kept under another name
};

} // namespace daxi::transfer
