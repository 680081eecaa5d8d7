// One XMODEM/YMODEM block on the line: the start byte (SOH for 128 data
// bytes, STX for 1024), the block number and its complement, the data, and
// a checksum or a CRC-16 sent high byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine.hh"

namespace daxi::protocol::block {

inline constexpr unsigned char soh = 0x01;
inline constexpr unsigned char stx = 0x02;
inline constexpr unsigned char eot = 0x04;
inline constexpr unsigned char ack = 0x06;
inline constexpr unsigned char backspace = 0x08;
inline constexpr unsigned char nak = 0x15;
inline constexpr unsigned char can = 0x18;
inline constexpr unsigned char pad = 0x1A;  // CP/M's end of file, XMODEM's padding
inline constexpr unsigned char want_crc = 'C';
inline constexpr unsigned char want_stream = 'G';

inline constexpr std::size_t small_block = 128;
inline constexpr std::size_t large_block = 1024;
inline constexpr std::size_t max_frame = 3 + large_block + 2;

enum class Check { checksum, crc16 };

inline std::size_t check_size(Check check) { return check == Check::crc16 ? 2 : 1; }
inline std::size_t data_size(unsigned char start) { return start == stx ? large_block : small_block; }
inline std::size_t frame_size(unsigned char start, Check check) { return 3 + data_size(start) + check_size(check); }

// Appends the frame of block number (mod 256) to out. data holds at most
// size bytes; the rest of the block is filled with filler.
void encode(std::vector<unsigned char>& out, std::uint8_t number, Bytes data, std::size_t size, Check check,
            unsigned char filler);

// A whole frame as it came (start byte first, frame_size() bytes): its
// number when the complement and the check agree.
std::optional<std::uint8_t> decode(Bytes frame, Check check);

// The sender's cancel: a run of CANs, then as many backspaces to wipe them
// from a terminal that shows them.
void append_cancel(std::vector<unsigned char>& out);

} // namespace daxi::protocol::block
