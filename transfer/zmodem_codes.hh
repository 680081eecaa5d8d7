// What the ZMODEM watches read off the line: the framing bytes, the frame
// types they act on, the hex digits of a hex header and its CRC.
#pragma once

#include <string_view>

namespace daxi::transfer::zmodem {

constexpr char zpad = '*';
constexpr char zdle = 0x18;  // also CAN

// Cancels a transfer of any of the protocols: CANs, then backspaces that
// take them off a terminal the far side may show them on.
constexpr std::string_view cancel_sequence = "\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18"
                                             "\b\b\b\b\b\b\b\b\b\b";

constexpr int zrqinit = 0;
constexpr int zrinit = 1;
constexpr int zsinit = 2;
constexpr int zfile = 4;
constexpr int zskip = 5;
constexpr int zrpos = 9;
constexpr int zdata = 10;
constexpr int zfin = 8;
constexpr int zeof = 11;
constexpr int zcommand = 18;

// After ZPAD ZPAD ZDLE 'B' come hex digits: the type and four offset bytes
// in these, then the CRC-16 of those five bytes in four more.
constexpr char zhex = 'B';
constexpr size_t hex_header_digits = 10;
constexpr size_t hex_crc_digits = 4;

inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Type and offset (ZP0 lowest) of a hex header's digits, each one checked
// before.
struct Header {
    int type = 0;
    unsigned long offset = 0;
};

inline Header hex_header(std::string_view digits)
{
    auto byte = [&](size_t i) { return unsigned(hex_value(digits[2 * i]) * 16 + hex_value(digits[2 * i + 1])); };
    Header header{int(byte(0)), 0};
    for (size_t i = 4; i >= 1; --i)
        header.offset = header.offset * 256 + byte(i);
    return header;
}

// CRC-16 with polynomial 0x1021 and no initial value, as the headers carry it.
constexpr unsigned crc16(unsigned crc, unsigned char byte)
{
    crc ^= unsigned(byte) << 8;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xffff : (crc << 1) & 0xffff;
    return crc;
}

// Whether the CRC digits that follow a hex header's digits are right for them.
inline bool hex_header_crc_matches(std::string_view digits, std::string_view crc_digits)
{
    unsigned crc = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        crc = crc16(crc, static_cast<unsigned char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])));
    unsigned sent = 0;
    for (char c : crc_digits)
        sent = sent * 16 + unsigned(hex_value(c));
    return sent == crc;
}

} // namespace daxi::transfer::zmodem
