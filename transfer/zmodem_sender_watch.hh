// Reads the bytes a ZMODEM sender sends, for what lrzsz would otherwise tell
// in a line per block: each file's name and size (the data of its ZFILE
// header), and how far into it the data has got (the offset of the last
// ZDATA header plus the data bytes since, unescaped; a ZEOF's offset).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::transfer {

class ZmodemSenderWatch {
public:
    struct File {
        std::string name;  // as the sender gave it, path and all
        std::optional<long long> size;
        bool operator==(const File&) const = default;
    };

    void feed(std::string_view bytes);
    // Every file offered, in order; a ZFILE sent again, unanswered, is one.
    const std::vector<File>& files() const { return m_files; }
    // Bytes of the last file offered so far; -1 before its data.
    long long position() const { return m_position; }
    // File data sent for the first time, all files together: data sent
    // again after the receiver asked for an earlier offset is not counted.
    unsigned long long new_data() const { return m_new_data; }
    // The sender has ended the session (ZFIN).
    bool ended() const { return m_ended; }
    // Data bytes of the longest data subpacket so far: the block size the
    // sender used (a file's last one is often shorter); 0 before one.
    long long longest_subpacket() const { return m_longest_subpacket; }

private:
    enum class State { hunt, pad, pad_zdle, binary_header, hex_header, subpacket, subpacket_crc };
    enum class Carries { file_info, data, other };  // what the subpackets after a header hold

    void scan(std::string_view bytes);
    void step(char c);
    void header_done();
    void escaped(char c);
    void subpacket_done();
    void file_info_done();
    void count_new_data();
    void move_to(long long offset);

    State m_state = State::hunt;
    Carries m_carries = Carries::other;
    bool m_escape = false;        // the last byte was ZDLE
    bool m_hex = false;           // the header being read is in hex
    bool m_data_since_file = false;
    int m_crc_length = 2;         // of the subpackets after the last header
    int m_header_length = 0;      // bytes the header needs
    int m_left = 0;               // CRC bytes still to come
    char m_end = 0;               // how the last subpacket ended
    std::string m_header;         // decoded header bytes, or hex digits
    std::string m_info;           // a ZFILE's data
    std::vector<File> m_files;
    long long m_position = -1;
    long long m_furthest = -1;    // of the last file's data, -1 before its first ZDATA
    unsigned long long m_new_data = 0;
    bool m_ended = false;
    long long m_subpacket_start = 0;
    long long m_longest_subpacket = 0;
};

} // namespace daxi::transfer
