// How long the block protocols wait, each for one thing.
#pragma once

#include <chrono>

namespace daxi::protocol::block {

using std::chrono::milliseconds;

struct Timing {
    // A receiver repeats its start byte ('C', 'G' or NAK) this often.
    milliseconds start_interval{3'000};
    // 'C's before an XMODEM receiver falls back to NAK (the checksum).
    unsigned crc_tries = 3;
    // No block for this long: the receiver asks again with a NAK.
    milliseconds block_wait{10'000};
    // A block that stops this long in its middle is a bad one.
    milliseconds byte_wait{1'000};
    // After a bad block the receiver waits for the line to go quiet this
    // long before its NAK, so that what is left of it is not read as a block.
    milliseconds purge_quiet{200};
    // ...but never longer than this, for a line that never goes quiet.
    milliseconds purge_most{10'000};
    // A sender waits this long for a block's answer before sending it again.
    milliseconds answer_wait{10'000};
    // A YMODEM sender whose block 0 was acknowledged waits this long for the
    // receiver's 'C' before it sends block 1 anyway: some receivers never ask.
    milliseconds go_wait{1'000};
    // A sender waits this long for the 'C' of the next file or for the
    // answer to the block that ends a batch.
    milliseconds batch_wait{3'000};
};

inline constexpr Timing timing{};

} // namespace daxi::protocol::block
