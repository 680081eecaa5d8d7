#include "key_reader.hh"

#include "fd_io.hh"

#include <utility>

namespace daxi {

KeyReader::KeyReader(int fd, TerminalMode& mode, KeyTable table)
    : m_fd(fd), m_mode(mode), m_table(std::move(table))
{
}

std::optional<int> KeyReader::deliver(const Decoded& decoded)
{
    m_buffer.erase(0, decoded.length);
    if (!decoded.key.extended)
        return decoded.key.code;
    m_pending = decoded.key.code;
    return 0;
}

std::optional<int> KeyReader::read_key()
{
    // After a hang-up no key counts, not even one half read before it.
    if (TerminalMode::input_cut()) {
        m_ended = true;
        m_pending.reset();
        m_buffer.clear();
    }
    if (m_pending)
        return std::exchange(m_pending, std::nullopt);

    // Bytes left over from the last read may already hold a whole key.
    if (!m_buffer.empty()) {
        const Decoded left = decode_key(m_buffer, m_table, !m_ended);
        if (left.status == DecodeStatus::complete)
            return deliver(left);
    }
    if (m_ended)
        return std::nullopt;

    auto scope = m_mode.key_mode();
    for (;;) {
        char byte = 0;
        const bool waiting_for_more = !m_buffer.empty();
        const ReadOutcome outcome =
            read_byte(m_fd, byte, waiting_for_more ? escape_wait : std::chrono::milliseconds(-1),
                      TerminalMode::input_cut);
        if (outcome == ReadOutcome::byte) {
            m_buffer += byte;
            const Decoded decoded = decode_key(m_buffer, m_table, true);
            if (decoded.status == DecodeStatus::complete)
                return deliver(decoded);
            continue;
        }
        if (outcome == ReadOutcome::ended)
            m_ended = true;
        if (m_buffer.empty())
            return std::nullopt;
        // Nothing more came in time: what is there is decided now.
        return deliver(decode_key(m_buffer, m_table, false));
    }
}

} // namespace daxi
