// The XMODEM, YMODEM and YMODEM-g sender. One frame (or, when streaming, a
// run of frames) is out at a time; the receiver's answers count only once
// all of it has been handed to the line, as an answer that comes sooner was
// sent before the receiver could have seen it.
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

// A streaming sender hands out about this much at a time.
constexpr std::size_t stream_chunk = 64 * 1024;
// Below this many bytes the tail of a file goes in 128-byte blocks.
constexpr std::size_t small_tail = 3 * small_block;

class BlockSender final : public Session {
public:
    BlockSender(const SenderOptions& options, SendHost& host)
        : Session(options.bounds, "receiver"), m_host(host), m_ymodem(options.protocol != Protocol::xmodem),
          m_large(options.block_size >= large_block)
    {
    }

    void start(Time now) override
    {
        m_last_progress = now;
        if (!m_ymodem) {
            m_file = m_host.next_file();
            if (!m_file)
                return finish(Outcome::Kind::complete, {});
            m_file_open = true;
        }
        m_state = State::await_start;
    }

    std::size_t feed(Bytes bytes, Time now) override
    {
        std::size_t at = 0;
        while (at < bytes.size() && !finished())
            answer(bytes[at++], now);
        m_counters.line_bytes_in += at;
        return at;
    }

    void tick(Time now) override
    {
        if (!timer_due(now))
            return;
        switch (m_state) {
        case State::await_header_answer:
        case State::await_block_answer:
        case State::await_eot_answer:
            ++m_counters.timeouts;
            if (!count_error())
                return;
            return resend();
        case State::await_go:
            return send_data_block();
        case State::await_next_file:
            return begin_file();
        case State::await_end_answer:
            ++m_counters.timeouts;
            return end_of_batch_again();
        default:
            return;
        }
    }

    Bytes output(Time now) override
    {
        m_output_time = now;
        if (m_state == State::streaming && m_out_at == m_out.size() && !finished())
            fill_stream();
        return Bytes(m_out).subspan(m_out_at);
    }

    void wrote(std::size_t count) override
    {
        count_written(count);
        if (m_out_at < m_out.size() || m_out.empty())
            return;
        // All of it is on its way: from now on its answer counts.
        if (m_state == State::streaming || m_state == State::await_eot_answer) {
            m_offset += m_chunk_data;
            m_counters.file_bytes = m_offset;
            m_counters.total_bytes += m_chunk_data;
            if (m_chunk_data > 0)
                m_last_progress = m_output_time;
            m_chunk_data = 0;
        }
        m_frame_ends.clear();
        if (m_wait)
            m_timer = m_output_time + *m_wait;
        m_wait.reset();
        m_out.clear();
        m_out_at = 0;
        m_written = true;
        // Streaming, the end of the batch is not answered.
        if (m_state == State::await_end_answer && m_streaming)
            finish(Outcome::Kind::complete, {});
    }

    bool skip_file(Time, std::string& reason) override
    {
        reason = m_ymodem ? "YMODEM cannot skip a file from the sending side: the receiver would keep it short"
                          : "XMODEM cannot skip its one file: only cancelling ends it";
        return false;
    }

    Protocol protocol() const override
    {
        if (!m_ymodem)
            return Protocol::xmodem;
        return m_streaming ? Protocol::ymodem_g : Protocol::ymodem;
    }

private:
    enum class State {
        idle,
        await_start,          // the receiver's first 'C', 'G' or NAK
        await_header_answer,  // block 0 is out
        await_go,             // block 0 taken: the 'C' or 'G' for block 1
        await_block_answer,   // a data block is out
        streaming,            // YMODEM-g: blocks go out with no answers
        await_eot_answer,
        await_next_file,      // a YMODEM file ended: the 'C' for the next block 0
        await_end_answer,     // the empty block 0 is out
    };

    void answer(unsigned char byte, Time now)
    {
        if (take_can(byte))
            return;
        if (byte == 0x13)
            ++m_counters.flow_stops;
        if (!m_written && m_state != State::await_start)
            return;  // stale: it answers something before what is out
        switch (m_state) {
        case State::await_start:
            if (byte == want_crc || byte == nak || (byte == want_stream && m_ymodem)) {
                m_check = byte == nak ? Check::checksum : Check::crc16;
                m_streaming = byte == want_stream;
                if (m_ymodem)
                    begin_file();
                else
                    send_data_block();
            }
            return;
        case State::await_header_answer:
            if (byte == ack) {
                progress(now);
                set_state(State::await_go);
                m_timer = now + timing.go_wait;
            } else if (byte == want_stream) {
                m_streaming = true;
                progress(now);
                send_data_block();
            } else if (byte == nak) {
                nak_resend();
            }
            return;
        case State::await_go:
            if (byte == want_crc || byte == nak || byte == want_stream) {
                m_streaming = byte == want_stream;
                send_data_block();
            }
            return;
        case State::await_block_answer:
            if (byte == ack) {
                m_offset += m_block_data;
                m_counters.file_bytes = m_offset;
                m_counters.total_bytes += m_block_data;
                progress(now);
                ++m_number;
                send_data_block();
            } else if (byte == nak) {
                nak_resend();
            }
            return;
        case State::streaming:
            if (byte == nak)
                abort("the receiver found a bad block, and YMODEM-g cannot send one again");
            return;
        case State::await_eot_answer:
            if (byte == ack) {
                progress(now);
                if (m_shrank)
                    end_file(FileResult::Kind::failed, "the file ended before its length: it shrank while it was sent");
                else
                    end_file(FileResult::Kind::complete, {});
                if (!m_ymodem)
                    return finish(Outcome::Kind::complete, {});
                set_state(State::await_next_file);
                m_timer = now + timing.batch_wait;
            } else if (byte == nak && m_streaming) {
                abort("the receiver found a bad block, and YMODEM-g cannot send one again");
            } else if (byte == nak) {
                nak_resend();
            }
            return;
        case State::await_next_file:
            if (byte == want_crc || byte == want_stream || byte == nak)
                begin_file();
            return;
        case State::await_end_answer:
            if (byte == ack) {
                finish(Outcome::Kind::complete, {});
            } else if (byte == nak || byte == want_crc || byte == want_stream) {
                ++m_counters.naks;
                end_of_batch_again();
            }
            return;
        case State::idle:
            return;
        }
    }

    void set_state(State state)
    {
        m_state = state;
        m_timer.reset();
    }

    // Makes the frame the next thing out, answered within wait.
    void queue(std::chrono::milliseconds wait)
    {
        m_out_at = 0;
        m_written = false;
        m_wait = wait;
        m_timer.reset();
    }

    void nak_resend()
    {
        ++m_counters.naks;
        if (count_error())
            resend();
    }

    // False when that was one error too many (and the transfer has ended).
    bool count_error()
    {
        if (++m_errors < m_bounds.errors_in_a_row)
            return true;
        abort("the receiver did not take " + std::string(m_state == State::await_eot_answer ? "the end of file"
                                                         : m_state == State::await_header_answer ? "block 0"
                                                                                                 : "a block") +
              " after " + std::to_string(m_errors) + " tries");
        return false;
    }

    // Every file is through: a receiver that never takes the end of the
    // batch does not make it fail.
    void end_of_batch_again()
    {
        if (++m_errors >= m_bounds.errors_in_a_row)
            return finish(Outcome::Kind::complete, {});
        resend();
    }

    void resend()
    {
        m_out = m_frame;
        queue(m_state == State::await_end_answer ? timing.batch_wait : timing.answer_wait);
    }

    void begin_file()
    {
        for (;;) {
            m_file = m_host.next_file();
            if (!m_file) {
                m_frame.clear();
                std::vector<unsigned char> empty = ymodem::end_of_batch();
                encode(m_frame, 0, empty, empty.size(), m_check, 0);
                set_state(State::await_end_answer);
                m_out = m_frame;
                queue(timing.batch_wait);
                return;
            }
            m_offset = 0;
            m_shrank = false;
            m_counters.file_bytes = 0;
            if (auto header = ymodem::encode_header(*m_file)) {
                m_frame.clear();
                encode(m_frame, 0, *header, header->size(), m_check, 0);
                set_state(State::await_header_answer);
                m_out = m_frame;
                queue(timing.answer_wait);
                m_number = 1;
                m_file_open = true;
                return;
            }
            m_file_open = true;
            end_file(FileResult::Kind::failed,
                     m_file->name.empty() ? "a file with no name cannot go by YMODEM"
                                          : "its name is too long for YMODEM's block 0");
        }
    }

    // How much of the file to read next: all of it up to its length, when
    // the sender said one.
    std::size_t room(std::uint64_t offset, std::size_t size) const
    {
        if (m_ymodem && m_file && m_file->length)
            return std::size_t(std::min<std::uint64_t>(size, *m_file->length - std::min(*m_file->length, offset)));
        return size;
    }

    // Reads the next block at offset into m_data: its data bytes and its
    // block size, 0 at the file's end, nothing when it cannot be read.
    std::optional<std::pair<std::size_t, std::size_t>> read_block(std::uint64_t offset)
    {
        std::size_t want = room(offset, m_large ? large_block : small_block);
        std::size_t got = 0;
        while (got < want) {
            std::ptrdiff_t n = m_host.fetch(offset + got, MutableBytes(m_data).subspan(got, want - got));
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            got += std::size_t(n);
        }
        if (m_ymodem && m_file && m_file->length && got < want)
            m_shrank = true;
        std::size_t size = m_large && got > small_tail ? large_block : small_block;
        return std::pair{std::min(got, size), size};
    }

    void send_data_block()
    {
        if (m_streaming) {
            set_state(State::streaming);
            m_out.clear();
            m_out_at = 0;
            m_written = true;
            return;
        }
        auto block = read_block(m_offset);
        if (!block)
            return abort("the file could not be read");
        m_frame.clear();
        if (block->first == 0) {
            m_frame.push_back(eot);
            set_state(State::await_eot_answer);
        } else {
            encode(m_frame, m_number, Bytes(m_data).first(block->first), block->second, m_check, pad);
            m_block_data = block->first;
            m_counters.block_size = block->second;
            set_state(State::await_block_answer);
        }
        m_out = m_frame;
        queue(timing.answer_wait);
    }

    // YMODEM-g: as many blocks as make up a chunk, and the EOT after the last.
    void fill_stream()
    {
        m_out.clear();
        m_out_at = 0;
        m_chunk_data = 0;
        std::uint64_t offset = m_offset;
        while (m_out.size() + max_frame <= stream_chunk) {
            auto block = read_block(offset);
            if (!block)
                return abort("the file could not be read");
            if (block->first == 0) {
                m_frame.assign(1, eot);
                m_out.push_back(eot);
                m_frame_ends.push_back(m_out.size());
                set_state(State::await_eot_answer);
                m_written = false;
                m_wait = timing.answer_wait;
                return;
            }
            encode(m_out, m_number++, Bytes(m_data).first(block->first), block->second, m_check, pad);
            m_frame_ends.push_back(m_out.size());
            m_counters.block_size = block->second;
            offset += block->first;
            m_chunk_data += block->first;
        }
        m_written = false;
    }

    void end_file(FileResult::Kind kind, std::string reason) override
    {
        if (!m_file_open || !m_file)
            return;
        FileResult result;
        result.kind = kind;
        result.bytes = m_offset;
        result.reason = std::move(reason);
        m_host.file_ended(result);
        m_file.reset();
        m_file_open = false;
    }

    // What is out keeps its current frame whole, so that the CANs are read as
    // a cancel and not as the rest of a block.
    void send_cancel() override
    {
        std::size_t keep = m_out.size();
        for (std::size_t end : m_frame_ends)
            if (end > m_out_at) {
                keep = end;
                break;
            }
        if (m_out_at == m_out.size())
            keep = m_out_at;
        m_out.resize(keep);
        m_frame_ends.clear();
        append_cancel(m_out);
    }

    SendHost& m_host;
    bool m_ymodem;
    bool m_large;
    State m_state = State::idle;

    Check m_check = Check::crc16;
    bool m_streaming = false;
    std::optional<FileInfo> m_file;
    bool m_file_open = false;
    bool m_shrank = false;
    std::uint64_t m_offset = 0;     // acknowledged (or, streaming, written) bytes of the file
    std::size_t m_block_data = 0;   // data bytes of the block out
    std::uint64_t m_chunk_data = 0; // data bytes of the stream chunk out
    std::uint8_t m_number = 1;
    std::array<unsigned char, large_block> m_data{};

    std::vector<unsigned char> m_frame;  // the frame out, to send again
    std::vector<std::size_t> m_frame_ends;
    bool m_written = true;
    std::optional<std::chrono::milliseconds> m_wait;
    Time m_output_time{};
};

} // namespace

std::unique_ptr<Engine> make_block_sender(const SenderOptions& options, SendHost& host)
{
    return std::make_unique<BlockSender>(options, host);
}

} // namespace daxi::protocol
