// ZMODEM's frames on the wire: hex and binary headers (CRC-16 or CRC-32) and
// ZDLE-escaped data subpackets, made by an Encoder and read back by a Reader
// that is fed the line in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "zmodem_codes.hh"

namespace daxi::protocol::zmodem {

struct Header {
    Type type = Type::rqinit;
    std::array<unsigned char, 4> p{};  // ZP0..ZP3

    static Header at(Type type, std::uint32_t position);
    static Header flags(Type type, unsigned char zf0, unsigned char zf1 = 0, unsigned char zf2 = 0,
                        unsigned char zf3 = 0);
    std::uint32_t position() const;
    unsigned char flag(unsigned index) const { return p[index]; }  // index: f0..f3
    bool operator==(const Header&) const = default;
};

enum class Form { hex, bin16, bin32 };

// Appends frames to a buffer, escaping what the link needs escaped.
class Encoder {
public:
    explicit Encoder(bool escape_controls = false) { set_escape_controls(escape_controls); }
    void set_escape_controls(bool on);
    bool escapes_controls() const { return m_controls; }

    void hex_header(std::vector<unsigned char>& out, const Header& header);
    void binary_header(std::vector<unsigned char>& out, const Header& header, bool crc32);
    void subpacket(std::vector<unsigned char>& out, std::span<const unsigned char> data, End end, bool crc32);

private:
    void escaped(std::vector<unsigned char>& out, std::span<const unsigned char> bytes);
    std::array<bool, 256> m_escape{};
    bool m_controls = false;
    unsigned char m_last = 0;  // the last byte sent: a CR after '@' is escaped
};

// What a Reader found.
struct Event {
    enum class Kind {
        none,        // it needs more bytes
        header,      // a header whose CRC checked
        data,        // a subpacket whose CRC checked: Reader::data()
        bad_header,  // a header that failed its CRC or held a bad byte
        bad_data,    // a subpacket that failed its CRC, held a bad escape or was too long
        cancelled,   // the far side's CAN run
    };
    Kind kind = Kind::none;
    Header header;
    Form form = Form::hex;
    End end = End::crcg;
};

class Reader {
public:
    // The longest subpacket taken: the reference's 1024 bytes, with room for
    // the 8 KiB ones some senders use.
    static constexpr std::size_t max_data = 8192;

    // Reads from bytes until an event or their end; returns how many it took.
    std::size_t parse(std::span<const unsigned char> bytes, Event& event);

    // After a header of a type that carries data, subpackets follow, with
    // the header's CRC size (CRC-16 after a hex header, once its line ends).
    void expect_data(bool crc32);
    // Back to looking for a header (data is skipped until one comes).
    void expect_header();
    bool expecting_data() const
    {
        return m_state == State::data || m_state == State::data_escape || m_state == State::data_crc ||
               m_state == State::data_crc_escape || (m_state == State::hex_tail && m_data_after_tail);
    }
    // Still inside the CR, LF and XON that close a hex header.
    bool in_header_tail() const { return m_state == State::hex_tail; }
    // Before the LF that ends the last hex header.
    bool tail_open() const { return m_state == State::hex_tail && m_tail < 2; }
    // Takes only what closes the last hex header; returns how many bytes.
    std::size_t parse_tail(std::span<const unsigned char> bytes);
    // Between frames, with nothing of a header begun.
    bool seeking() const { return m_state == State::seek; }

    std::span<const unsigned char> data() const { return m_data; }
    unsigned xoffs() const { return m_xoffs; }

private:
    enum class State {
        seek, pad, dle, hex_digits, hex_tail, binary, binary_escape, data, data_escape, data_crc,
        data_crc_escape,
    };
    bool count_can(unsigned char byte);
    bool finish_hex(Event& event);
    bool finish_binary(Event& event);
    bool finish_data(Event& event);

    State m_state = State::seek;
    bool m_data_crc32 = false;
    unsigned m_cans = 0;
    unsigned m_xoffs = 0;
    unsigned m_tail = 0;
    Form m_form = Form::hex;
    std::array<unsigned char, 20> m_header{};
    std::size_t m_header_length = 0;
    std::vector<unsigned char> m_data;
    bool m_data_overflow = false;
    bool m_clear_next = false;
    bool m_data_after_tail = false;  // a hex header that carries data (ZSINIT, as some send it)  // data() is kept until the next read
    unsigned char m_end = 0;
    std::array<unsigned char, 4> m_crc{};
    std::size_t m_crc_length = 0;
};

} // namespace daxi::protocol::zmodem
