// Any bytes from the far side, fed to every engine in pieces with the clock
// moving between them: none may crash, write a file's data out of order or
// past the length it was given, read a file to send past its end, or go on
// for ever once the far side falls silent or hangs up.
#include "engine.hh"
#include "fuzz_check.hh"
#include "memory_hosts.hh"

#include <chrono>
#include <cstdint>
#include <memory>

using namespace daxi;
using namespace std::chrono_literals;

namespace {

constexpr protocol::Protocol protocols[] = {protocol::Protocol::xmodem, protocol::Protocol::ymodem,
                                            protocol::Protocol::ymodem_g, protocol::Protocol::zmodem};

void drain(protocol::Engine& engine, protocol::Time now)
{
    for (int i = 0; i < 64; ++i) {
        protocol::Bytes out = engine.output(now);
        if (out.empty())
            return;
        engine.wrote(out.size());
    }
}

// Feeds the rest of the input in pieces whose sizes and the time between
// them come from the input too, then lets the clock run out, or hangs up.
void run(protocol::Engine& engine, const std::uint8_t* data, std::size_t size, bool hang_up)
{
    protocol::Time now{};
    engine.start(now);
    std::size_t at = 0;
    while (at < size && !engine.finished()) {
        std::size_t piece = 1 + data[at] % 64;
        std::chrono::milliseconds step(data[at] % 8 == 0 ? 3000 : data[at] % 5);
        ++at;
        piece = std::min(piece, size - at);
        drain(engine, now);
        std::size_t taken = engine.feed({data + at, piece}, now);
        FUZZ_CHECK(taken <= piece, "an engine takes no more than it is given");
        FUZZ_CHECK(taken == piece || engine.finished(), "a running engine takes all it is given");
        at += piece;
        now += step;
        engine.tick(now);
    }
    if (hang_up) {
        // The driver ends the run here, finished or not.
        engine.far_side_gone(now);
        drain(engine, now);
        return;
    }
    // Silence from the far side: every engine gives up within its bound.
    protocol::Time silent = now;
    for (int i = 0; i < 100000 && !engine.finished(); ++i) {
        drain(engine, now);
        // Writing its last bytes may be what ends it.
        if (engine.finished())
            break;
        auto deadline = engine.deadline();
        FUZZ_CHECK(deadline.has_value(), "a running engine waits for something");
        now = std::max(now + 1ms, *deadline);
        FUZZ_CHECK(now - silent < 10min, "an engine gives up when the far side is silent");
        engine.tick(now);
    }
    FUZZ_CHECK(engine.finished(), "an engine ends");
    drain(engine, now);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the engine and its options.
    unsigned choice = data[0];
    protocol::Protocol chosen = protocols[choice % 4];
    bool sending = choice & 4;
    ++data;
    --size;

    if (sending) {
        protocol::SenderOptions options;
        options.protocol = chosen;
        options.block_size = (choice & 8) ? 128 : 1024;
        options.escape_controls = choice & 16;
        options.ask_resume = choice & 32;
        test::MemoryFile first, second;
        first.info.name = "a.bin";
        first.data = test::every_byte(3000);
        second.info.name = "empty.bin";
        test::MemorySendHost host({first, second});
        auto engine = protocol::make_sender(options, host);
        run(*engine, data, size, choice & 128);
        FUZZ_CHECK(host.furthest_read() <= 3000, "a sender reads nothing past the end of its file");
    } else {
        protocol::ReceiverOptions options;
        options.protocol = chosen;
        options.crc = !(choice & 8);
        options.escape_controls = choice & 16;
        options.buffer_size = (choice & 32) ? 2048 : 0;
        test::MemoryReceiveHost host;
        if (choice & 64)
            host.answer = [](const protocol::FileInfo&) {
                protocol::Acceptance resume;
                resume.offset = 100;
                resume.verify_crc = 0x12345678;
                return resume;
            };
        auto engine = protocol::make_receiver(options, host);
        run(*engine, data, size, choice & 128);
        FUZZ_CHECK(!host.out_of_order(), "data is handed over in order");
        for (const auto& file : host.files()) {
            if (file.info.length && chosen != protocol::Protocol::xmodem)
                FUZZ_CHECK(file.data.size() <= *file.info.length, "nothing past the length given is written");
            FUZZ_CHECK(file.info.name.size() <= 4096, "a name is bounded");
        }
    }
    return 0;
}
