// Reads the blocks an XMODEM or YMODEM sender sends, for what lrzsz tells
// only at the end of each file: the name and size from a YMODEM header
// (block 0 before a file), and the data bytes so far, under a CRC or a sum. A block counts once,
// however often it is sent again; bytes that do not frame as a block with a
// good CRC are passed over until one does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::transfer {

class YmodemWatch {
public:
    struct File {
        std::string name;  // empty for XMODEM, which carries none
        std::optional<long long> size;
        bool operator==(const File&) const = default;
    };

    void feed(std::string_view bytes);
    // Every file begun, in order.
    const std::vector<File>& files() const { return m_files; }
    // Data bytes of the last file so far, never past its size; -1 before its data.
    long long position() const { return m_position; }
    // Blocks taken, headers and all, each once: what a sender has sent for
    // the first time.
    unsigned long long blocks() const { return m_blocks; }
    // The data bytes of the longest data block so far (128 or 1024); 0 before one.
    size_t longest_block() const { return m_longest_block; }

private:
    void take_block(unsigned char number, std::string_view data);
    void take_header(std::string_view data);

    std::string m_pending;           // bytes not yet framed
    std::optional<bool> m_crc;       // CRC-16 or a one-byte sum, once known
    bool m_between_files = true;     // a block 0 now is a header, not data
    std::optional<unsigned char> m_last_number;
    std::vector<File> m_files;
    long long m_position = -1;
    unsigned long long m_blocks = 0;
    size_t m_longest_block = 0;
};

} // namespace daxi::transfer
