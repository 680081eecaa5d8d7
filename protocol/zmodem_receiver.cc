// The ZMODEM receiver: ZRINIT, then per file the host's answer to ZFILE
// (ZRPOS from where it says, ZCRC first for a verified resume, ZSKIP), data
// written only once its CRC checked and only up to the length the sender
// gave, ZRPOS after an error, and ZFIN at the end.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "zmodem_engines.hh"
#include "zmodem_session.hh"

namespace daxi::protocol {

namespace zmodem {
namespace {

constexpr std::chrono::seconds oo_wait{2};
constexpr unsigned crc_tries = 3;
constexpr unsigned char attention_break = 0xdd;
constexpr unsigned char attention_pause = 0xde;

// One field of ZFILE's information: digits in base, or nothing.
std::optional<std::uint64_t> number(std::string_view text, int base)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

FileInfo parse_file_info(std::span<const unsigned char> data, const Header& header)
{
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    FileInfo info;
    std::size_t name_end = text.find('\0');
    info.name = std::string(text.substr(0, name_end));
    if (name_end != std::string_view::npos) {
        std::string_view rest = text.substr(name_end + 1);
        rest = rest.substr(0, rest.find('\0'));
        std::optional<std::uint64_t> fields[6];
        const int bases[6] = {10, 8, 8, 8, 10, 10};
        for (int i = 0; i < 6 && !rest.empty(); ++i) {
            std::size_t space = rest.find(' ');
            fields[i] = number(rest.substr(0, space), bases[i]);
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        info.length = fields[0];
        if (fields[1] && *fields[1] > 0 && *fields[1] < (std::uint64_t(1) << 62))
            info.modified = std::int64_t(*fields[1]);
        if (fields[2] && *fields[2] != 0)
            info.mode = std::uint32_t(*fields[2] & 07777);
        if (fields[4])
            info.files_left = fields[4];
        if (fields[5])
            info.bytes_left = fields[5];
    }
    info.conversion = header.flag(f0);
    info.management = header.flag(f1);
    info.transport = header.flag(f2);
    info.extended = header.flag(f3);
    return info;
}

class Receiver final : public Session {
public:
    Receiver(const ReceiverOptions& options, ReceiveHost& host)
        : Session(options.bounds), m_options(options), m_host(host)
    {
    }

    void start(Time now) override
    {
        begin(now);
        send_rinit(now);
    }

    std::size_t feed(Bytes bytes, Time now) override { return read_line(bytes, now); }

    void tick(Time now) override
    {
        if (tick_done(now))
            return;
        if (!wait_until() || now < *wait_until())
            return;
        if (m_state == State::wait_oo || m_state == State::stopping)
            return finish(Outcome::Kind::complete);
        ++m_counters.timeouts;
        if (!count_error("no answer from the sender"))
            return;
        switch (m_state) {
        case State::wait_file:
        case State::wait_file_data:
        case State::wait_sinit_data:
            m_state = State::wait_file;
            send_rinit(now);
            break;
        case State::wait_crc:
            if (++m_crc_tries >= crc_tries)
                return verify_failed(now);
            send_hex(Header::at(Type::crc, std::uint32_t(m_offset)));
            wait_answer(now);
            break;
        case State::wait_data:
        case State::receiving:
            ask_from(m_offset, now);
            break;
        case State::skipping:
            send_with_attention(Header::at(Type::skip, 0));
            wait_answer(now);
            break;
        case State::wait_oo:
        case State::stopping:
            break;
        }
    }

    void cancel(Time now) override
    {
        (void)now;
        cancel_here();
    }

    bool skip_file(Time now, std::string& reason) override
    {
        if (finished() || !m_active) {
            reason = "no file is being received";
            return false;
        }
        end_file(FileResult::Kind::skipped, "skipped here");
        skip(now);
        return true;
    }

private:
    enum class State { wait_file, wait_sinit_data, wait_file_data, wait_crc, wait_data, receiving, skipping, wait_oo, stopping };

    bool wants_raw() const override { return m_state == State::wait_oo; }

    // After our ZFIN: the sender's "OO", and then nothing more is ours.
    bool on_raw(unsigned char byte, Time now) override
    {
        (void)now;
        unsigned char low = byte & 0x7f;
        if (byte == 'O') {
            if (++m_os >= 2)
                finish(Outcome::Kind::complete);
            return true;
        }
        if (low == '\r' || low == '\n' || low == xon)
            return m_os == 0;
        if (byte == pad && m_os == 0)
            return false;  // the sender's ZFIN again
        finish(Outcome::Kind::complete);
        return false;
    }

    void send_rinit(Time now)
    {
        unsigned char flags = can_do::full_duplex | can_do::overlap_io | can_do::crc32;
        if (m_options.escape_controls)
            flags |= can_do::escape_controls;
        Header header = Header::flags(Type::rinit, flags);
        header.p[0] = (unsigned char)(m_options.buffer_size & 0xff);
        header.p[1] = (unsigned char)(m_options.buffer_size >> 8);
        send_hex(header);
        wait_answer(now);
    }

    // The sender's attention string first, to stop its output, then header.
    void send_with_attention(const Header& header)
    {
        for (unsigned char c : m_attention)
            if (c != attention_break && c != attention_pause)
                m_out.push_back(c);
        send_hex(header);
    }

    void ask_from(std::uint64_t offset, Time now)
    {
        ++m_counters.repositions;
        m_reader.expect_header();
        send_with_attention(Header::at(Type::rpos, std::uint32_t(offset)));
        m_state = State::wait_data;
        wait_answer(now);
    }

    void abandon_file(const std::string& reason) override { end_file(FileResult::Kind::failed, reason); }

    void end_file(FileResult::Kind kind, const std::string& reason)
    {
        if (!m_active)
            return;
        m_active = false;
        FileResult result;
        result.kind = kind;
        result.bytes = m_offset - m_start;
        result.reason = reason;
        m_done_total += m_offset - m_start;
        m_host.file_ended(result);
    }

    void skip(Time now)
    {
        m_reader.expect_header();
        send_with_attention(Header::at(Type::skip, 0));
        m_state = State::skipping;
        wait_answer(now);
    }

    void on_event(const Event& event, Time now) override
    {
        switch (event.kind) {
        case Event::Kind::bad_header:
        case Event::Kind::bad_data:
            ++m_counters.crc_errors;
            if (!count_error(event.kind == Event::Kind::bad_data ? "a subpacket failed its CRC"
                                                                  : "a header failed its CRC"))
                return;
            if (m_state == State::receiving || (m_state == State::wait_data && event.kind == Event::Kind::bad_data))
                ask_from(m_offset, now);
            else if (m_state == State::wait_file || m_state == State::wait_file_data ||
                     m_state == State::wait_sinit_data) {
                m_state = State::wait_file;
                send_hex(Header::at(Type::nak, 0));
            }
            return;
        case Event::Kind::data:
            return on_data(event, now);
        case Event::Kind::header:
            return on_header(event, now);
        default:
            return;
        }
    }

    void on_header(const Event& event, Time now)
    {
        const Header& header = event.header;
        switch (header.type) {
        case Type::rqinit:
            if (m_active) {
                end_file(FileResult::Kind::failed, "the sender started over");
                m_reader.expect_header();
            }
            if (m_state == State::wait_oo || m_state == State::stopping)
                return;
            if (!count_error("the sender repeated ZRQINIT"))
                return;
            m_state = State::wait_file;
            send_rinit(now);
            return;
        case Type::sinit:
            if (!m_reader.expecting_data())
                return;
            m_state_before_sinit = m_state;
            m_state = State::wait_sinit_data;
            m_sinit_flags = header.flag(f0);
            return;
        case Type::file:
            if (!m_reader.expecting_data())
                return;
            if (m_state == State::wait_oo || m_state == State::stopping) {
                m_reader.expect_header();
                return;
            }
            m_file_header = header;
            m_state_before_file = m_state;
            m_state = State::wait_file_data;
            return;
        case Type::data:
            return on_data_header(header.position(), now);
        case Type::eof:
            return on_eof(header.position(), now);
        case Type::fin:
            if (m_state == State::stopping || m_state == State::wait_oo) {
                send_hex(Header::at(Type::fin, 0));
                m_state = State::wait_oo;
                wait_answer(now, oo_wait);
                return;
            }
            end_file(FileResult::Kind::failed, "the sender ended the batch before this file ended");
            send_hex(Header::at(Type::fin, 0));
            m_state = State::wait_oo;
            wait_answer(now, oo_wait);
            return;
        case Type::crc:
            if (m_state != State::wait_crc)
                return;
            if (header.position() == *m_verify_crc) {
                m_verify_crc.reset();
                return ask_from_start(now);
            }
            return verify_failed(now);
        case Type::nak:
            return answer_nak(now);
        case Type::challenge:
            send_hex(Header::at(Type::ack, header.position()));
            return;
        case Type::command:
            // Commands from a far side are never run.
            m_reader.expect_header();
            send_hex(Header::at(Type::compl_, 1));
            return;
        case Type::freecnt:
            send_hex(Header::at(Type::ack, 0));
            return;
        case Type::abort:
        case Type::ferr:
        case Type::can: {
            std::string why = "the sender ended the transfer (" + std::string(type_names[unsigned(header.type)]) + ")";
            abandon_file(why);
            finish(Outcome::Kind::cancelled_by_far, why);
            return;
        }
        default:
            m_reader.expect_header();
            count_error(std::string("an unexpected ") + std::string(type_names[unsigned(header.type)]));
            return;
        }
    }

    void answer_nak(Time now)
    {
        switch (m_state) {
        case State::wait_file:
            return send_rinit(now);
        case State::wait_crc:
            send_hex(Header::at(Type::crc, std::uint32_t(m_offset)));
            return;
        case State::wait_data:
            send_hex(Header::at(Type::rpos, std::uint32_t(m_offset)));
            return;
        case State::skipping:
            send_hex(Header::at(Type::skip, 0));
            return;
        default:
            return;
        }
    }

    void on_data_header(std::uint32_t position, Time now)
    {
        if (!m_active || (m_state != State::wait_data && m_state != State::receiving)) {
            m_reader.expect_header();
            return;
        }
        if (position == m_offset) {
            m_state = State::receiving;
            wait_answer(now);
            return;
        }
        // Data from elsewhere: skipped. Asked for again unless a ZRPOS is out.
        m_reader.expect_header();
        if (m_state == State::receiving)
            ask_from(m_offset, now);
    }

    void on_eof(std::uint32_t position, Time now)
    {
        if (m_state == State::skipping || (m_state == State::wait_file && !m_active)) {
            // The end of a file skipped, or our ZRINIT after one was lost.
            if (m_state == State::wait_file && !count_error("the sender repeated ZEOF"))
                return;
            m_state = State::wait_file;
            send_rinit(now);
            return;
        }
        if (!m_active || (m_state != State::wait_data && m_state != State::receiving))
            return;
        if (position != m_offset) {
            // Data was lost before it: asked for again, once.
            if (m_state == State::receiving)
                ask_from(m_offset, now);
            return;
        }
        end_file(FileResult::Kind::complete, {});
        m_state = State::wait_file;
        progress(now);
        send_rinit(now);
    }

    void on_data(const Event& event, Time now)
    {
        std::span<const unsigned char> data = m_reader.data();
        switch (m_state) {
        case State::wait_sinit_data: {
            if (m_sinit_flags & sinit_escape_controls)
                m_encoder.set_escape_controls(true);
            std::size_t end = std::find(data.begin(), data.end(), 0) - data.begin();
            m_attention.assign(data.begin(), data.begin() + std::min(end, attention_max));
            m_state = m_state_before_sinit == State::wait_file ? State::wait_file : m_state_before_sinit;
            send_hex(Header::at(Type::ack, 1));
            return;
        }
        case State::wait_file_data:
            return on_file(data, now);
        case State::receiving:
            break;
        default:
            return;
        }
        std::size_t count = data.size();
        if (m_length && m_offset + count > *m_length) {
            // Never past the length the sender gave.
            std::size_t room = std::size_t(*m_length - m_offset);
            if (room > 0 && !keep_data(data.first(room), now))
                return;
            end_file(FileResult::Kind::failed, "the sender sent more than the length it gave");
            return skip(now);
        }
        if (count > 0 && !keep_data(data, now))
            return;
        m_counters.block_size = count;
        wait_answer(now);
        switch (event.end) {
        case End::crcq:
            send_hex(Header::at(Type::ack, std::uint32_t(m_offset)));
            break;
        case End::crcw:
            send_hex(Header::at(Type::ack, std::uint32_t(m_offset)));
            [[fallthrough]];
        case End::crce:
            m_state = State::wait_data;
            break;
        case End::crcg:
            break;
        }
    }

    bool keep_data(std::span<const unsigned char> data, Time now)
    {
        if (!m_host.keep(m_offset, data)) {
            end_file(FileResult::Kind::failed, "it could not be written");
            skip(now);
            return false;
        }
        m_offset += data.size();
        m_counters.file_bytes = m_offset - m_start;
        m_counters.total_bytes = m_done_total + m_counters.file_bytes;
        progress(now);
        return true;
    }

    void on_file(std::span<const unsigned char> data, Time now)
    {
        m_reader.expect_header();
        std::vector<unsigned char> raw(data.begin(), data.end());
        // The same ZFILE again: the sender did not hear the answer.
        bool again = raw == m_last_file && m_file_header == m_last_file_header;
        if (again && m_state_before_file == State::skipping) {
            m_state = State::skipping;
            send_hex(Header::at(Type::skip, 0));
            return;
        }
        if (again && m_active && m_offset == m_start &&
            (m_state_before_file == State::wait_data || m_state_before_file == State::wait_crc)) {
            m_state = m_state_before_file;
            if (!count_error("the sender repeated ZFILE"))
                return;
            answer_nak(now);
            return;
        }
        if (m_active)
            end_file(FileResult::Kind::failed, "the sender went on to the next file before this one ended");
        m_last_file = std::move(raw);
        m_last_file_header = m_file_header;
        m_info = parse_file_info(data, m_file_header);
        m_length = m_info.length;
        take(m_host.offer(m_info), now);
    }

    void take(const Acceptance& answer, Time now)
    {
        switch (answer.kind) {
        case Acceptance::Kind::take:
            m_active = true;
            m_start = m_offset = answer.offset;
            m_counters.file_bytes = 0;
            if (answer.verify_crc && answer.offset > 0) {
                m_verify_crc = answer.verify_crc;
                m_crc_tries = 0;
                m_state = State::wait_crc;
                send_hex(Header::at(Type::crc, std::uint32_t(answer.offset)));
                wait_answer(now);
                return;
            }
            m_verify_crc.reset();
            return ask_from_start(now);
        case Acceptance::Kind::skip:
            m_state = State::skipping;
            send_hex(Header::at(Type::skip, 0));
            wait_answer(now);
            return;
        case Acceptance::Kind::stop:
            m_state = State::stopping;
            send_hex(Header::at(Type::abort, 0));
            wait_answer(now);
            return;
        }
    }

    void ask_from_start(Time now)
    {
        m_reader.expect_header();
        send_hex(Header::at(Type::rpos, std::uint32_t(m_offset)));
        m_state = State::wait_data;
        wait_answer(now);
    }

    void verify_failed(Time now)
    {
        // The host answers again: nothing was written under the first answer.
        m_active = false;
        m_verify_crc.reset();
        Acceptance answer = m_host.resume_refused(m_info);
        if (answer.kind == Acceptance::Kind::take)
            answer.verify_crc.reset();
        take(answer, now);
    }

    ReceiverOptions m_options;
    ReceiveHost& m_host;
    State m_state = State::wait_file;
    State m_state_before_sinit = State::wait_file;
    State m_state_before_file = State::wait_file;
    unsigned char m_sinit_flags = 0;
    std::vector<unsigned char> m_attention;
    Header m_file_header;
    Header m_last_file_header;
    std::vector<unsigned char> m_last_file;
    FileInfo m_info;
    bool m_active = false;
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_start = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_done_total = 0;
    std::optional<std::uint32_t> m_verify_crc;
    unsigned m_crc_tries = 0;
    unsigned m_os = 0;
};

} // namespace
} // namespace zmodem

std::unique_ptr<Engine> make_zmodem_receiver(const ReceiverOptions& options, ReceiveHost& host)
{
    return std::make_unique<zmodem::Receiver>(options, host);
}

} // namespace daxi::protocol
