// Frames: ZPAD ZDLE 'A' (CRC-16) or 'C' (CRC-32) then type and four offset
// bytes, ZDLE-escaped; ZPAD ZPAD ZDLE 'B' then the same in hex. ZFILE,
// ZDATA, ZSINIT and ZCOMMAND headers are followed by data subpackets, each
// ended by ZDLE and one of ZCRCE ZCRCG ZCRCQ ZCRCW, then its CRC, escaped
// too. Data is most of what passes, so it is taken a run at a time up to the
// next ZDLE. A sender that must start again elsewhere ends its frame with an
// empty ZCRCE subpacket and sends a new ZDATA header.
#include "zmodem_sender_watch.hh"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zmodem_codes.hh"

namespace daxi::transfer {

namespace {

using namespace zmodem;

constexpr size_t info_limit = 4096;

bool ends_subpacket(char c) { return c >= 'h' && c <= 'k'; }  // ZCRCE ZCRCG ZCRCQ ZCRCW
bool frame_goes_on(char c) { return c == 'i' || c == 'j'; }   // ZCRCG ZCRCQ

// What ZDLE c stands for; nothing when c is no escape (a line error).
std::optional<char> unescaped(char c)
{
    if (c == 'l')
        return char(0x7f);  // ZRUB0
    if (c == 'm')
        return char(0xff);  // ZRUB1
    if ((c & 0x60) == 0x40)
        return char(c ^ 0x40);
    return std::nullopt;
}

} // namespace

void ZmodemSenderWatch::feed(std::string_view bytes)
{
    scan(bytes);
    count_new_data();
}

void ZmodemSenderWatch::scan(std::string_view bytes)
{
    const char* at = bytes.data();
    const char* end = at + bytes.size();
    while (at < end) {
        if (m_state == State::hunt) {
            auto* pad = static_cast<const char*>(std::memchr(at, zpad, size_t(end - at)));
            if (!pad)
                return;
            at = pad + 1;
            m_state = State::pad;
            continue;
        }
        if (m_state == State::subpacket && !m_escape) {
            auto* next = static_cast<const char*>(std::memchr(at, zdle, size_t(end - at)));
            const char* stop = next ? next : end;
            if (m_carries == Carries::data)
                m_position += stop - at;
            else if (m_carries == Carries::file_info)
                m_info.append(at, std::min(size_t(stop - at), info_limit - std::min(info_limit, m_info.size())));
            at = stop;
            if (next) {
                m_escape = true;
                ++at;
            }
            continue;
        }
        step(*at++);
    }
}

// One byte of a header, or the byte after a ZDLE or within a CRC.
void ZmodemSenderWatch::step(char c)
{
    switch (m_state) {
    case State::hunt:
        break;
    case State::pad:
        m_state = c == zpad ? State::pad : c == zdle ? State::pad_zdle : State::hunt;
        break;
    case State::pad_zdle:
        m_header.clear();
        m_escape = false;
        m_hex = c == 'B';
        if (c == 'A' || c == 'C') {
            m_crc_length = c == 'A' ? 2 : 4;
            m_header_length = 5 + m_crc_length;  // type, offset, its own CRC
            m_state = State::binary_header;
        } else if (c == 'B') {
            m_crc_length = 2;
            m_state = State::hex_header;
        } else {
            m_state = c == zpad ? State::pad : State::hunt;
        }
        break;
    case State::binary_header:
        if (!m_escape && c == zdle) {
            m_escape = true;
            break;
        }
        if (m_escape) {
            m_escape = false;
            auto byte = unescaped(c);
            if (!byte) {
                m_state = State::hunt;
                break;
            }
            c = *byte;
        }
        m_header += c;
        if (int(m_header.size()) == m_header_length)
            header_done();
        break;
    case State::hex_header:
        if (hex_value(c) < 0) {
            m_state = c == zpad ? State::pad : State::hunt;
            break;
        }
        m_header += c;
        if (m_header.size() == hex_header_digits)
            header_done();
        break;
    case State::subpacket:  // the byte after a ZDLE
        escaped(c);
        break;
    case State::subpacket_crc:
        if (!m_escape && c == zdle) {
            m_escape = true;
            break;
        }
        m_escape = false;
        if (--m_left == 0)
            subpacket_done();
        break;
    }
}

void ZmodemSenderWatch::escaped(char c)
{
    if (c == zdle)
        return;  // a run of them cancels; the frame is lost either way
    m_escape = false;
    if (ends_subpacket(c)) {
        if (m_carries == Carries::data)
            m_longest_subpacket = std::max(m_longest_subpacket, m_position - m_subpacket_start);
        m_end = c;
        m_left = m_crc_length;
        m_state = State::subpacket_crc;
        return;
    }
    auto byte = unescaped(c);
    if (!byte)
        return;
    if (m_carries == Carries::data)
        ++m_position;
    else if (m_carries == Carries::file_info && m_info.size() < info_limit)
        m_info += *byte;
}

void ZmodemSenderWatch::header_done()
{
    int type = 0;
    unsigned long offset = 0;
    if (m_hex) {
        Header header = hex_header(m_header);
        type = header.type;
        offset = header.offset;
    } else {
        type = static_cast<unsigned char>(m_header[0]);
        for (size_t i = 4; i >= 1; --i)
            offset = offset * 256 + static_cast<unsigned char>(m_header[i]);
    }
    m_escape = false;
    m_state = State::subpacket;
    if (type == zfile) {
        m_carries = Carries::file_info;
        m_info.clear();
    } else if (type == zdata) {
        m_carries = Carries::data;
        m_data_since_file = true;
        move_to(static_cast<long long>(offset));
        m_subpacket_start = m_position;
    } else if (type == zsinit || type == zcommand) {
        m_carries = Carries::other;
    } else {
        m_state = State::hunt;
        if (type == zeof)
            move_to(static_cast<long long>(offset));
        m_ended = m_ended || type == zfin;
    }
}

void ZmodemSenderWatch::count_new_data()
{
    if (m_furthest >= 0 && m_position > m_furthest)
        m_new_data += static_cast<unsigned long long>(m_position - m_furthest);
    m_furthest = std::max(m_furthest, m_position);
}

// A header's offset is where the data goes on from: going back there, or
// starting a file there, sends nothing new.
void ZmodemSenderWatch::move_to(long long offset)
{
    count_new_data();
    m_position = offset;
    m_furthest = std::max(m_furthest, offset);
}

void ZmodemSenderWatch::subpacket_done()
{
    if (m_carries == Carries::file_info) {
        file_info_done();
        m_state = State::hunt;
    } else {
        m_state = frame_goes_on(m_end) ? State::subpacket : State::hunt;
        m_subpacket_start = m_position;
    }
}

// The ZFILE data: the name, a NUL, then the size in decimal and more.
void ZmodemSenderWatch::file_info_done()
{
    File file;
    size_t nul = m_info.find('\0');
    file.name = m_info.substr(0, nul);
    if (nul != std::string::npos) {
        std::string rest = m_info.substr(nul + 1);
        char* number_end = nullptr;
        long long size = std::strtoll(rest.c_str(), &number_end, 10);
        if (number_end != rest.c_str() && size >= 0)
            file.size = size;
    }
    // The receiver may not have heard the first: that is one offer.
    bool again = !m_files.empty() && !m_data_since_file && m_files.back() == file;
    if (!again)
        m_files.push_back(file);
    m_data_since_file = false;
    count_new_data();
    m_position = -1;
    m_furthest = -1;
    m_carries = Carries::other;
}

} // namespace daxi::transfer
