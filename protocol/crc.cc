#include "crc.hh"

#include <zlib.h>

#include <array>
#include <climits>

namespace daxi::protocol {

namespace {

constexpr std::array<std::uint16_t, 256> crc16_table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = std::uint16_t(crc);
    }
    return table;
}();

} // namespace

std::uint8_t checksum8(std::span<const unsigned char> data)
{
    unsigned sum = 0;
    for (unsigned char byte : data)
        sum += byte;
    return std::uint8_t(sum);
}

std::uint16_t crc16_byte(std::uint16_t crc, unsigned char byte)
{
    return std::uint16_t((crc << 8) ^ crc16_table[((crc >> 8) ^ byte) & 0xff]);
}

std::uint16_t crc16(std::span<const unsigned char> data, std::uint16_t crc)
{
    for (unsigned char byte : data)
        crc = crc16_byte(crc, byte);
    return crc;
}

std::uint32_t crc32(std::span<const unsigned char> data, std::uint32_t crc)
{
    // zlib's crc32 is this CRC; it takes lengths in uInt pieces.
    uLong value = crc;
    const unsigned char* at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        uInt piece = left > UINT_MAX ? UINT_MAX : uInt(left);
        value = ::crc32(value, at, piece);
        at += piece;
        left -= piece;
    }
    return std::uint32_t(value);
}

} // namespace daxi::protocol
