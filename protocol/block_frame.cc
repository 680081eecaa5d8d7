#include "block_frame.hh"

#include <algorithm>

#include "crc.hh"

namespace daxi::protocol::block {

void encode(std::vector<unsigned char>& out, std::uint8_t number, Bytes data, std::size_t size, Check check,
            unsigned char filler)
{
    std::size_t at = out.size();
    out.resize(at + 3 + size + check_size(check));
    unsigned char* frame = out.data() + at;
    frame[0] = size == large_block ? stx : soh;
    frame[1] = number;
    frame[2] = std::uint8_t(~number);
    std::size_t count = std::min(data.size(), size);
    std::copy_n(data.data(), count, frame + 3);
    std::fill(frame + 3 + count, frame + 3 + size, filler);
    Bytes body{frame + 3, size};
    if (check == Check::crc16) {
        std::uint16_t crc = crc16(body);
        frame[3 + size] = std::uint8_t(crc >> 8);
        frame[4 + size] = std::uint8_t(crc);
    } else {
        frame[3 + size] = checksum8(body);
    }
}

std::optional<std::uint8_t> decode(Bytes frame, Check check)
{
    if (frame.size() < 3)
        return std::nullopt;
    std::size_t size = data_size(frame[0]);
    if (frame.size() != 3 + size + check_size(check) || std::uint8_t(frame[1] ^ frame[2]) != 0xff)
        return std::nullopt;
    Bytes body = frame.subspan(3, size);
    if (check == Check::crc16) {
        std::uint16_t crc = crc16(body);
        if (frame[3 + size] != std::uint8_t(crc >> 8) || frame[4 + size] != std::uint8_t(crc))
            return std::nullopt;
    } else if (frame[3 + size] != checksum8(body)) {
        return std::nullopt;
    }
    return frame[1];
}

void append_cancel(std::vector<unsigned char>& out)
{
    out.insert(out.end(), 10, can);
    out.insert(out.end(), 10, backspace);
}

} // namespace daxi::protocol::block
