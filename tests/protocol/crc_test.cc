#include <gtest/gtest.h>

#include <string_view>

#include "crc.hh"

namespace {

std::span<const unsigned char> bytes(std::string_view text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The check values every reference gives for "123456789".
TEST(ProtocolCrc, CheckValuesOfTheStandardString)
{
    EXPECT_EQ(daxi::protocol::crc16(bytes("123456789")), 0x31C3);
    EXPECT_EQ(daxi::protocol::crc32(bytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(daxi::protocol::checksum8(bytes("123456789")), std::uint8_t(0x1DD));
}

// A CRC run over pieces is the CRC of the whole, for each split.
TEST(ProtocolCrc, PiecesGiveTheWholesValue)
{
    std::string_view text = "The quick brown fox jumps over the lazy dog";
    for (std::size_t split = 0; split <= text.size(); ++split) {
        auto first = bytes(text.substr(0, split));
        auto rest = bytes(text.substr(split));
        EXPECT_EQ(daxi::protocol::crc16(rest, daxi::protocol::crc16(first)), daxi::protocol::crc16(bytes(text)));
        EXPECT_EQ(daxi::protocol::crc32(rest, daxi::protocol::crc32(first)), daxi::protocol::crc32(bytes(text)));
    }
}

// A block followed by its own CRC-16, high byte first, leaves 0: how a
// receiver checks a block in one pass.
TEST(ProtocolCrc, Crc16OverDataAndItsCrcIsZero)
{
    std::string block = "\x01\x02\x03\xff\x00 some data";
    auto crc = daxi::protocol::crc16(bytes(block));
    block.push_back(char(crc >> 8));
    block.push_back(char(crc & 0xff));
    EXPECT_EQ(daxi::protocol::crc16(bytes(block)), 0);
}

} // namespace
