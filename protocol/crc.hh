// The check values the protocols carry.
#pragma once

#include <cstdint>
#include <span>

namespace daxi::protocol {

// XMODEM's checksum: the sum of the data bytes, modulo 256.
std::uint8_t checksum8(std::span<const unsigned char> data);

// CRC-16 with polynomial 0x1021, no initial value and no final inversion
// (XMODEM-CRC, YMODEM and ZMODEM's 16-bit frames). Continue from a previous
// value by passing it in.
std::uint16_t crc16(std::span<const unsigned char> data, std::uint16_t crc = 0);
std::uint16_t crc16_byte(std::uint16_t crc, unsigned char byte);

// The CRC-32 of ZMODEM's 32-bit frames and of its file CRC: polynomial
// 0x04C11DB7 reflected, starting from all ones, sent inverted. This returns
// the finished (inverted) value; continue by passing a finished value in.
std::uint32_t crc32(std::span<const unsigned char> data, std::uint32_t crc = 0);

} // namespace daxi::protocol
