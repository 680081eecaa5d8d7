// The ZMODEM sender: ZRQINIT, then per file ZFILE and the data it is asked
// for, then ZFIN and "OO". The receiver decides where each file starts; an
// offset past the file's end is refused, and nothing beyond the file is read.
#include <cstring>

#include "block_engines.hh"
#include "crc.hh"
#include "zmodem_engines.hh"
#include "zmodem_session.hh"

namespace daxi::protocol {

namespace zmodem {
namespace {

constexpr std::size_t max_block = 1024;
constexpr std::size_t min_block = 64;
// Clean subpackets after which the next ones may be twice as long.
constexpr unsigned clean_run_to_grow = 8;
// While streaming, a ZCRCQ this often asks where the receiver is, so
// acknowledged bytes (and the idle bound) follow the file.
constexpr unsigned subpackets_per_question = 16;
// How much output is made at once.
constexpr std::size_t output_batch = 64 * 1024;
constexpr unsigned fin_tries = 3;
// A lone 'C' before any ZRINIT, with quiet after it: a YMODEM receiver.
constexpr std::chrono::milliseconds lone_c_quiet{150};
// A ZRINIT this soon after our ZFILE or ZFIN is an echo of the start.
constexpr std::chrono::seconds repeat_gap{2};

std::string octal(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llo", (unsigned long long)value);
    return text;
}

class Sender final : public Session {
public:
    Sender(const SenderOptions& options, SendHost& host)
        : Session(options.bounds), m_options(options), m_host(host)
    {
        m_encoder.set_escape_controls(options.escape_controls);
        m_chunk.resize(max_block);
    }

    // A receiver that answers only as YMODEM gets YMODEM: every call goes
    // to the block sender from then on.
    std::size_t feed(Bytes bytes, Time now) override
    {
        if (m_ymodem)
            return m_ymodem->feed(bytes, now);
        return read_line(bytes, now);
    }
    Bytes output(Time now) override { return m_ymodem ? m_ymodem->output(now) : Session::output(now); }
    void wrote(std::size_t count) override { m_ymodem ? m_ymodem->wrote(count) : Session::wrote(count); }
    std::optional<Time> deadline() const override
    {
        if (m_ymodem)
            return m_ymodem->deadline();
        auto own = Session::deadline();
        if (m_lone_c && own && *m_lone_c + lone_c_quiet < *own)
            return *m_lone_c + lone_c_quiet;
        return own;
    }
    bool finished() const override { return m_ymodem ? m_ymodem->finished() : Session::finished(); }
    const Outcome& outcome() const override { return m_ymodem ? m_ymodem->outcome() : Session::outcome(); }
    const Counters& counters() const override { return m_ymodem ? m_ymodem->counters() : Session::counters(); }
    Protocol protocol() const override { return m_ymodem ? m_ymodem->protocol() : Protocol::zmodem; }

    void start(Time now) override
    {
        begin(now);
        send_raw("rz\r");
        send_hex(Header::flags(Type::rqinit, 0));
        m_state = State::wait_rinit;
        wait_answer(now);
    }

    void tick(Time now) override
    {
        if (m_ymodem)
            return m_ymodem->tick(now);
        if (m_lone_c && now >= *m_lone_c + lone_c_quiet)
            return go_on_as_ymodem(now);
        if (tick_done(now))
            return;
        if (!wait_until() || now < *wait_until())
            return;
        ++m_counters.timeouts;
        if (!count_error("no answer from the receiver"))
            return;
        wait_answer(now);
        switch (m_state) {
        case State::wait_rinit:
            send_hex(Header::flags(Type::rqinit, 0));
            break;
        case State::wait_sinit_ack:
        case State::wait_file_answer:
            resend_last();
            break;
        case State::wait_window_ack:
            // A line that loses the answers too: go back without waiting.
            if (m_window == 0)
                m_restarts_answered = false;
            reposition(m_acked, now);
            break;
        case State::wait_eof_answer:
            // Nothing for the end of the file: the receiver may have lost
            // data and its ZRPOS with it, and some ignore a ZEOF they cannot
            // take. Data from what it last acknowledged makes it say where.
            reposition(m_acked, now);
            break;
        case State::wait_fin:
            if (++m_fin_tries >= fin_tries)
                return finish(Outcome::Kind::complete);
            send_hex(Header::at(Type::fin, 0));
            break;
        case State::sending:
            stop_waiting();
            break;
        }
    }

    void cancel(Time now) override
    {
        if (m_ymodem)
            return m_ymodem->cancel(now);
        cancel_here();
    }

    bool skip_file(Time now, std::string& reason) override
    {
        if (m_ymodem)
            return m_ymodem->skip_file(now, reason);
        reason = "a ZMODEM receiver cannot be told to skip a file; only it can skip one";
        return false;
    }

private:
    enum class State { wait_rinit, wait_sinit_ack, wait_file_answer, sending, wait_window_ack, wait_eof_answer, wait_fin };

    void abandon_file(const std::string& reason) override { end_file(FileResult::Kind::failed, reason); }

    // Before the receiver has said anything as ZMODEM, a 'C' on its own.
    bool wants_raw() const override { return m_state == State::wait_rinit; }
    bool on_raw(unsigned char byte, Time now) override
    {
        if (byte == 'C') {
            m_lone_c = now;
            return true;
        }
        m_lone_c.reset();
        return false;
    }

    void go_on_as_ymodem(Time now)
    {
        SenderOptions options = m_options;
        options.protocol = Protocol::ymodem;
        options.block_size = 1024;
        drop_unwritten();
        m_ymodem = make_block_sender(options, m_host);
        m_ymodem->start(now);
        const unsigned char c = 'C';
        m_ymodem->feed({&c, 1}, now);
    }

    void end_file(FileResult::Kind kind, const std::string& reason)
    {
        if (!m_file)
            return;
        FileResult result;
        result.kind = kind;
        result.bytes = m_acked;
        result.reason = reason;
        m_done_total += m_acked > m_file_start ? m_acked - m_file_start : 0;
        m_file.reset();
        m_host.file_ended(result);
    }

    void resend_last()
    {
        m_out.insert(m_out.end(), m_last_frame.begin(), m_last_frame.end());
    }

    void on_event(const Event& event, Time now) override
    {
        if (event.kind == Event::Kind::bad_header || event.kind == Event::Kind::bad_data) {
            ++m_counters.crc_errors;
            if (!count_error("a garbled header from the receiver"))
                return;
            if (m_state != State::sending && !output_pending())
                send_hex(Header::at(Type::nak, 0));
            return;
        }
        if (event.kind != Event::Kind::header)
            return;
        // The receiver sends no data; a subpacket after a binary header is skipped.
        m_reader.expect_header();
        const Header& header = event.header;
        switch (header.type) {
        case Type::rinit:
            return on_rinit(header, now);
        case Type::ack:
            return on_ack(header.position(), now);
        case Type::rpos:
            return on_rpos(header.position(), now);
        case Type::skip:
            if (m_file && m_state != State::wait_fin) {
                drop_unwritten();
                end_file(FileResult::Kind::skipped, "the receiver skipped it");
                next_file(now);
            }
            return;
        case Type::crc:
            if (m_state == State::wait_file_answer && m_file)
                return answer_crc(header.position());
            return;
        case Type::nak:
            if (m_state == State::wait_file_answer || m_state == State::wait_sinit_ack)
                resend_last();
            else if (m_state == State::wait_eof_answer)
                send_eof();
            else if (m_state == State::wait_fin)
                send_hex(Header::at(Type::fin, 0));
            else if (m_state == State::wait_rinit)
                send_hex(Header::flags(Type::rqinit, 0));
            return;
        case Type::fin:
            if (m_state == State::wait_fin) {
                send_raw("OO");
                finish_after_header(Outcome::Kind::complete, now);
            }
            return;
        case Type::challenge:
            send_hex(Header::at(Type::ack, header.position()));
            return;
        case Type::abort:
        case Type::ferr:
        case Type::can: {
            drop_unwritten();
            std::string why = "the receiver ended the transfer (" +
                              std::string(type_names[unsigned(header.type)]) + ")";
            abandon_file(why);
            send_hex(Header::at(Type::fin, 0));
            finish(Outcome::Kind::cancelled_by_far, why);
            return;
        }
        default:
            count_error(std::string("an unexpected ") + std::string(type_names[unsigned(header.type)]));
            return;
        }
    }

    void on_rinit(const Header& header, Time now)
    {
        if (m_state == State::wait_rinit) {
            unsigned char flags = header.flag(f0);
            m_crc32 = flags & can_do::crc32;
            if (flags & can_do::escape_controls)
                m_encoder.set_escape_controls(true);
            m_window = std::size_t(header.p[0]) | std::size_t(header.p[1]) << 8;
            m_counters.far_serial.reset();
            if (m_options.escape_controls) {
                // Ask the receiver to escape its controls too; no attention string.
                m_last_frame.clear();
                m_encoder.binary_header(m_last_frame, Header::flags(Type::sinit, sinit_escape_controls), m_crc32);
                const unsigned char attention[1] = {0};
                m_encoder.subpacket(m_last_frame, attention, End::crcw, m_crc32);
                resend_last();
                m_state = State::wait_sinit_ack;
                wait_answer(now);
                return;
            }
            return next_file(now);
        }
        if (m_state == State::wait_eof_answer || (m_eof_sent && m_state == State::sending)) {
            drop_unwritten();
            m_acked = m_offset = m_eof_at;
            note_acked(now);
            end_file(FileResult::Kind::complete, {});
            return next_file(now);
        }
        // The receiver asks again: it lost what came before, or answered our
        // ZRQINIT after it had spoken first. Not progress; sent again only
        // when what it answers has been out a while.
        if (!count_error("the receiver repeated ZRINIT"))
            return;
        if (now - m_sent_at < repeat_gap)
            return;
        m_sent_at = now;
        if (m_state == State::wait_file_answer)
            resend_last();
        else if (m_state == State::wait_fin)
            send_hex(Header::at(Type::fin, 0));
    }

    void on_ack(std::uint32_t position, Time now)
    {
        if (m_state == State::wait_sinit_ack) {
            m_counters.far_serial = position;
            return next_file(now);
        }
        if (!m_file || (m_state != State::sending && m_state != State::wait_window_ack))
            return;
        if (position > m_offset)
            return;
        if (position > m_acked) {
            m_acked = position;
            note_acked(now);
        }
        if (m_state == State::wait_window_ack && position == m_offset) {
            m_state = State::sending;
            m_frame_bytes = 0;
            m_need_data_header = true;
            stop_waiting();
        }
    }

    void on_rpos(std::uint32_t position, Time now)
    {
        if (!m_file || m_state == State::wait_fin || m_state == State::wait_rinit || m_state == State::wait_sinit_ack)
            return;
        if (!offset_allowed(position)) {
            // Nothing of this file goes out: the far side holds more of it
            // than there is, or asks for what cannot be.
            drop_unwritten();
            m_acked = m_file_start = 0;
            std::string size = m_length ? std::to_string(*m_length) + "-byte " : "";
            end_file(FileResult::Kind::failed, "the receiver asked to start at byte " + std::to_string(position) +
                                                   ", past the end of this " + size +
                                                   "file: it holds a longer file of that name");
            return next_file(now);
        }
        if (m_state == State::wait_file_answer) {
            m_file_start = m_acked = m_offset = position;
            m_counters.file_bytes = position;
            m_state = State::sending;
            m_need_data_header = true;
            m_frame_bytes = 0;
            m_since_question = 0;
            stop_waiting();
            return;
        }
        ++m_counters.repositions;
        if (position > m_acked) {
            m_acked = position;
            note_acked(now);
        } else if (!count_error("the receiver asked for byte " + std::to_string(position) + " again")) {
            return;
        }
        m_block = std::max(min_block, m_block / 2);
        m_clean = 0;
        reposition(position, now);
    }

    bool offset_allowed(std::uint64_t position)
    {
        if (m_length)
            return position <= *m_length;
        if (position == 0)
            return true;
        // Of unknown length: the byte before it must exist.
        unsigned char probe[1];
        return m_host.fetch(position - 1, probe) == 1;
    }

    void reposition(std::uint64_t position, Time now)
    {
        (void)now;
        // The first subpacket from here waits for its answer: the line
        // drains what it still held, and if the receiver asks again, little
        // of what we sent meanwhile is thrown away.
        m_confirm_restart = m_restarts_answered;
        drop_unwritten();
        m_offset = position;
        m_state = State::sending;
        m_need_data_header = true;
        m_frame_bytes = 0;
        m_since_question = 0;
        stop_waiting();
    }

    void note_acked(Time now)
    {
        progress(now);
        m_counters.file_bytes = m_acked;
        m_counters.total_bytes = m_done_total + (m_acked - m_file_start);
    }

    void answer_crc(std::uint32_t count)
    {
        // The CRC-32 of the file's first count bytes (0: all of it), never
        // reading past its end.
        std::uint64_t want = count == 0 ? m_length.value_or(UINT64_MAX) : count;
        if (m_length)
            want = std::min<std::uint64_t>(want, *m_length);
        std::uint32_t crc = 0;
        std::vector<unsigned char> buffer(64 * 1024);
        std::uint64_t at = 0;
        while (at < want) {
            std::size_t piece = std::size_t(std::min<std::uint64_t>(buffer.size(), want - at));
            std::ptrdiff_t got = m_host.fetch(at, {buffer.data(), piece});
            if (got <= 0)
                break;
            crc = crc32({buffer.data(), std::size_t(got)}, crc);
            at += std::uint64_t(got);
        }
        send_hex(Header::at(Type::crc, crc));
    }

    void next_file(Time now)
    {
        for (;;) {
            m_file = m_host.next_file();
            m_acked = m_offset = m_file_start = 0;
            m_counters.file_bytes = 0;
            if (!m_file) {
                m_state = State::wait_fin;
                m_fin_tries = 0;
                m_sent_at = now;
                send_hex(Header::at(Type::fin, 0));
                wait_answer(now);
                return;
            }
            m_length = m_file->length;
            m_eof_sent = false;
            if (m_length && *m_length > UINT32_MAX) {
                end_file(FileResult::Kind::failed, "longer than ZMODEM's 4 GiB offsets reach");
                continue;
            }
            break;
        }
        const FileInfo& file = *m_file;
        std::string info = file.name.substr(0, file.name.find('\0'));
        info.push_back('\0');
        // Length, modification time, mode, serial, files and bytes left: as
        // many fields as are known, in order.
        std::vector<std::string> fields;
        fields.push_back(m_length ? std::to_string(*m_length) : "");
        fields.push_back(file.modified && *file.modified > 0 ? octal(std::uint64_t(*file.modified)) : "0");
        std::uint32_t mode = file.mode.value_or(0);
        fields.push_back(file.mode ? octal(mode < 010000 ? mode | 0100000 : mode) : "0");
        fields.push_back("0");
        fields.push_back(file.files_left ? std::to_string(*file.files_left) : "");
        fields.push_back(file.bytes_left ? std::to_string(*file.bytes_left) : "");
        while (!fields.empty() && fields.back().empty())
            fields.pop_back();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i)
                info.push_back(' ');
            info += fields[i].empty() ? "0" : fields[i];
        }
        info.push_back('\0');
        unsigned char conversion = m_options.ask_resume ? conversion::resume : conversion::binary;
        m_last_frame.clear();
        m_encoder.binary_header(m_last_frame, Header::flags(Type::file, conversion), m_crc32);
        m_encoder.subpacket(m_last_frame, {reinterpret_cast<const unsigned char*>(info.data()), info.size()},
                            End::crcw, m_crc32);
        resend_last();
        m_state = State::wait_file_answer;
        m_sent_at = now;
        wait_answer(now);
    }

    void send_eof() { send_binary(Header::at(Type::eof, std::uint32_t(m_offset)), m_crc32); }

    // Up to count bytes of the file at offset into m_chunk; fewer only at its end.
    std::ptrdiff_t read_chunk(std::uint64_t offset, std::size_t count)
    {
        std::size_t got = 0;
        while (got < count) {
            std::ptrdiff_t n = m_host.fetch(offset + got, {m_chunk.data() + got, count - got});
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += std::size_t(n);
        }
        return std::ptrdiff_t(got);
    }

    void refill(Time now) override
    {
        while (m_state == State::sending && m_out.size() < output_batch) {
            if (m_need_data_header) {
                send_binary(Header::at(Type::data, std::uint32_t(m_offset)), m_crc32);
                m_need_data_header = false;
            }
            std::uint64_t left = m_length ? *m_length - m_offset : max_block;
            std::size_t want = std::size_t(std::min<std::uint64_t>(m_block, left));
            if (m_window > 0)
                want = std::min(want, m_window - m_frame_bytes);
            std::ptrdiff_t got = read_chunk(m_offset, want);
            if (got < 0) {
                drop_unwritten();
                end_file(FileResult::Kind::failed, "it could not be read");
                return next_file(now);
            }
            std::size_t count = std::size_t(got);
            bool at_end = count < want || (m_length && m_offset + count >= *m_length);
            End end = End::crcg;
            m_frame_bytes += count;
            if (at_end)
                end = End::crce;
            else if ((m_window > 0 && m_frame_bytes >= m_window) || m_confirm_restart)
                end = End::crcw;
            else if (++m_since_question >= subpackets_per_question)
                end = End::crcq, m_since_question = 0;
            m_confirm_restart = false;
            m_encoder.subpacket(m_out, {m_chunk.data(), count}, end, m_crc32);
            m_offset += count;
            m_counters.block_size = count;
            if (++m_clean >= clean_run_to_grow && m_block < max_block) {
                m_block *= 2;
                m_clean = 0;
            }
            if (at_end) {
                send_eof();
                m_eof_sent = true;
                m_eof_at = m_offset;
                m_state = State::wait_eof_answer;
                wait_answer(now);
            } else if (end == End::crcw) {
                m_state = State::wait_window_ack;
                wait_answer(now);
            }
        }
    }

    SenderOptions m_options;
    SendHost& m_host;
    std::unique_ptr<Engine> m_ymodem;
    std::optional<Time> m_lone_c;
    State m_state = State::wait_rinit;
    bool m_crc32 = false;
    std::size_t m_window = 0;
    std::optional<FileInfo> m_file;
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_offset = 0;      // the next byte to send
    std::uint64_t m_acked = 0;       // what the receiver said it holds
    std::uint64_t m_file_start = 0;  // where the receiver had it start
    std::uint64_t m_done_total = 0;
    std::size_t m_block = max_block;
    unsigned m_clean = 0;
    std::size_t m_frame_bytes = 0;
    unsigned m_since_question = 0;
    bool m_need_data_header = false;
    bool m_confirm_restart = false;
    bool m_restarts_answered = true;  // until one wait for it runs out
    bool m_eof_sent = false;  // this file's end went out once: a ZRINIT now says it is whole
    std::uint64_t m_eof_at = 0;
    unsigned m_fin_tries = 0;
    Time m_sent_at{};  // when the ZFILE or ZFIN now waiting went out
    std::vector<unsigned char> m_last_frame;  // ZFILE or ZSINIT, sent again when asked
    std::vector<unsigned char> m_chunk;
};

} // namespace
} // namespace zmodem

std::unique_ptr<Engine> make_zmodem_sender(const SenderOptions& options, SendHost& host)
{
    return std::make_unique<zmodem::Sender>(options, host);
}

} // namespace daxi::protocol
