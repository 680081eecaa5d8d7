#include "zmodem_frames.hh"

#include <cstring>

#include "crc.hh"

namespace daxi::protocol::zmodem {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Flow control bytes, with or without parity: noise to a reader.
constexpr bool is_flow(unsigned char byte) { return (byte & 0x7f) == xon || (byte & 0x7f) == xoff; }

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What a reader must look at in a subpacket: everything else is data.
constexpr std::array<bool, 256> special_in_data = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {dle, xon, xoff, (unsigned char)(xon | 0x80), (unsigned char)(xoff | 0x80)})
        table[c] = true;
    return table;
}();

void put_le32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

std::uint32_t get_le32(const unsigned char* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

} // namespace

Header Header::at(Type type, std::uint32_t position)
{
    Header header;
    header.type = type;
    put_le32(header.p.data(), position);
    return header;
}

Header Header::flags(Type type, unsigned char zf0, unsigned char zf1, unsigned char zf2, unsigned char zf3)
{
    Header header;
    header.type = type;
    header.p[f0] = zf0;
    header.p[f1] = zf1;
    header.p[f2] = zf2;
    header.p[f3] = zf3;
    return header;
}

std::uint32_t Header::position() const { return get_le32(p.data()); }

void Encoder::set_escape_controls(bool on)
{
    m_controls = on;
    for (unsigned c = 0; c < 256; ++c) {
        unsigned low = c & 0x7f;
        m_escape[c] = c == dle || low == 0x10 || low == xon || low == xoff || (on && (c & 0x60) == 0);
    }
}

void Encoder::escaped(std::vector<unsigned char>& out, std::span<const unsigned char> bytes)
{
    std::size_t at = 0;
    const std::size_t size = bytes.size();
    const unsigned char* in = bytes.data();
    while (at < size) {
        // A run that needs nothing: copied whole.
        std::size_t run = at;
        while (run < size && !m_escape[in[run]] && (in[run] & 0x7f) != '\r')
            ++run;
        if (run > at) {
            out.insert(out.end(), in + at, in + run);
            m_last = in[run - 1];
            at = run;
            continue;
        }
        unsigned char c = in[at++];
        // A CR after '@' would make a packet network's command: escaped.
        if (m_escape[c] || ((c & 0x7f) == '\r' && (m_last & 0x7f) == '@')) {
            out.push_back(dle);
            out.push_back(c ^ 0x40);
        } else {
            out.push_back(c);
        }
        m_last = c;
    }
}

void Encoder::hex_header(std::vector<unsigned char>& out, const Header& header)
{
    unsigned char raw[5] = {(unsigned char)header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
    std::uint16_t crc = crc16(raw);
    unsigned char body[7] = {raw[0], raw[1], raw[2], raw[3], raw[4], (unsigned char)(crc >> 8), (unsigned char)crc};
    out.insert(out.end(), {pad, pad, dle, hex});
    for (unsigned char c : body) {
        out.push_back(hex_digits[c >> 4]);
        out.push_back(hex_digits[c & 15]);
    }
    out.push_back('\r');
    out.push_back('\n' | 0x80);
    // XON restarts a line that an XOFF in noise stopped; ZACK and ZFIN go without.
    if (header.type != Type::ack && header.type != Type::fin)
        out.push_back(xon);
    m_last = 0;
}

void Encoder::binary_header(std::vector<unsigned char>& out, const Header& header, bool crc32)
{
    unsigned char body[9] = {(unsigned char)header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
    std::size_t length = 5;
    if (crc32) {
        put_le32(body + 5, protocol::crc32({body, 5}));
        length = 9;
    } else {
        std::uint16_t crc = crc16({body, 5});
        body[5] = (unsigned char)(crc >> 8);
        body[6] = (unsigned char)crc;
        length = 7;
    }
    out.insert(out.end(), {pad, dle, crc32 ? bin32 : bin16});
    m_last = 0;
    escaped(out, {body, length});
}

void Encoder::subpacket(std::vector<unsigned char>& out, std::span<const unsigned char> data, End end, bool crc32)
{
    out.reserve(out.size() + data.size() + data.size() / 8 + 16);
    escaped(out, data);
    const unsigned char end_byte = (unsigned char)end;
    out.push_back(dle);
    out.push_back(end_byte);
    unsigned char tail[4];
    if (crc32) {
        put_le32(tail, protocol::crc32({&end_byte, 1}, protocol::crc32(data)));
        escaped(out, {tail, 4});
    } else {
        std::uint16_t crc = crc16_byte(crc16(data), end_byte);
        tail[0] = (unsigned char)(crc >> 8);
        tail[1] = (unsigned char)crc;
        escaped(out, {tail, 2});
    }
    // After a frame's end the receiver may have stopped the line to write.
    if (end == End::crcw)
        out.push_back(xon);
}

void Reader::expect_data(bool crc32)
{
    m_data_after_tail = false;
    m_state = State::data;
    m_data_crc32 = crc32;
    m_data.clear();
    m_data_overflow = false;
}

void Reader::expect_header()
{
    m_data_after_tail = false;
    if (m_state != State::hex_tail)
        m_state = State::seek;
    m_data.clear();
}

bool Reader::count_can(unsigned char byte)
{
    if (byte != can) {
        m_cans = 0;
        return false;
    }
    return ++m_cans >= cans_that_cancel;
}

bool Reader::finish_hex(Event& event)
{
    // Seven bytes: type, ZP0..ZP3, CRC-16 high and low.
    const unsigned char* h = m_header.data();
    std::uint16_t crc = crc16({h, 5});
    bool good = crc == (std::uint16_t(h[5]) << 8 | h[6]) && h[0] < type_count;
    event.kind = good ? Event::Kind::header : Event::Kind::bad_header;
    event.form = Form::hex;
    event.header.type = Type(h[0]);
    std::memcpy(event.header.p.data(), h + 1, 4);
    m_state = State::hex_tail;
    m_tail = 0;
    m_data_after_tail = good && carries_data(event.header.type);
    return true;
}

bool Reader::finish_binary(Event& event)
{
    const unsigned char* h = m_header.data();
    bool good;
    if (m_form == Form::bin32)
        good = protocol::crc32({h, 5}) == get_le32(h + 5);
    else
        good = crc16({h, 5}) == (std::uint16_t(h[5]) << 8 | h[6]);
    good = good && h[0] < type_count;
    event.kind = good ? Event::Kind::header : Event::Kind::bad_header;
    event.form = m_form;
    event.header.type = Type(h[0]);
    std::memcpy(event.header.p.data(), h + 1, 4);
    if (good && carries_data(event.header.type))
        expect_data(m_form == Form::bin32);
    else
        m_state = State::seek;
    return true;
}

bool Reader::finish_data(Event& event)
{
    bool good;
    const unsigned char end = m_end;
    if (m_data_crc32)
        good = protocol::crc32({&end, 1}, protocol::crc32(m_data)) == get_le32(m_crc.data());
    else
        good = crc16_byte(crc16(m_data), end) == (std::uint16_t(m_crc[0]) << 8 | m_crc[1]);
    good = good && !m_data_overflow;
    event.kind = good ? Event::Kind::data : Event::Kind::bad_data;
    event.end = End(end);
    bool goes_on = good && (end == (unsigned char)End::crcg || end == (unsigned char)End::crcq);
    m_state = goes_on ? State::data : State::seek;
    m_clear_next = true;
    return true;
}

std::size_t Reader::parse_tail(std::span<const unsigned char> bytes)
{
    std::size_t at = 0;
    while (at < bytes.size() && m_state == State::hex_tail) {
        const unsigned char byte = bytes[at];
        const unsigned char low = byte & 0x7f;
        if (low == '\r' && m_tail == 0)
            m_tail = 1;
        else if (low == '\n' && m_tail <= 1)
            m_tail = 2;
        else if (byte == xon && m_tail == 2)
            m_state = State::seek;
        else {
            m_state = State::seek;
            break;
        }
        ++at;
    }
    return at;
}

std::size_t Reader::parse(std::span<const unsigned char> bytes, Event& event)
{
    event = Event{};
    if (m_clear_next) {
        m_clear_next = false;
        m_data.clear();
        m_data_overflow = false;
    }
    const unsigned char* in = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t at = 0;
    // Decodes one escaped byte into c; false when it is not a valid escape.
    auto unescape = [](unsigned char& c) {
        if (c == rub0)
            c = 0x7f;
        else if (c == rub1)
            c = 0xff;
        else if ((c & 0x60) == 0x40)
            c ^= 0x40;
        else
            return false;
        return true;
    };
    // A byte of an escaped field (a binary header, a data CRC) read in the
    // states plain and escape: none while it adds nothing (flow control, an
    // escape begun), bad for an escape that means nothing, else byte, with
    // the byte it stands for in c.
    enum class Field { none, bad, byte };
    auto field_byte = [&](unsigned char& c, State plain, State escape) {
        if (is_flow(c))
            return Field::none;
        if (m_state == plain) {
            if (c != dle)
                return Field::byte;
            m_state = escape;
            return Field::none;
        }
        if (c == dle)
            return Field::none;  // counted as a CAN above
        m_state = plain;
        return unescape(c) ? Field::byte : Field::bad;
    };
    auto cancelled = [&] {
        event.kind = Event::Kind::cancelled;
        m_state = State::seek;
        m_cans = 0;
        m_data.clear();
        return at;
    };
    while (at < size) {
        if (m_state == State::data) {
            // The fast path: a run of plain data bytes copied at once.
            std::size_t run = at;
            while (run < size && !special_in_data[in[run]])
                ++run;
            if (run > at) {
                m_cans = 0;
                std::size_t room = m_data.size() < max_data ? max_data - m_data.size() : 0;
                std::size_t count = std::min(room, run - at);
                m_data.insert(m_data.end(), in + at, in + at + count);
                if (count < run - at)
                    m_data_overflow = true;
                at = run;
                continue;
            }
        }
        const unsigned char byte = in[at++];
        if (count_can(byte))
            return cancelled();
        if ((byte & 0x7f) == xoff)
            ++m_xoffs;
        const unsigned char low = byte & 0x7f;
        switch (m_state) {
        case State::seek:
            if (low == pad)
                m_state = State::pad;
            break;
        case State::pad:
            if (byte == dle || byte == (dle | 0x80))
                m_state = State::dle;
            else if (low != pad && !is_flow(byte))
                m_state = State::seek;
            break;
        case State::dle:
            if (is_flow(byte) || byte == dle)
                break;
            m_header_length = 0;
            if (low == hex) {
                m_state = State::hex_digits;
                m_form = Form::hex;
            } else if (low == bin16 || low == bin32) {
                m_state = State::binary;
                m_form = low == bin16 ? Form::bin16 : Form::bin32;
            } else {
                m_state = low == pad ? State::pad : State::seek;
            }
            break;
        case State::hex_digits: {
            if (is_flow(byte))
                break;
            int value = hex_value(low);
            if (value < 0) {
                event.kind = Event::Kind::bad_header;
                event.form = Form::hex;
                m_state = low == pad ? State::pad : State::seek;
                return at;
            }
            std::size_t index = m_header_length / 2;
            if (m_header_length % 2 == 0)
                m_header[index] = (unsigned char)(value << 4);
            else
                m_header[index] |= (unsigned char)value;
            if (++m_header_length == 14 && finish_hex(event))
                return at;
            break;
        }
        case State::hex_tail:
            if (low == '\r' && m_tail == 0) {
                m_tail = 1;
            } else if (low == '\n' && m_tail <= 1) {
                m_tail = 2;
                if (m_data_after_tail)
                    expect_data(false);  // an XON after it is dropped as data's noise
            } else if (byte == xon && m_tail == 2) {
                m_state = State::seek;
            } else if (m_data_after_tail) {
                // No line end: the data starts here.
                expect_data(false);
                m_cans -= byte == can;
                m_xoffs -= low == xoff;
                --at;
            } else {
                // Not the tail: the search for a header goes on from here.
                m_state = low == pad ? State::pad : State::seek;
            }
            break;
        case State::binary:
        case State::binary_escape: {
            unsigned char c = byte;
            Field got = field_byte(c, State::binary, State::binary_escape);
            if (got == Field::none)
                break;
            if (got == Field::bad) {
                event.kind = Event::Kind::bad_header;
                event.form = m_form;
                m_state = State::seek;
                return at;
            }
            m_header[m_header_length++] = c;
            if (m_header_length == (m_form == Form::bin32 ? 9u : 7u) && finish_binary(event))
                return at;
            break;
        }
        case State::data:
            if (byte == dle)
                m_state = State::data_escape;
            // flow control bytes are dropped
            break;
        case State::data_escape: {
            if (is_flow(byte) || byte == dle)
                break;
            unsigned char c = byte;
            if (c >= (unsigned char)End::crce && c <= (unsigned char)End::crcw) {
                m_end = c;
                m_crc_length = 0;
                m_state = State::data_crc;
                break;
            }
            if (!unescape(c)) {
                event.kind = Event::Kind::bad_data;
                m_state = State::seek;
                m_data.clear();
                return at;
            }
            if (m_data.size() < max_data)
                m_data.push_back(c);
            else
                m_data_overflow = true;
            m_state = State::data;
            break;
        }
        case State::data_crc:
        case State::data_crc_escape: {
            unsigned char c = byte;
            Field got = field_byte(c, State::data_crc, State::data_crc_escape);
            if (got == Field::none)
                break;
            if (got == Field::bad) {
                event.kind = Event::Kind::bad_data;
                m_state = State::seek;
                m_data.clear();
                return at;
            }
            m_crc[m_crc_length++] = c;
            if (m_crc_length == (m_data_crc32 ? 4u : 2u) && finish_data(event))
                return at;
            break;
        }
        }
    }
    return at;
}

} // namespace daxi::protocol::zmodem
