// The block framer.
#include "ymodem_watch.hh"

#include <algorithm>
#include <cstdint>

namespace daxi::transfer {

namespace {

// Finds XMODEM and YMODEM blocks in a byte stream that may arrive cut anywhere. Bytes collect in
// m_pending until a block's check can be decided; good blocks then go to take_block, which passes
// a file's block 0 to take_header and counts the rest as data. An EOT between blocks ends the
// current file, so what follows is read as a new header or as headerless data.
constexpr unsigned char soh = 0x01, stx = 0x02, eot = 0x04;

std::uint16_t crc16(std::string_view data)
{
    std::uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= std::uint16_t(c << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// Whether text starts with a whole block of the given check: true, false,
// or nullopt when more bytes are needed to tell.
std::optional<bool> is_block(std::string_view text, size_t data, bool crc)
{
    // The number and its complement XOR to 0xFF, as 0x01 and 0xFE do, so a false start is rejected
    // without waiting for the whole block.
    if (text.size() >= 3 && static_cast<unsigned char>(text[1] ^ text[2]) != 0xFF)
        return false;
    const size_t whole = 3 + data + (crc ? 2 : 1);
    if (text.size() < whole)
        return std::nullopt;
    std::string_view body = text.substr(3, data);
    if (!crc) {
        unsigned char sum = 0;
        for (unsigned char c : body)
            sum = static_cast<unsigned char>(sum + c);
        return sum == static_cast<unsigned char>(text[3 + data]);
    }
    const auto sent = std::uint16_t(static_cast<unsigned char>(text[3 + data]) << 8
                                    | static_cast<unsigned char>(text[4 + data]));
    return crc16(body) == sent;
}

} // namespace

void YmodemWatch::feed(std::string_view bytes)
{
    m_pending.append(bytes);
    size_t at = 0;
    while (at < m_pending.size()) {
        std::string_view rest = std::string_view(m_pending).substr(at);
        const auto lead = static_cast<unsigned char>(rest[0]);
        if (lead == eot) {
            m_between_files = true;
            m_last_number.reset();
            ++at;
            continue;
        }
        if (lead != soh && lead != stx) {
            ++at;
            continue;
        }
        const size_t data = lead == soh ? 128 : 1024;
        // The first good block tells the check the two ends agreed on.
        std::optional<bool> crc = m_crc;
        std::optional<bool> found = is_block(rest, data, crc.value_or(true));
        // An undecided nullopt is not equal to false, so the sum is tried only once the CRC has
        // definitely failed.
        if (!m_crc && found == false) {
            crc = false;
            found = is_block(rest, data, false);
        }
        // The unfinished block stays in m_pending for the next feed.
        if (!found)
            break;
        if (!*found) {
            ++at;
            continue;
        }
        m_crc = crc.value_or(true);
        const size_t length = 3 + data + (*m_crc ? 2 : 1);
        take_block(static_cast<unsigned char>(rest[1]), rest.substr(3, data));
        at += length;
    }
    // Erasing waits until here because rest and the data given to take_block are views into
    // m_pending.
    m_pending.erase(0, at);
}

void YmodemWatch::take_block(unsigned char number, std::string_view data)
{
    // Within a file, number 0 is data: the count has wrapped after 255.
    if (number == 0 && m_between_files) {
        take_header(data);
        return;
    }
    if (m_between_files) {  // XMODEM: data with no header before it
        m_between_files = false;
        m_files.push_back({});
        m_position = 0;
    }
    if (m_last_number && number == *m_last_number)
        return;  // sent again: its ACK was lost
    ++m_blocks;
    m_last_number = number;
    m_longest_block = std::max(m_longest_block, data.size());
    // Starts from 0 when the position is -1. The size then cuts off padding: 1024 bytes of a
    // 1000-byte file give 1000.
    m_position = std::max(0LL, m_position) + static_cast<long long>(data.size());
    if (const auto& size = m_files.back().size)
        m_position = std::min(m_position, *size);
}

void YmodemWatch::take_header(std::string_view data)
{
    ++m_blocks;
    // A header sent again now matches the last number, so take_block drops it.
    m_last_number = 0;
    std::string_view name = data.substr(0, data.find('\0'));
    if (name.empty())
        return;  // the end of the batch
    File file{std::string(name), std::nullopt};
    std::string_view info = name.size() < data.size() ? data.substr(name.size() + 1) : std::string_view{};
    long long size = 0;
    size_t digits = 0;
    // Stopping at 2^50 keeps the multiplication by ten within long long.
    while (digits < info.size() && info[digits] >= '0' && info[digits] <= '9' && size < (1LL << 50))
        size = size * 10 + (info[digits++] - '0');
    if (digits > 0)
        file.size = size;
    m_files.push_back(file);
    m_between_files = false;
    m_position = -1;
}

} // namespace daxi::transfer
