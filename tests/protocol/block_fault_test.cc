// The block engines when the line or the far side goes wrong: a captured
// exchange fed in every split, damaged and lost bytes, lost answers,
// timeouts, cancels, refusals, and a noisy line that must never bring a
// wrong file reported whole.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <functional>

#include "block_engines.hh"
#include "block_frame.hh"
#include "engine_wire.hh"
#include "memory_hosts.hh"

namespace {

using namespace daxi;
using namespace std::chrono_literals;
using protocol::Acceptance;
using protocol::FileResult;
using protocol::Outcome;
using protocol::Protocol;

protocol::Bytes as_bytes(const std::string& text)
{
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

test::MemoryFile memory_file(std::string name, std::string data)
{
    test::MemoryFile made;
    made.info.name = std::move(name);
    made.data = std::move(data);
    return made;
}

protocol::SenderOptions sender_options(Protocol protocol, std::size_t block = 1024)
{
    protocol::SenderOptions options;
    options.protocol = protocol;
    options.block_size = block;
    return options;
}

protocol::ReceiverOptions receiver_options(Protocol protocol)
{
    protocol::ReceiverOptions options;
    options.protocol = protocol;
    return options;
}

struct Pair {
    test::MemorySendHost send_host;
    test::MemoryReceiveHost receive_host;
    std::unique_ptr<protocol::Engine> sender;
    std::unique_ptr<protocol::Engine> receiver;
    test::EngineWire wire;
    Pair(Protocol send, Protocol receive, std::size_t block, std::vector<test::MemoryFile> files, unsigned seed = 1)
        : send_host(std::move(files)), sender(protocol::make_block_sender(sender_options(send, block), send_host)),
          receiver(protocol::make_block_receiver(receiver_options(receive), receive_host)),
          wire(*sender, *receiver, seed)
    {
    }
};

// What the receiver got of file index, up to the length sent (XMODEM pads).
std::string got_data(const Pair& pair, std::size_t index, std::size_t length)
{
    if (pair.receive_host.files().size() <= index)
        return "(no file)";
    return pair.receive_host.files()[index].data.substr(0, length);
}

bool got_whole(const Pair& pair, std::size_t index)
{
    return pair.receive_host.files().size() > index && pair.receive_host.files()[index].result &&
           pair.receive_host.files()[index].result->kind == FileResult::Kind::complete;
}

// ---- A captured exchange, fed to a fresh receiver in every split.

std::string feed_all(protocol::Engine& engine, const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    std::string out;
    protocol::Time now{};
    engine.start(now);
    std::size_t at = 0;
    auto drain = [&] {
        for (auto b = engine.output(now); !b.empty(); b = engine.output(now)) {
            out.append(reinterpret_cast<const char*>(b.data()), b.size());
            engine.wrote(b.size());
        }
    };
    drain();
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        std::size_t end = i < cuts.size() ? cuts[i] : bytes.size();
        if (end > at)
            at += engine.feed(as_bytes(bytes).subspan(at, end - at), now);
        drain();
    }
    return out;
}

TEST(BlockCapture, ReceiverFedWholeSplitAtEveryByteAndByteByByte)
{
    for (Protocol protocol : {Protocol::xmodem, Protocol::ymodem, Protocol::ymodem_g}) {
        SCOPED_TRACE(int(protocol));
        std::string data = test::every_byte(2100, 5);
        Pair pair(protocol, protocol, 1024, {memory_file("captured", data)});
        ASSERT_TRUE(pair.wire.run().both_finished);
        const std::string capture = pair.wire.sent_to_receiver();
        const std::string answers = pair.wire.sent_to_sender();

        auto check = [&](const std::vector<std::size_t>& cuts) {
            test::MemoryReceiveHost host;
            auto receiver = protocol::make_block_receiver(receiver_options(protocol), host);
            std::string out = feed_all(*receiver, capture, cuts);
            ASSERT_TRUE(receiver->finished());
            EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
            ASSERT_EQ(host.files().size(), 1u);
            EXPECT_EQ(host.files()[0].data.substr(0, data.size()), data);
            EXPECT_EQ(out, answers);
        };
        check({});
        for (std::size_t cut = 1; cut < capture.size(); ++cut)
            check({cut});
        std::vector<std::size_t> every;
        for (std::size_t cut = 1; cut < capture.size(); ++cut)
            every.push_back(cut);
        check(every);
    }
}

// What follows the last frame (a far shell's prompt) is not taken: the
// caller shows it.
TEST(BlockCapture, BytesAfterTheEndAreLeftForTheCaller)
{
    for (Protocol protocol : {Protocol::xmodem, Protocol::ymodem, Protocol::ymodem_g}) {
        SCOPED_TRACE(int(protocol));
        Pair pair(protocol, protocol, 1024, {memory_file("f", test::every_byte(3000))});
        ASSERT_TRUE(pair.wire.run().both_finished);
        const std::string prompt = "\r\n$ ";
        std::string capture = pair.wire.sent_to_receiver();
        test::MemoryReceiveHost host;
        auto receiver = protocol::make_block_receiver(receiver_options(protocol), host);
        receiver->start({});
        std::size_t taken = receiver->feed(as_bytes(capture + prompt), {});
        EXPECT_TRUE(receiver->finished());
        EXPECT_EQ(taken, capture.size());
    }
}

// ---- Damage on the line, one case a row.

struct Damage {
    const char* name;
    // Which piece (a frame, or a run of answers) of which direction, and
    // what happens to it.
    bool to_receiver;
    std::function<bool(unsigned, const std::string&)> pick;
    std::function<void(std::string&)> change;
    // The retries the engines count for it: the receiver's CRC errors and
    // timeouts, the sender's NAKs and timeouts (at least these many).
    unsigned crc_errors = 0, receiver_timeouts = 0, naks = 0, sender_timeouts = 0;
};

void flip_at(std::string& s, std::size_t at)
{
    if (at < s.size())
        s[at] = char(s[at] ^ 0x20);
}

auto nth(unsigned n)
{
    return [n](unsigned index, const std::string&) { return index == n; };
}

auto first_eot = [](unsigned, const std::string& piece) { return piece == "\x04"; };
auto end_of_batch = [](unsigned, const std::string& piece) {
    return piece.size() == 133 && piece[0] == '\x01' && piece[1] == 0 && piece[3] == 0;
};

const Damage damages[] = {
    {"bad_crc", true, nth(3), [](std::string& s) { flip_at(s, s.size() - 1); }, 1, 0, 1},
    {"flipped_data_byte", true, nth(3), [](std::string& s) { flip_at(s, 100); }, 1, 0, 1},
    {"flipped_block_number", true, nth(3), [](std::string& s) { flip_at(s, 1); }},
    {"flipped_start_byte", true, nth(3), [](std::string& s) { flip_at(s, 0); }},
    {"dropped_byte", true, nth(3), [](std::string& s) { s.erase(50, 1); }, 0, 1, 1},
    {"dropped_start_byte", true, nth(3), [](std::string& s) { s.erase(0, 1); }},
    {"doubled_byte", true, nth(3), [](std::string& s) { s.insert(60, 1, s[60]); }},
    {"lost_block", true, nth(3), [](std::string& s) { s.clear(); }, 0, 1, 0, 1},
    {"lost_eot", true, first_eot, [](std::string& s) { s.clear(); }},
    {"lost_end_of_batch", true, end_of_batch, [](std::string& s) { s.clear(); }},
    {"lost_ack", false, nth(3), [](std::string& s) { s.clear(); }},
    {"flipped_ack", false, nth(3), [](std::string& s) { flip_at(s, 0); }},
    {"doubled_ack", false, nth(3), [](std::string& s) { s += s; }},
    {"garbage_before_a_block", true, nth(3), [](std::string& s) { s.insert(0, "\r\nnoise \x7f\xff"); }},
    {"single_can_before_a_block", true, nth(3), [](std::string& s) { s.insert(0, 1, '\x18'); }},
    {"a_shell_banner_before_the_first_frame", true, nth(1),
     [](std::string& s) { s.insert(0, "\r\nwelcome to the far side\r\n$ rb\r\n"); }},
    {"a_shell_banner_before_the_first_answer", false, nth(1),
     [](std::string& s) { s.insert(0, "\r\nwelcome to the far side\r\n$ sb file\r\n"); }},
};

struct DamageCase {
    Protocol protocol;
    std::size_t block;
    const Damage* damage;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.damage->name; }

std::vector<DamageCase> damage_cases()
{
    std::vector<DamageCase> cases;
    for (const Damage& damage : damages)
        for (auto [protocol, block] : {std::pair{Protocol::xmodem, 128u}, std::pair{Protocol::xmodem, 1024u},
                                       std::pair{Protocol::ymodem, 1024u}})
            cases.push_back({protocol, block, &damage});
    return cases;
}

class BlockDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(BlockDamage, TheFileArrivesWholeAfterARetry)
{
    const DamageCase& c = GetParam();
    std::string data = test::every_byte(c.block * 5 + 77, 9);
    Pair pair(c.protocol, c.protocol, c.block, {memory_file("damaged", data)});
    unsigned pieces = 0;
    test::Channel& channel = c.damage->to_receiver ? pair.wire.to_receiver : pair.wire.to_sender;
    bool done = false;
    channel.tamper = [&](std::string& s) {
        if (!done && c.damage->pick(++pieces, s)) {
            c.damage->change(s);
            done = true;
        }
    };
    auto result = pair.wire.run();
    ASSERT_TRUE(result.both_finished);
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete) << pair.receiver->outcome().reason;
    EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::complete) << pair.sender->outcome().reason;
    ASSERT_TRUE(got_whole(pair, 0));
    EXPECT_EQ(got_data(pair, 0, data.size()), data);
    EXPECT_FALSE(pair.receive_host.out_of_order());
    EXPECT_LT(result.elapsed, 60s);
    const protocol::Counters& received = pair.receiver->counters();
    const protocol::Counters& sent = pair.sender->counters();
    EXPECT_GE(received.crc_errors, c.damage->crc_errors);
    EXPECT_GE(received.timeouts, c.damage->receiver_timeouts);
    EXPECT_GE(sent.naks, c.damage->naks);
    EXPECT_GE(sent.timeouts, c.damage->sender_timeouts);
    EXPECT_EQ(received.total_bytes, pair.receive_host.files()[0].data.size());
    EXPECT_EQ(sent.total_bytes, data.size());
}

INSTANTIATE_TEST_SUITE_P(Each, BlockDamage, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             return std::string(info.param.damage->name) + "_" +
                                    (info.param.protocol == Protocol::xmodem ? "xmodem" : "ymodem") +
                                    std::to_string(info.param.block);
                         });

// ---- Contents that look like control bytes.

TEST(BlockContents, CansAndEotsInTheDataAreData)
{
    for (Protocol protocol : {Protocol::xmodem, Protocol::ymodem, Protocol::ymodem_g}) {
        std::string data = std::string(3000, '\x18') + std::string(500, '\x04') + std::string(200, '\x01');
        Pair pair(protocol, protocol, 1024, {memory_file("cans", data)});
        ASSERT_TRUE(pair.wire.run().both_finished);
        EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete) << pair.receiver->outcome().reason;
        EXPECT_EQ(got_data(pair, 0, data.size()), data);
    }
}

TEST(BlockContents, ANameWithEveryByteValueArrivesAsItCame)
{
    std::string name;
    for (int c = 1; c < 256; ++c)
        name.push_back(char(c));
    for (Protocol protocol : {Protocol::ymodem, Protocol::ymodem_g}) {
        Pair pair(protocol, protocol, 128, {memory_file(name, "x")});
        ASSERT_TRUE(pair.wire.run().both_finished);
        ASSERT_EQ(pair.receive_host.files().size(), 1u);
        EXPECT_EQ(pair.receive_host.files()[0].info.name, name);
        EXPECT_TRUE(got_whole(pair, 0));
    }
}

TEST(BlockContents, ANameTooLongForBlockZeroFailsThatFileOnly)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024,
              {memory_file(std::string(1100, 'n'), "lost"), memory_file("kept", "kept")});
    ASSERT_TRUE(pair.wire.run().both_finished);
    ASSERT_EQ(pair.send_host.results().size(), 2u);
    EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::failed);
    EXPECT_NE(pair.send_host.results()[0].reason.find("name"), std::string::npos);
    ASSERT_EQ(pair.receive_host.files().size(), 1u);
    EXPECT_EQ(pair.receive_host.files()[0].info.name, "kept");
}

// ---- Cancels, each way, and refusals.

TEST(BlockCancel, EitherSideCancelsAndTheOtherSaysSo)
{
    for (Protocol protocol : {Protocol::xmodem, Protocol::ymodem, Protocol::ymodem_g})
        for (bool sender_cancels : {true, false}) {
            SCOPED_TRACE(std::to_string(int(protocol)) + (sender_cancels ? " sender" : " receiver"));
            // Streaming, the wire takes up to 1 MiB at a time.
            Pair pair(protocol, protocol, 1024, {memory_file("big", test::every_byte(3'000'000))});
            protocol::Engine& canceller = sender_cancels ? *pair.sender : *pair.receiver;
            unsigned pieces = 0;
            pair.wire.to_receiver.tamper = [&](std::string&) {
                if (++pieces == 3)
                    canceller.cancel(pair.wire.now());
            };
            ASSERT_TRUE(pair.wire.run().both_finished);
            EXPECT_EQ(canceller.outcome().kind, Outcome::Kind::cancelled_here);
            protocol::Engine& other = sender_cancels ? *pair.receiver : *pair.sender;
            EXPECT_EQ(other.outcome().kind, Outcome::Kind::cancelled_by_far) << other.outcome().reason;
            EXPECT_FALSE(got_whole(pair, 0));
        }
}

TEST(BlockRefusal, ASkippedFileIsNotWrittenAndTheBatchGoesOn)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024,
              {memory_file("no", test::every_byte(5000)), memory_file("yes", "wanted")});
    pair.receive_host.answer = [](const protocol::FileInfo& file) {
        Acceptance a;
        if (file.name == "no")
            a.kind = Acceptance::Kind::skip;
        return a;
    };
    ASSERT_TRUE(pair.wire.run().both_finished);
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete);
    ASSERT_EQ(pair.receive_host.files().size(), 1u);
    EXPECT_EQ(pair.receive_host.files()[0].info.name, "yes");
    EXPECT_EQ(pair.receive_host.files()[0].data, "wanted");
    EXPECT_EQ(pair.receiver->counters().total_bytes, 6u);
}

TEST(BlockRefusal, StopEndsTheBatchAndTheSenderHearsIt)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024, {memory_file("a", "a"), memory_file("b", "b")});
    pair.receive_host.answer = [](const protocol::FileInfo&) {
        Acceptance a;
        a.kind = Acceptance::Kind::stop;
        a.reason = "enough";
        return a;
    };
    ASSERT_TRUE(pair.wire.run().both_finished);
    EXPECT_TRUE(pair.receive_host.files().empty());
    EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::cancelled_by_far);
}

TEST(BlockRefusal, AFullDiskFailsTheFileAndCancels)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024, {memory_file("big", test::every_byte(9000))});
    pair.receive_host.room = 4096;
    ASSERT_TRUE(pair.wire.run().both_finished);
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::failed);
    EXPECT_NE(pair.receiver->outcome().reason.find("kept"), std::string::npos);
    EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::cancelled_by_far);
    ASSERT_TRUE(pair.receive_host.files()[0].result);
    EXPECT_EQ(pair.receive_host.files()[0].result->kind, FileResult::Kind::failed);
}

TEST(BlockRefusal, AnUnreadableFileFailsAndCancels)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024, {memory_file("bad", test::every_byte(9000))});
    pair.send_host.fail_reads(0, 3000);
    ASSERT_TRUE(pair.wire.run().both_finished);
    EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::failed);
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::cancelled_by_far);
    EXPECT_FALSE(got_whole(pair, 0));
    ASSERT_EQ(pair.send_host.results().size(), 1u);
    EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::failed);
}

TEST(BlockSkip, AReceiverSkipsTheFileItIsGettingAndKeepsTheNext)
{
    Pair pair(Protocol::ymodem, Protocol::ymodem, 1024,
              {memory_file("skipped", test::every_byte(50'000)), memory_file("next", "next")});
    unsigned pieces = 0;
    bool skipped = false;
    pair.wire.to_receiver.tamper = [&](std::string&) {
        if (++pieces == 5) {
            std::string reason;
            skipped = pair.receiver->skip_file(pair.wire.now(), reason);
        }
    };
    ASSERT_TRUE(pair.wire.run().both_finished);
    EXPECT_TRUE(skipped);
    ASSERT_EQ(pair.receive_host.files().size(), 2u);
    ASSERT_TRUE(pair.receive_host.files()[0].result);
    EXPECT_EQ(pair.receive_host.files()[0].result->kind, FileResult::Kind::skipped);
    EXPECT_LT(pair.receive_host.files()[0].data.size(), 50'000u);
    EXPECT_EQ(pair.receive_host.files()[1].data, "next");
    std::string reason;
    EXPECT_FALSE(pair.sender->skip_file(pair.wire.now(), reason));
}

// ---- A noisy line: the exact file or a clear failure.

TEST(BlockNoise, NeverAWrongFileReportedWhole)
{
    unsigned whole = 0, failed = 0;
    for (Protocol protocol : {Protocol::xmodem, Protocol::ymodem, Protocol::ymodem_g})
        for (unsigned seed = 1; seed <= 30; ++seed) {
            SCOPED_TRACE(std::to_string(int(protocol)) + " seed " + std::to_string(seed));
            std::string data = test::every_byte(20'000, seed);
            Pair pair(protocol, protocol, seed % 2 ? 1024 : 128, {memory_file("noisy", data)}, seed);
            for (test::Channel* channel : {&pair.wire.to_receiver, &pair.wire.to_sender}) {
                channel->flip_rate = 2e-4;
                channel->drop_rate = 1e-4;
                channel->double_rate = 5e-5;
            }
            auto result = pair.wire.run(30min);
            ASSERT_TRUE(result.both_finished);
            if (got_whole(pair, 0)) {
                ++whole;
                EXPECT_EQ(got_data(pair, 0, data.size()), data);
                EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete);
            } else {
                ++failed;
                EXPECT_NE(pair.receiver->outcome().kind, Outcome::Kind::complete);
                EXPECT_FALSE(pair.receiver->outcome().reason.empty());
            }
            if (pair.sender->outcome().kind == Outcome::Kind::complete && protocol != Protocol::xmodem) {
                EXPECT_TRUE(got_whole(pair, 0)) << pair.receiver->outcome().reason;
            }
        }
    std::printf("noise: %u whole, %u failed\n", whole, failed);
    // The line is bad enough that each way of ending happens.
    EXPECT_GT(whole, 0u);
    EXPECT_GT(failed, 0u);
}

} // namespace
