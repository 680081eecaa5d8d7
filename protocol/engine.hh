// A transfer protocol as a state machine: bytes from the line go in, bytes for
// the line come out, and file data is asked for or handed over through a host.
// It does no I/O of its own and reads no clock: the caller gives the time, so
// every timeout can be tried without waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace daxi::protocol {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Bytes = std::span<const unsigned char>;
using MutableBytes = std::span<unsigned char>;

enum class Protocol { xmodem, ymodem, ymodem_g, zmodem };

// What a sender says of a file. A receiver is told it as it came off the
// line: the name is the sender's bytes, unchecked.
struct FileInfo {
    std::string name;
    std::optional<std::uint64_t> length;
    std::optional<std::int64_t> modified;  // seconds since the epoch, UTC
    std::optional<std::uint32_t> mode;     // permission bits as the sender gave them
    std::optional<std::uint64_t> files_left;
    std::optional<std::uint64_t> bytes_left;
    // ZMODEM's ZFILE options: what the sender asks for. Only the receiver's
    // host decides what is done with an existing file.
    unsigned char conversion = 0;
    unsigned char management = 0;
    unsigned char transport = 0;
    unsigned char extended = 0;
};

// How a file ended, as the host is told.
struct FileResult {
    enum class Kind { complete, skipped, failed };
    Kind kind = Kind::complete;
    std::uint64_t bytes = 0;  // file bytes written (receiver) or acknowledged (sender)
    // XMODEM carries no length: the last block's trailing 0x1A bytes may be
    // padding. They are written, and counted here so the caller can say so.
    std::uint64_t possible_padding = 0;
    std::string reason;       // for skipped and failed: what happened, a short phrase
};

// A receiver's answer to a file offered.
struct Acceptance {
    enum class Kind {
        take,  // receive it, from offset on
        skip,  // not this file; the batch goes on
        stop,  // end the batch here
    };
    Kind kind = Kind::take;
    // Bytes already held: the transfer resumes after them.
    std::uint64_t offset = 0;
    // A verified resume: only when the sender's CRC-32 of its first offset
    // bytes is this one. Otherwise resume_refused() is asked.
    std::optional<std::uint32_t> verify_crc;
    std::string reason;  // for skip and stop
};

class ReceiveHost {
public:
    virtual ~ReceiveHost() = default;
    // A file is offered. Nothing of it is created before this answers take.
    virtual Acceptance offer(const FileInfo& file) = 0;
    // A verified resume did not match (or the sender could not tell): answer
    // again, with offset 0 (the whole file, under a fresh name) or skip.
    virtual Acceptance resume_refused(const FileInfo& file) = 0;
    // Data of the current file from offset on, already checked by its CRC.
    // False when it cannot be kept (a full disk): the file ends as failed.
    virtual bool keep(std::uint64_t offset, Bytes data) = 0;
    virtual void file_ended(const FileResult& result) = 0;
};

class SendHost {
public:
    virtual ~SendHost() = default;
    // The next file to send, or nothing when the batch is done.
    virtual std::optional<FileInfo> next_file() = 0;
    // Up to into.size() bytes of the current file from offset: the count, 0
    // at its end, -1 when it cannot be read (the file ends as failed).
    virtual std::ptrdiff_t fetch(std::uint64_t offset, MutableBytes into) = 0;
    virtual void file_ended(const FileResult& result) = 0;
};

struct Outcome {
    enum class Kind {
        running,
        complete,          // every file ended as its host was told (some may be skipped or failed)
        cancelled_here,    // cancel() was called
        cancelled_by_far,  // the far side's CAN run, ZABORT or ZFERR
        failed,            // too many errors, no progress within the bound, a protocol breach
    };
    Kind kind = Kind::running;
    std::string reason;  // for failed and cancelled_by_far: what happened, a short phrase
};

// What the caller shows and logs.
struct Counters {
    std::uint64_t file_bytes = 0;      // of the current file: acknowledged (sender) or written (receiver)
    std::uint64_t total_bytes = 0;     // of the whole run, files before this one included
    std::uint64_t line_bytes_in = 0;
    std::uint64_t line_bytes_out = 0;
    unsigned crc_errors = 0;
    unsigned repositions = 0;          // ZRPOS asked or answered
    unsigned naks = 0;
    unsigned timeouts = 0;
    unsigned flow_stops = 0;           // XOFF seen on the line
    std::size_t block_size = 0;        // the last block or subpacket's data bytes
    std::optional<std::uint32_t> far_serial;
    unsigned retries() const { return crc_errors + repositions + naks + timeouts; }
};

// Bounds every engine holds; the defaults are what the programs use.
struct Bounds {
    // No progress (bytes written, or acknowledged for a sender) for this long
    // ends the transfer. Traffic that moves nothing on does not count.
    std::chrono::milliseconds idle{60'000};
    // Errors in a row (bad blocks, timeouts, repositions) before giving up.
    unsigned errors_in_a_row = 10;
};

struct SenderOptions {
    Protocol protocol = Protocol::zmodem;
    std::size_t block_size = 1024;   // X/YMODEM: 128 or 1024 (-k)
    bool escape_controls = false;    // ZMODEM: escape every control character (-e)
    bool ask_resume = false;         // ZMODEM: ask the receiver to resume (-r, -rr)
    Bounds bounds;
};

struct ReceiverOptions {
    Protocol protocol = Protocol::zmodem;
    bool crc = true;                 // XMODEM: start with 'C' (CRC-16), falling back to NAK
    bool escape_controls = false;    // ZMODEM: ask the sender to escape controls
    std::uint16_t buffer_size = 0;   // ZMODEM ZRINIT: 0 = full streaming
    Bounds bounds;
};

class Engine {
public:
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Makes the first bytes to send: a receiver's 'C', NAK, G or ZRINIT, a
    // sender's ZRQINIT.
    virtual void start(Time now) = 0;

    // Bytes from the line. Returns how many were taken: all while it runs.
    // Once it has finished, what follows its last frame is not taken, so the
    // caller can show it or pass it on.
    virtual std::size_t feed(Bytes bytes, Time now) = 0;

    // Call at deadline() or later: timeouts, retries, the idle bound.
    virtual void tick(Time now) = 0;
    // The line has hung up: nothing more will come from the far side, and
    // nothing will reach it. An engine that has all it needs may end well.
    virtual void far_side_gone(Time) {}
    virtual std::optional<Time> deadline() const = 0;

    // What to write to the line now, made as it is asked for (a streaming
    // sender reads file data on demand). Empty: nothing to write now.
    virtual Bytes output(Time now) = 0;
    // The line took count bytes of what output() gave.
    virtual void wrote(std::size_t count) = 0;

    // The user's keys. cancel() sends the CAN run and finishes. skip_file()
    // ends the current file and goes on with the batch; false (and nothing
    // done) when the far side cannot be told, with why in reason.
    virtual void cancel(Time now) = 0;
    virtual bool skip_file(Time now, std::string& reason) = 0;

    // Finished: outcome() is not running. Write what output() still gives,
    // then stop.
    virtual bool finished() const = 0;
    virtual const Outcome& outcome() const = 0;
    virtual const Counters& counters() const = 0;
    // The protocol in use: a ZMODEM sender may go on as YMODEM for a
    // receiver that answers only as one.
    virtual Protocol protocol() const = 0;

protected:
    Engine() = default;
};

std::unique_ptr<Engine> make_sender(const SenderOptions& options, SendHost& host);
std::unique_ptr<Engine> make_receiver(const ReceiverOptions& options, ReceiveHost& host);

} // namespace daxi::protocol
