// The XMODEM, YMODEM and YMODEM-g receiver. It reads the line as frames:
// between blocks it hunts for a start byte; after a bad block it lets the
// line go quiet before it asks again, so that the rest of that block is not
// read as a new one.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "block_engines.hh"
#include "block_frame.hh"
#include "block_session.hh"
#include "block_timing.hh"
#include "ymodem_header.hh"

namespace daxi::protocol {

namespace {

using namespace block;

// CANs in a row that cancel while the rest of a bad block is let by: the
// data there may hold a pair by chance.
constexpr unsigned cans_in_noise = 5;
// EOTs before a YMODEM file's length has come: after this many the sender
// means it, and the file ends short.
constexpr unsigned early_eots = 3;

class BlockReceiver final : public Session {
public:
    BlockReceiver(const ReceiverOptions& options, ReceiveHost& host)
        : Session(options.bounds, "sender"), m_protocol(options.protocol), m_host(host),
          m_ymodem(options.protocol != Protocol::xmodem),
          m_stream(options.protocol == Protocol::ymodem_g),
          m_check(m_ymodem || options.crc ? Check::crc16 : Check::checksum)
    {
    }

    void start(Time now) override
    {
        m_last_progress = now;
        m_phase = m_ymodem ? Phase::header : Phase::first_block;
        ask_to_start(now);
    }

    std::size_t feed(Bytes bytes, Time now) override
    {
        std::size_t at = 0;
        while (at < bytes.size() && !finished()) {
            switch (m_framing) {
            case Framing::frame: {
                std::size_t count = std::min(m_need - m_have, bytes.size() - at);
                std::copy_n(bytes.data() + at, count, m_frame.data() + m_have);
                m_have += count;
                at += count;
                m_last_byte = now;
                if (m_have == m_need)
                    frame_done(now);
                else
                    m_timer = now + timing.byte_wait;
                break;
            }
            case Framing::purge:
                purge_byte(bytes[at++], now);
                break;
            case Framing::hunt:
                hunt_byte(bytes[at++], now);
                break;
            }
        }
        m_counters.line_bytes_in += at;
        return at;
    }

    void tick(Time now) override
    {
        if (!timer_due(now))
            return;
        switch (m_framing) {
        case Framing::frame:
            // A block that stopped in its middle: the line is quiet already.
            ++m_counters.timeouts;
            m_framing = Framing::hunt;
            return retry("a block stopped in its middle", now);
        case Framing::purge:
            m_framing = Framing::hunt;
            return send_nak(now);
        case Framing::hunt:
            if (m_phase == Phase::first_block || (m_phase == Phase::header && !m_had_file))
                return ask_to_start(now);
            if (said_its_end_once())
                return end_of_file(now);
            ++m_counters.timeouts;
            if (m_phase == Phase::header) {
                if (count_error("no block 0 came"))
                    send_ask(now, {});
                return;
            }
            return retry("no block came for " + seconds(timing.block_wait), now);
        }
    }

    Bytes output(Time) override { return Bytes(m_out).subspan(m_out_at); }

    void wrote(std::size_t count) override
    {
        count_written(count);
        if (m_out_at == m_out.size()) {
            m_out.clear();
            m_out_at = 0;
        }
    }

    bool skip_file(Time, std::string& reason) override
    {
        if (!m_ymodem) {
            reason = "XMODEM cannot skip its one file: only cancelling ends it";
            return false;
        }
        if (m_phase != Phase::data || m_discard) {
            reason = "no file is being received";
            return false;
        }
        end_file(FileResult::Kind::skipped, "skipped here");
        m_discard = true;
        return true;
    }

    Protocol protocol() const override { return m_protocol; }

private:
    enum class Phase {
        first_block,  // XMODEM: asking to start, block 1 not yet here
        header,       // YMODEM: block 0 is due
        data,         // blocks of a file
    };
    enum class Framing { hunt, frame, purge };

    void send(unsigned char byte) { m_out.push_back(byte); }

    // The start byte, again every few seconds: 'C' (or 'G'), and for an
    // XMODEM receiver a NAK after a few unanswered 'C's, for a sender that
    // knows only the checksum.
    void ask_to_start(Time now)
    {
        if (!m_ymodem && m_check == Check::crc16 && m_start_tries >= timing.crc_tries)
            m_check = Check::checksum;
        ++m_start_tries;
        send(m_ymodem ? (m_stream ? want_stream : want_crc) : (m_check == Check::crc16 ? want_crc : nak));
        m_timer = now + timing.start_interval;
    }

    // Asks for the next block 0 or block 1, after an ACK.
    void send_ask(Time now, std::optional<unsigned char> before)
    {
        if (before)
            send(*before);
        send(m_stream ? want_stream : want_crc);
        m_timer = now + timing.block_wait;
    }

    void send_nak(Time now)
    {
        send(nak);
        m_timer = now + timing.block_wait;
    }

    void far_side_gone(Time now) override
    {
        if (!finished() && said_its_end_once())
            end_of_file(now);
    }

    // An XMODEM sender's EOT, after whole blocks, that our NAK got no second
    // one for. A sender that took a late answer to a block sent twice for
    // the answer to its EOT has gone; one whose EOT was noise sends again.
    bool said_its_end_once() const
    {
        return !m_ymodem && !m_stream && m_phase == Phase::data && m_eots == 1 && m_framing == Framing::hunt;
    }

    void hunt_byte(unsigned char byte, Time now)
    {
        if (take_can(byte))
            return;
        if (byte == soh || byte == stx) {
            m_frame[0] = byte;
            m_have = 1;
            m_need = frame_size(byte, m_check);
            m_framing = Framing::frame;
            m_last_byte = now;
            m_timer = now + timing.byte_wait;
            return;
        }
        if (byte == eot)
            return on_eot(now);
        if (byte == 0x13) {
            ++m_counters.flow_stops;
            return;
        }
        if (byte == 0x11)
            return;
        // Before the first block a far shell may still be talking; after it,
        // a stray byte means a block went wrong.
        if (m_phase == Phase::first_block || (m_phase == Phase::header && !m_had_file))
            return;
        if (m_stream)
            return abort("a stray byte between blocks, and YMODEM-g has no retry");
        start_purge(now);
    }

    void start_purge(Time now)
    {
        m_framing = Framing::purge;
        m_purge_since = now;
        m_last_byte = now;
        m_cans = 0;
        m_timer = std::min(now + timing.purge_quiet, m_purge_since + timing.purge_most);
    }

    void purge_byte(unsigned char byte, Time now)
    {
        m_cans = byte == can ? m_cans + 1 : 0;
        if (m_cans >= cans_in_noise)
            return far_cancelled();
        m_last_byte = now;
        m_timer = std::min(now + timing.purge_quiet, m_purge_since + timing.purge_most);
    }

    void frame_done(Time now)
    {
        m_framing = Framing::hunt;
        m_timer = now + timing.block_wait;
        Bytes frame(m_frame.data(), m_need);
        std::optional<std::uint8_t> number = decode(frame, m_check);
        if (!number) {
            ++m_counters.crc_errors;
            if (m_stream)
                return abort("a bad block (its check did not match), and YMODEM-g has no retry");
            if (!count_error("bad blocks"))
                return;
            // The block was whole as far as its length goes: what follows is
            // either quiet or the rest of something misread.
            return start_purge(now);
        }
        Bytes data = frame.subspan(3, data_size(frame[0]));
        switch (m_phase) {
        case Phase::first_block:
            if (*number != 1)
                return abort("the first block was block " + std::to_string(*number) + ", not block 1");
            if (!offer({}))
                return;
            m_phase = Phase::data;
            m_expected = 1;
            return data_block(*number, data, now);
        case Phase::header:
            if (*number != 0)
                return abort("block " + std::to_string(*number) +
                             " came where block 0 was due: the sender is not sending YMODEM");
            return header_block(data, now);
        case Phase::data:
            return data_block(*number, data, now);
        }
    }

    void header_block(Bytes data, Time now)
    {
        auto decoded = ymodem::decode_header(data);
        if (std::holds_alternative<ymodem::EndOfBatch>(decoded)) {
            // A streaming sender does not wait for this answer, and may be
            // gone by the time it would come.
            if (!m_stream)
                send(ack);
            return finish(Outcome::Kind::complete, {});
        }
        if (std::holds_alternative<ymodem::NotAHeader>(decoded))
            return abort("block 0 holds no file name");
        FileInfo& file = std::get<FileInfo>(decoded);
        m_length = file.length;
        if (!offer(file))
            return;
        m_had_file = true;
        progress(now);
        m_phase = Phase::data;
        m_expected = 1;
        if (m_stream)
            send_ask(now, {});
        else
            send_ask(now, ack);
    }

    // The host's answer to a file: false when the batch ends here.
    bool offer(const FileInfo& file)
    {
        m_received = 0;
        m_tail_pads = 0;
        m_eots = 0;
        m_counters.file_bytes = 0;
        Acceptance answer = m_host.offer(file);
        switch (answer.kind) {
        case Acceptance::Kind::take:
            m_discard = false;
            m_file_open = true;
            return true;
        case Acceptance::Kind::skip:
            m_discard = true;
            m_file_open = false;
            return true;
        case Acceptance::Kind::stop:
            break;
        }
        send_cancel();
        finish(Outcome::Kind::complete, answer.reason.empty() ? "stopped here" : answer.reason);
        return false;
    }

    void data_block(std::uint8_t number, Bytes data, Time now)
    {
        if (number == m_expected) {
            m_eots = 0;
            m_errors = 0;
            m_counters.block_size = data.size();
            deliver(data, now);
            if (finished())
                return;
            ++m_expected;
            if (!m_stream)
                send(ack);
            return;
        }
        if (number == std::uint8_t(m_expected - 1)) {
            // The sender did not hear our answer: it is heard again, the data
            // not kept twice.
            if (m_stream)
                return;
            if (m_ymodem && m_expected == 1)
                send_ask(now, ack);
            else
                send(ack);
            return;
        }
        abort("block " + std::to_string(number) + " came where block " + std::to_string(m_expected) +
              " was due: blocks were lost");
    }

    void deliver(Bytes data, Time now)
    {
        std::uint64_t count = data.size();
        if (m_length)
            count = std::min<std::uint64_t>(count, *m_length - std::min(*m_length, m_received));
        if (count == 0)
            return;
        Bytes kept = data.first(std::size_t(count));
        if (!m_discard) {
            if (!m_host.keep(m_received, kept))
                return abort("the received data could not be kept");
            m_counters.file_bytes = m_received + count;
            m_counters.total_bytes += count;
        }
        if (!m_length) {
            auto last = std::find_if(kept.rbegin(), kept.rend(), [](unsigned char c) { return c != pad; });
            m_tail_pads = std::size_t(last - kept.rbegin());
        }
        m_received += count;
        m_last_progress = now;
    }

    void on_eot(Time now)
    {
        switch (m_phase) {
        case Phase::first_block:
            // An empty file, or a stray byte: an EOT counts only once it is
            // sent again after our NAK.
            if (++m_eots < 2)
                return send_nak(now);
            if (!offer({}))
                return;
            m_phase = Phase::data;
            m_eots = 2;
            return end_of_file(now);
        case Phase::header:
            // Our answer to the last EOT was lost.
            if (m_had_file)
                send_ask(now, ack);
            return;
        case Phase::data:
            break;
        }
        ++m_eots;
        if (!m_ymodem && !m_stream && m_eots < 2)
            return send_nak(now);
        if (m_length && m_received < *m_length && !m_stream && m_eots < early_eots)
            return send_nak(now);
        end_of_file(now);
    }

    void end_of_file(Time now)
    {
        send(ack);
        if (m_length && m_received < *m_length)
            end_file(FileResult::Kind::failed, "the sender ended the file after " + std::to_string(m_received) +
                                                   " of its " + std::to_string(*m_length) + " bytes");
        else
            end_file(FileResult::Kind::complete, {});
        m_last_progress = now;
        if (!m_ymodem)
            return finish(Outcome::Kind::complete, {});
        m_phase = Phase::header;
        m_length.reset();
        send_ask(now, {});
    }

    // A bad block or a timeout: ask again, unless that was one too many.
    void retry(const std::string& what, Time now)
    {
        if (m_stream)
            return abort(what + ", and YMODEM-g has no retry");
        if (count_error(what))
            send_nak(now);
    }

    bool count_error(const std::string& what)
    {
        if (++m_errors < m_bounds.errors_in_a_row)
            return true;
        abort(std::to_string(m_errors) + " errors in a row (" + what + ")");
        return false;
    }

    void end_file(FileResult::Kind kind, std::string reason) override
    {
        if (!m_file_open)
            return;
        m_file_open = false;
        FileResult result;
        result.kind = kind;
        result.bytes = m_received;
        result.possible_padding = m_length ? 0 : m_tail_pads;
        result.reason = std::move(reason);
        m_host.file_ended(result);
    }

    Protocol m_protocol;
    ReceiveHost& m_host;
    bool m_ymodem;
    bool m_stream;
    Check m_check;

    Phase m_phase = Phase::header;
    Framing m_framing = Framing::hunt;
    std::array<unsigned char, max_frame> m_frame{};
    std::size_t m_have = 0;
    std::size_t m_need = 0;

    bool m_had_file = false;
    bool m_file_open = false;
    bool m_discard = false;
    std::optional<std::uint64_t> m_length;
    std::uint64_t m_received = 0;
    std::size_t m_tail_pads = 0;
    std::uint8_t m_expected = 1;
    unsigned m_eots = 0;

    Time m_last_byte{};
    Time m_purge_since{};
    unsigned m_start_tries = 0;
};

} // namespace

std::unique_ptr<Engine> make_block_receiver(const ReceiverOptions& options, ReceiveHost& host)
{
    return std::make_unique<BlockReceiver>(options, host);
}

} // namespace daxi::protocol
