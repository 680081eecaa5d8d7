// Far sides that break the rules on purpose, scripted by the test: each
// ends within its bound, with a clear reason, and writes nothing it should
// not.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "block_engines.hh"
#include "block_frame.hh"
#include "engine_wire.hh"
#include "memory_hosts.hh"

namespace {

using namespace daxi;
using namespace std::chrono_literals;
using protocol::FileResult;
using protocol::Outcome;
using protocol::Protocol;
using protocol::Time;
namespace block = protocol::block;

std::string frame(std::uint8_t number, const std::string& data, std::size_t size, unsigned char filler = 0x1a)
{
    std::vector<unsigned char> out;
    block::encode(out, number, {reinterpret_cast<const unsigned char*>(data.data()), data.size()}, size,
                  block::Check::crc16, filler);
    return {out.begin(), out.end()};
}

std::string header(const std::string& fields) { return frame(0, fields, 128, 0); }
test::MemoryFile named_file(std::string name, std::string data)
{
    test::MemoryFile made;
    made.info.name = std::move(name);
    made.data = std::move(data);
    return made;
}

std::string named(const std::string& name, const std::string& fields) { return name + '\0' + fields; }

// A peer made of the test's own functions.
struct Peer : test::ScriptedPeer {
    std::function<std::string(const std::string&, Time)> on_heard;
    std::function<std::string(Time)> on_idle;
    std::function<std::optional<Time>(Time)> on_next;
    std::string heard(const std::string& bytes, Time now) override { return on_heard ? on_heard(bytes, now) : ""; }
    std::string idle(Time now) override { return on_idle ? on_idle(now) : ""; }
    std::optional<Time> next(Time now) const override { return on_next ? on_next(now) : std::nullopt; }
};

// Sends a line of noise every 3 s, whatever it hears.
void every_three_seconds(Peer& peer, Time& last, std::string noise)
{
    peer.on_idle = [&last, noise](Time now) {
        if (now - last < 3s)
            return std::string();
        last = now;
        return noise;
    };
    peer.on_next = [&last](Time) { return std::optional<Time>(last + 3s); };
}

protocol::ReceiverOptions receiver_options(Protocol protocol)
{
    protocol::ReceiverOptions options;
    options.protocol = protocol;
    return options;
}

protocol::SenderOptions sender_options(Protocol protocol)
{
    protocol::SenderOptions options;
    options.protocol = protocol;
    return options;
}

bool has_cancel(const std::string& written) { return written.find("\x18\x18\x18\x18\x18\x18\x18\x18") != std::string::npos; }

// ---- Hostile senders against our receiver.

TEST(HostileSender, GarbageEveryFewSecondsEndsWithinTheIdleBound)
{
    for (bool after_a_header : {false, true}) {
        SCOPED_TRACE(after_a_header);
        test::MemoryReceiveHost host;
        auto receiver = protocol::make_block_receiver(receiver_options(Protocol::ymodem), host);
        Peer peer;
        Time last{};
        bool sent_header = false;
        every_three_seconds(peer, last, "garbage \x01\x02\x7f\xfe\r\n");
        peer.on_heard = [&](const std::string&, Time) {
            if (!after_a_header || sent_header)
                return std::string();
            sent_header = true;
            return header(named("g.bin", "100000"));
        };
        auto result = test::run_scripted(*receiver, peer);
        ASSERT_TRUE(result.finished);
        EXPECT_LE(result.elapsed, 61s);
        EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::failed);
        EXPECT_FALSE(receiver->outcome().reason.empty());
        EXPECT_TRUE(has_cancel(result.written));
        for (const auto& file : host.files())
            EXPECT_TRUE(file.data.empty());
    }
}

TEST(HostileSender, TheSameBlockForeverEndsWithinTheIdleBound)
{
    test::MemoryReceiveHost host;
    auto receiver = protocol::make_block_receiver(receiver_options(Protocol::ymodem), host);
    Peer peer;
    const std::string block_one = frame(1, std::string(1024, 'r'), 1024);
    Time last{};
    peer.on_heard = [&](const std::string& bytes, Time now) {
        last = now;
        if (bytes.find('C') != std::string::npos && host.files().empty())
            return header(named("r.bin", "5000"));
        return std::string();
    };
    // The same block once a second, answered or not.
    peer.on_idle = [&](Time now) {
        if (host.files().empty() || now - last < 1s)
            return std::string();
        last = now;
        return block_one;
    };
    peer.on_next = [&](Time) { return std::optional<Time>(last + 1s); };
    auto result = test::run_scripted(*receiver, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_LE(result.elapsed, 61s);
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::failed);
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_EQ(host.files()[0].data, std::string(1024, 'r'));
}

struct BadHeader {
    const char* name;
    std::string first;          // what the sender sends when first asked
    std::string then;           // after the receiver's answer to that
    Outcome::Kind outcome;
    std::string reason_holds;   // in the receiver's reason, if it failed
    std::string kept;           // what was written of the file, if any
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const BadHeader& c) { return out << c.name; }

const BadHeader bad_headers[] = {
    // A name that fills the block is one the sender cut: it is the name.
    {"a_name_that_fills_a_128_block", header(std::string(128, 'A')), frame(1, "abc", 128) + "\x04" + header(""),
     Outcome::Kind::complete, "", "abc" + std::string(125, '\x1a')},
    {"a_name_that_fills_a_1024_block", frame(0, std::string(1024, 'A'), 1024, 0),
     frame(1, "abc", 128) + "\x04" + header(""), Outcome::Kind::complete, "", "abc" + std::string(125, '\x1a')},
    {"block_1_where_block_0_is_due", frame(1, "data", 128), "", Outcome::Kind::failed, "block 0", ""},
    {"a_length_shorter_than_the_data", header(named("s", "10 0 644")),
     frame(1, std::string(128, 's'), 128) + "\x04" + header(""), Outcome::Kind::complete, "", std::string(10, 's')},
    {"a_length_that_is_not_a_number", header(named("n", "ten")),
     frame(1, "abc", 128) + "\x04" + header(""), Outcome::Kind::complete, "", "abc" + std::string(125, '\x1a')},
    {"a_length_past_any_that_fits", header(named("h", "99999999999999999999999")),
     frame(1, "abc", 128) + "\x04" + header(""), Outcome::Kind::complete, "", "abc" + std::string(125, '\x1a')},
};

class HostileHeader : public testing::TestWithParam<BadHeader> {};

TEST_P(HostileHeader, EndsAsItShould)
{
    const BadHeader& c = GetParam();
    test::MemoryReceiveHost host;
    auto receiver = protocol::make_block_receiver(receiver_options(Protocol::ymodem), host);
    Peer peer;
    int step = 0;
    peer.on_heard = [&](const std::string& bytes, Time) {
        if (bytes.find('C') == std::string::npos && step < 2)
            return std::string();
        ++step;
        if (step == 1)
            return c.first;
        if (step == 2)
            return c.then;
        return std::string();
    };
    auto result = test::run_scripted(*receiver, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(receiver->outcome().kind, c.outcome) << receiver->outcome().reason;
    if (c.outcome == Outcome::Kind::failed) {
        EXPECT_NE(receiver->outcome().reason.find(c.reason_holds), std::string::npos) << receiver->outcome().reason;
        EXPECT_TRUE(has_cancel(result.written));
        EXPECT_TRUE(host.files().empty());
    } else {
        ASSERT_EQ(host.files().size(), 1u);
        EXPECT_EQ(host.files()[0].data, c.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, HostileHeader, testing::ValuesIn(bad_headers),
                         [](const testing::TestParamInfo<BadHeader>& info) { return std::string(info.param.name); });

TEST(HostileSender, ALengthLongerThanTheDataEndsTheFileAsFailed)
{
    test::MemoryReceiveHost host;
    auto receiver = protocol::make_block_receiver(receiver_options(Protocol::ymodem), host);
    Peer peer;
    int step = 0;
    peer.on_heard = [&](const std::string& bytes, Time) -> std::string {
        ++step;
        if (step == 1)
            return header(named("l", "1000"));
        if (step == 2)
            return frame(1, std::string(128, 'l'), 128);
        if (bytes.find('C') != std::string::npos && step > 3)
            return header("");
        return "\x04";
    };
    auto result = test::run_scripted(*receiver, peer);
    ASSERT_TRUE(result.finished);
    ASSERT_EQ(host.files().size(), 1u);
    ASSERT_TRUE(host.files()[0].result);
    EXPECT_EQ(host.files()[0].result->kind, FileResult::Kind::failed);
    EXPECT_NE(host.files()[0].result->reason.find("128 of its 1000"), std::string::npos);
    EXPECT_EQ(host.files()[0].data, std::string(128, 'l'));
}

TEST(HostileSender, AStreamingBadBlockAbortsCleanlyAndSaysWhy)
{
    test::MemoryReceiveHost host;
    auto receiver = protocol::make_block_receiver(receiver_options(Protocol::ymodem_g), host);
    Peer peer;
    int step = 0;
    peer.on_heard = [&](const std::string& bytes, Time) -> std::string {
        if (bytes.find('G') == std::string::npos)
            return "";
        if (++step == 1)
            return header(named("g", "3000"));
        std::string bad = frame(2, std::string(1024, 'b'), 1024);
        bad[500] ^= 1;
        return frame(1, std::string(1024, 'a'), 1024) + bad + frame(3, std::string(952, 'c'), 1024) + "\x04";
    };
    auto result = test::run_scripted(*receiver, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::failed);
    EXPECT_NE(receiver->outcome().reason.find("YMODEM-g"), std::string::npos) << receiver->outcome().reason;
    EXPECT_TRUE(has_cancel(result.written));
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_EQ(host.files()[0].data, std::string(1024, 'a'));
    ASSERT_TRUE(host.files()[0].result);
    EXPECT_EQ(host.files()[0].result->kind, FileResult::Kind::failed);
    // Nothing of the transfer is taken after its end: the caller shows it.
    EXPECT_FALSE(result.left.empty());
}

// ---- Hostile and odd receivers against our sender.

TEST(HostileReceiver, NaksForeverFailAfterTheErrorsInARow)
{
    test::MemorySendHost host({named_file("", test::every_byte(4000))});
    auto sender = protocol::make_block_sender(sender_options(Protocol::xmodem), host);
    Peer peer;
    bool started = false;
    peer.on_heard = [&](const std::string&, Time) { return std::string("\x15"); };
    peer.on_idle = [&](Time) {
        if (started)
            return std::string();
        started = true;
        return std::string("C");
    };
    auto result = test::run_scripted(*sender, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::failed);
    EXPECT_NE(sender->outcome().reason.find("tries"), std::string::npos) << sender->outcome().reason;
    EXPECT_EQ(sender->counters().naks, 10u);
    EXPECT_TRUE(has_cancel(result.written));
}

TEST(HostileReceiver, AStartThenSilenceOrNoiseEndsWithinTheIdleBound)
{
    for (bool noise : {false, true}) {
        test::MemorySendHost host({named_file("", test::every_byte(4000))});
        protocol::SenderOptions options = sender_options(Protocol::xmodem);
        options.bounds.errors_in_a_row = 100;
        auto sender = protocol::make_block_sender(options, host);
        Peer peer;
        Time last{};
        bool started = false;
        peer.on_idle = [&](Time now) {
            if (!started) {
                started = true;
                last = now;
                return std::string("C");
            }
            if (!noise || now - last < 3s)
                return std::string();
            last = now;
            return std::string("C\x01 junk");
        };
        peer.on_next = [&](Time) { return noise ? std::optional<Time>(last + 3s) : std::nullopt; };
        auto result = test::run_scripted(*sender, peer);
        ASSERT_TRUE(result.finished);
        EXPECT_LE(result.elapsed, 61s);
        EXPECT_EQ(sender->outcome().kind, Outcome::Kind::failed);
        EXPECT_NE(sender->outcome().reason.find("no progress"), std::string::npos) << sender->outcome().reason;
    }
}

// A receiver that takes block 0 and never asks for block 1 (a boot
// loader's YMODEM does so) gets it after a short wait.
TEST(OddReceiver, OneThatNeverAsksForBlockOneGetsItSoon)
{
    std::string data = test::every_byte(3000);
    test::MemorySendHost host({named_file("boot.img", data)});
    auto sender = protocol::make_block_sender(sender_options(Protocol::ymodem), host);
    Peer peer;
    Time header_taken{}, block_one{};
    int step = 0;
    bool started = false;
    peer.on_idle = [&](Time) {
        if (started)
            return std::string();
        started = true;
        return std::string("C");
    };
    peer.on_heard = [&](const std::string& bytes, Time now) -> std::string {
        ++step;
        if (step == 1) {
            header_taken = now;
            return "\x06";  // and no 'C'
        }
        if (step == 2)
            block_one = now;
        if (bytes.size() == 133 && bytes[1] == 0)
            return "\x06";  // the end of the batch
        if (bytes == "\x04")
            return "\x06" "C";
        return "\x06";
    };
    auto result = test::run_scripted(*sender, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
    EXPECT_GE(block_one - header_taken, 900ms);
    EXPECT_LE(block_one - header_taken, 1500ms);
}

TEST(OddReceiver, AStreamingSenderSendsTheWholeFileWithoutWaiting)
{
    std::string data = test::every_byte(20'000);
    test::MemorySendHost host({named_file("s.bin", data)});
    auto sender = protocol::make_block_sender(sender_options(Protocol::ymodem_g), host);
    Peer peer;
    std::string heard;
    int step = 0;
    bool started = false;
    peer.on_idle = [&](Time) {
        if (started)
            return std::string();
        started = true;
        return std::string("G");
    };
    peer.on_heard = [&](const std::string& bytes, Time) -> std::string {
        ++step;
        heard += bytes;
        if (step == 1)
            return "G";  // block 0 taken: stream
        if (bytes.find('\x04') != std::string::npos && heard.size() > 20'000)
            return "\x06" "G";
        if (bytes.size() == 133 && bytes[1] == 0)
            return "\x06";
        return "";
    };
    auto result = test::run_scripted(*sender, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
    EXPECT_EQ(sender->protocol(), Protocol::ymodem_g);
    EXPECT_LE(step, 4);  // block 0, the whole stream with its EOT, the end of the batch
    EXPECT_LT(result.elapsed, 1s);
}

TEST(OddReceiver, AStreamingSenderAbortsOnANakAndSaysWhy)
{
    test::MemorySendHost host({named_file("s.bin", test::every_byte(200'000))});
    auto sender = protocol::make_block_sender(sender_options(Protocol::ymodem_g), host);
    Peer peer;
    int step = 0;
    bool started = false;
    peer.on_idle = [&](Time) {
        if (started)
            return std::string();
        started = true;
        return std::string("G");
    };
    peer.on_heard = [&](const std::string&, Time) -> std::string { return ++step == 1 ? "G" : "\x15"; };
    auto result = test::run_scripted(*sender, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::failed);
    EXPECT_NE(sender->outcome().reason.find("YMODEM-g"), std::string::npos) << sender->outcome().reason;
    EXPECT_TRUE(has_cancel(result.written));
    ASSERT_EQ(host.results().size(), 1u);
    EXPECT_EQ(host.results()[0].kind, FileResult::Kind::failed);
}

} // namespace

namespace {

// A sender that knows only the checksum answers nothing but a NAK: the
// receiver falls back to it after a few 'C's.
TEST(OddSender, OneThatKnowsOnlyTheChecksumIsAnsweredAfterAFewCs)
{
    test::MemoryReceiveHost host;
    protocol::ReceiverOptions options;
    options.protocol = Protocol::xmodem;
    auto receiver = protocol::make_block_receiver(options, host);
    Peer peer;
    std::string asked;
    bool sent = false;
    peer.on_heard = [&](const std::string& bytes, Time) -> std::string {
        asked += bytes;
        if (bytes == "\x15" && !sent) {
            sent = true;
            std::vector<unsigned char> out;
            std::string data = "checksum only";
            block::encode(out, 1, {reinterpret_cast<const unsigned char*>(data.data()), data.size()}, 128,
                          block::Check::checksum, 0x1a);
            return std::string(out.begin(), out.end()) + "\x04";
        }
        if (!bytes.empty() && bytes.back() == '\x15' && sent)
            return "\x04";  // the EOT again, as the receiver asks
        return "";
    };
    auto result = test::run_scripted(*receiver, peer);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
    EXPECT_EQ(asked.substr(0, 4), "CCC\x15");
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_EQ(host.files()[0].data, "checksum only" + std::string(115, '\x1a'));
    EXPECT_EQ(host.files()[0].result->possible_padding, 115u);
    EXPECT_LT(result.elapsed, 15s);
}

} // namespace

namespace {

// An XMODEM sender that takes a late answer to a block it sent twice for
// the answer to its EOT leaves after one EOT: the file it sent is whole.
// One that leaves before its EOT has not sent it all.
TEST(OddSender, OneThatLeavesAfterItsFirstEotHasSentItAll)
{
    struct Case {
        const char* name;
        bool eot;
        bool hang_up;  // else it goes silent
        bool complete;
    };
    const Case cases[] = {
        {"EOT once, then the line hangs up", true, true, true},
        {"EOT once, then silence", true, false, true},
        {"no EOT, then the line hangs up", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MemoryReceiveHost host;
        protocol::ReceiverOptions options;
        options.protocol = Protocol::xmodem;
        auto receiver = protocol::make_block_receiver(options, host);
        Time now{};
        receiver->start(now);
        std::string sent = frame(1, "the whole file", 128) + (c.eot ? "\x04" : "");
        receiver->feed({reinterpret_cast<const unsigned char*>(sent.data()), sent.size()}, now);
        if (c.hang_up) {
            receiver->far_side_gone(now);
        } else {
            for (int step = 0; step < 100 && !receiver->finished(); ++step) {
                now = receiver->deadline().value_or(now + 1s);
                receiver->tick(now);
            }
        }
        EXPECT_EQ(receiver->finished() && receiver->outcome().kind == Outcome::Kind::complete, c.complete)
            << receiver->outcome().reason;
        if (c.complete) {
            ASSERT_EQ(host.files().size(), 1u);
            EXPECT_EQ(host.files()[0].data, "the whole file" + std::string(114, '\x1a'));
            EXPECT_LT(now - Time{}, 15s);
        }
    }
}

} // namespace
