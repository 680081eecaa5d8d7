// ZMODEM's bytes, frame types and flags, as the protocol reference numbers them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace daxi::protocol::zmodem {

inline constexpr unsigned char pad = '*';       // ZPAD: starts every header
inline constexpr unsigned char dle = 0x18;      // ZDLE: the link escape (and CAN)
inline constexpr unsigned char can = 0x18;
inline constexpr unsigned char escaped_dle = dle ^ 0x40;  // ZDLEE
inline constexpr unsigned char bin16 = 'A';     // ZBIN: binary header, CRC-16
inline constexpr unsigned char hex = 'B';       // ZHEX: hex header, CRC-16
inline constexpr unsigned char bin32 = 'C';     // ZBIN32: binary header, CRC-32
inline constexpr unsigned char rub0 = 'l';      // ZRUB0: escaped 0x7f
inline constexpr unsigned char rub1 = 'm';      // ZRUB1: escaped 0xff
inline constexpr unsigned char xon = 0x11;
inline constexpr unsigned char xoff = 0x13;

// How a data subpacket ends.
enum class End : unsigned char {
    crce = 'h',  // frame ends, a header follows, no answer
    crcg = 'i',  // frame goes on, no answer
    crcq = 'j',  // frame goes on, answer ZACK
    crcw = 'k',  // frame ends, answer ZACK
};

enum class Type : unsigned char {
    rqinit, rinit, sinit, ack, file, skip, nak, abort, fin, rpos, data, eof, ferr, crc, challenge,
    compl_, can, freecnt, command, stderr_,
};
inline constexpr unsigned type_count = 20;

// Names for messages, by type.
inline constexpr std::array<std::string_view, type_count> type_names{
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK",  "ZFILE",      "ZSKIP",  "ZNAK", "ZABORT",   "ZFIN",    "ZRPOS",
    "ZDATA",   "ZEOF",   "ZFERR",  "ZCRC",  "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND", "ZSTDERR",
};

// Types whose binary header a data subpacket follows.
constexpr bool carries_data(Type type)
{
    return type == Type::sinit || type == Type::file || type == Type::data || type == Type::command;
}

// Header bytes: ZP0..ZP3 hold a position (ZP0 lowest); flags count the other
// way, ZF0 being ZP3.
inline constexpr unsigned f0 = 3, f1 = 2, f2 = 1, f3 = 0;

// ZRINIT ZF0: what the receiver can do.
namespace can_do {
inline constexpr unsigned char full_duplex = 0x01;   // CANFDX
inline constexpr unsigned char overlap_io = 0x02;    // CANOVIO
inline constexpr unsigned char send_break = 0x04;    // CANBRK
inline constexpr unsigned char crc32 = 0x20;         // CANFC32
inline constexpr unsigned char escape_controls = 0x40;  // ESCCTL
inline constexpr unsigned char escape_8th = 0x80;    // ESC8
}

// ZSINIT ZF0: what the sender asks of the receiver.
inline constexpr unsigned char sinit_escape_controls = 0x40;  // TESCCTL
inline constexpr unsigned char sinit_escape_8th = 0x80;       // TESC8
inline constexpr std::size_t attention_max = 32;

// ZFILE ZF0, conversion.
namespace conversion {
inline constexpr unsigned char binary = 1;   // ZCBIN
inline constexpr unsigned char newline = 2;  // ZCNL
inline constexpr unsigned char resume = 3;   // ZCRESUM
}

// ZFILE ZF1, management (the low five bits), and its "only if present" bit.
namespace management {
inline constexpr unsigned char mask = 0x1f;
inline constexpr unsigned char skip_if_absent = 0x80;  // ZMSKNOLOC
inline constexpr unsigned char newer_or_longer = 1;    // ZMNEWL
inline constexpr unsigned char crc = 2;                // ZMCRC
inline constexpr unsigned char append = 3;             // ZMAPND
inline constexpr unsigned char clobber = 4;            // ZMCLOB
inline constexpr unsigned char newer = 5;              // ZMNEW
inline constexpr unsigned char differs = 6;            // ZMDIFF
inline constexpr unsigned char protect = 7;            // ZMPROT
inline constexpr unsigned char change = 8;             // ZMCHNG
}

// The cancel run: CANs, then as many backspaces to wipe them from a screen.
inline constexpr std::size_t cancel_cans = 10;
inline constexpr unsigned cans_that_cancel = 5;

} // namespace daxi::protocol::zmodem
