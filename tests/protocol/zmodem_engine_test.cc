// Our ZMODEM sender against our receiver, in memory on the test's clock:
// every byte value, empty files, batches, windows and streaming, escaped
// controls, fed whole, in pieces and a byte at a time; then a line that
// loses, flips and doubles bytes.
#include <gtest/gtest.h>

#include "engine_wire.hh"
#include "memory_hosts.hh"
#include "crc.hh"
#include "block_engines.hh"
#include "zmodem_engines.hh"

#include <algorithm>

namespace {

using namespace daxi::protocol;
using daxi::test::EngineWire;
using daxi::test::every_byte;
using daxi::test::MemoryFile;
using daxi::test::MemoryReceiveHost;
using daxi::test::MemorySendHost;

MemoryFile file(std::string name, std::string data)
{
    MemoryFile f;
    f.info.name = std::move(name);
    f.data = std::move(data);
    f.info.modified = 1700000000;
    f.info.mode = 0644;
    return f;
}

struct Pair {
    Pair(std::vector<MemoryFile> files, SenderOptions so = {}, ReceiverOptions ro = {})
        : send_host(files), files(std::move(files)), sender(make_zmodem_sender(so, send_host)),
          receiver(make_zmodem_receiver(ro, receive_host)), wire(*sender, *receiver)
    {
    }
    MemorySendHost send_host;
    MemoryReceiveHost receive_host;
    std::vector<MemoryFile> files;
    std::unique_ptr<Engine> sender;
    std::unique_ptr<Engine> receiver;
    EngineWire wire;

    // Both ended complete, every file arrived whole and in order.
    void expect_all_arrived(const std::string& what)
    {
        EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << what << ": " << sender->outcome().reason;
        EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << what << ": " << receiver->outcome().reason;
        ASSERT_EQ(receive_host.files().size(), files.size()) << what;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& got = receive_host.files()[i];
            EXPECT_EQ(got.info.name, files[i].info.name) << what;
            EXPECT_EQ(got.info.length, files[i].data.size()) << what;
            EXPECT_EQ(got.info.modified, files[i].info.modified) << what;
            EXPECT_EQ(got.info.mode, files[i].info.mode) << what;
            EXPECT_TRUE(got.data == files[i].data) << what << ": file " << i << " differs";
            ASSERT_TRUE(got.result) << what;
            EXPECT_EQ(got.result->kind, FileResult::Kind::complete) << what;
        }
        ASSERT_EQ(send_host.results().size(), files.size()) << what;
        for (const auto& result : send_host.results())
            EXPECT_EQ(result.kind, FileResult::Kind::complete) << what << ": " << result.reason;
        EXPECT_FALSE(receive_host.out_of_order()) << what;
    }
};

TEST(ZmodemEngine, FilesArriveWholeInEveryWay)
{
    struct Case {
        const char* what;
        std::vector<MemoryFile> files;
        bool escape_send = false;
        bool escape_receive = false;
        std::uint16_t buffer = 0;
    } cases[] = {
        {"every byte value", {file("all.bin", every_byte(70000))}},
        {"an empty file", {file("empty", "")}},
        {"a batch with an empty one", {file("a", every_byte(3000, 2)), file("b", ""), file("c", every_byte(1025, 3))}},
        {"the sender escapes controls", {file("e.bin", every_byte(5000, 4))}, true, false},
        {"the receiver asks for escaped controls", {file("e.bin", every_byte(5000, 5))}, false, true},
        {"a 4 KiB window", {file("w.bin", every_byte(20000, 6))}, false, false, 4096},
        {"a window smaller than a subpacket", {file("w.bin", every_byte(3000, 7))}, false, false, 100},
        {"a name with blanks and UTF-8", {file("a name \xc3\xa9\xe2\x82\xac.txt", "x")}},
    };
    for (auto& c : cases) {
        for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            SenderOptions so;
            so.escape_controls = c.escape_send;
            ReceiverOptions ro;
            ro.escape_controls = c.escape_receive;
            ro.buffer_size = c.buffer;
            Pair pair(c.files, so, ro);
            pair.wire.to_receiver.piece = piece;
            pair.wire.to_sender.piece = piece;
            auto result = pair.wire.run();
            std::string what = std::string(c.what) + ", pieces of " + std::to_string(piece);
            EXPECT_TRUE(result.both_finished) << what;
            pair.expect_all_arrived(what);
            EXPECT_TRUE(result.left_at_sender.empty()) << what;
            EXPECT_TRUE(result.left_at_receiver.empty()) << what;
            if (c.escape_send || c.escape_receive) {
                const std::string& line = pair.wire.sent_to_receiver();
                // From the second binary header (the first ZDATA) on.
                std::size_t data_start = line.find("*\x18" "C", line.find("*\x18" "C") + 1);
                ASSERT_NE(data_start, std::string::npos);
                std::size_t bare = 0;
                for (std::size_t i = data_start; i < line.size(); ++i) {
                    unsigned char ch = (unsigned char)line[i];
                    if ((ch & 0x60) == 0 && ch != 0x18 && ch != 0x11 && ch != 0x0d && ch != 0x8a && ch != 0x0a)
                        ++bare;
                }
                EXPECT_EQ(bare, 0u) << what;
            }
        }
    }
}

TEST(ZmodemEngine, StreamingAsksWhereTheReceiverIsAndNeverWaits)
{
    Pair pair({file("s.bin", every_byte(200000, 9))});
    pair.wire.to_receiver.delay = std::chrono::milliseconds(16);
    pair.wire.to_sender.delay = std::chrono::milliseconds(16);
    auto result = pair.wire.run();
    EXPECT_TRUE(result.both_finished);
    pair.expect_all_arrived("streaming");
    // Four trips across (ZRQINIT/ZRINIT, ZFILE/ZRPOS, ZEOF/ZRINIT, ZFIN/ZFIN) and no more.
    EXPECT_LE(result.elapsed, std::chrono::milliseconds(16 * 9));
    EXPECT_GE(pair.sender->counters().total_bytes, 200000u);
    EXPECT_EQ(pair.receiver->counters().total_bytes, 200000u);
}

TEST(ZmodemEngine, EveryPieceSizeEndsTheSame)
{
    std::vector<MemoryFile> files{file("x", every_byte(2500, 11)), file("y", "tail")};
    for (std::size_t piece = 1; piece <= 80; ++piece) {
        Pair pair(files);
        pair.wire.to_receiver.piece = piece;
        pair.wire.to_sender.piece = 81 - piece;
        auto result = pair.wire.run();
        EXPECT_TRUE(result.both_finished);
        pair.expect_all_arrived("pieces of " + std::to_string(piece));
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace

namespace {

// A line that flips, drops and doubles bytes: the exact file, or a clear
// failure, never a wrong file reported complete.
TEST(ZmodemEngine, ANoisyLineGivesTheExactFileOrAClearFailure)
{
    struct Case {
        const char* what;
        double flip, drop, twice;
    } cases[] = {
        {"flips", 2e-4, 0, 0},   {"drops", 0, 2e-4, 0},         {"doubles", 0, 0, 2e-4},
        {"all three", 1e-4, 1e-4, 1e-4}, {"a bad line", 3e-3, 3e-3, 3e-3},
    };
    for (const Case& c : cases) {
        unsigned complete = 0;
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::vector<MemoryFile> files{file("n1.bin", every_byte(60000, seed)), file("n2.bin", every_byte(9000, seed + 50))};
            MemorySendHost send_host(files);
            MemoryReceiveHost receive_host;
            SenderOptions so;
            so.bounds.errors_in_a_row = 20;
            ReceiverOptions ro;
            ro.bounds.errors_in_a_row = 20;
            auto sender = make_zmodem_sender(so, send_host);
            auto receiver = make_zmodem_receiver(ro, receive_host);
            EngineWire wire(*sender, *receiver, seed);
            for (auto* channel : {&wire.to_receiver, &wire.to_sender}) {
                channel->flip_rate = c.flip;
                channel->drop_rate = c.drop;
                channel->double_rate = c.twice;
                channel->piece = 700;
                channel->delay = std::chrono::milliseconds(5);
            }
            auto result = wire.run(std::chrono::minutes(30));
            std::string what = std::string(c.what) + ", seed " + std::to_string(seed);
            EXPECT_TRUE(result.both_finished) << what;
            EXPECT_FALSE(receive_host.out_of_order()) << what;
            for (std::size_t i = 0; i < receive_host.files().size(); ++i) {
                const auto& got = receive_host.files()[i];
                if (got.result && got.result->kind == FileResult::Kind::complete) {
                    const auto& sent = std::find_if(files.begin(), files.end(),
                                                    [&](auto& f) { return f.info.name == got.info.name; });
                    ASSERT_NE(sent, files.end()) << what << ": a name that was never sent";
                    EXPECT_TRUE(got.data == sent->data) << what << ": " << got.info.name << " complete but wrong";
                }
            }
            if (receiver->outcome().kind == Outcome::Kind::complete) {
                ++complete;
                EXPECT_EQ(receive_host.files().size(), 2u) << what;
            } else {
                EXPECT_FALSE(receiver->outcome().reason.empty()) << what;
            }
        }
        if (std::string(c.what) != "a bad line") {
            EXPECT_EQ(complete, 12u) << c.what;
        }
    }
}

// A side that hears nothing: each asks again, and gives up within its bounds.
TEST(ZmodemEngine, TimeoutsOnEachSide)
{
    struct Case {
        const char* what;
        bool cut_to_receiver;
        std::size_t after;  // bytes that still get through
    } cases[] = {
        {"the receiver hears nothing", true, 0},
        {"the sender hears nothing", false, 0},
        {"the line to the receiver dies in the data", true, 20000},
        {"the line to the sender dies after ZRPOS", false, 60},
    };
    for (const Case& c : cases) {
        Pair pair({file("t.bin", every_byte(50000))});
        std::size_t passed = 0;
        auto cut = [&](std::string& piece) {
            if (passed >= c.after)
                piece.clear();
            else if (passed + piece.size() > c.after)
                piece.resize(c.after - passed);
            passed += piece.size();
        };
        (c.cut_to_receiver ? pair.wire.to_receiver : pair.wire.to_sender).tamper = cut;
        auto result = pair.wire.run(std::chrono::minutes(5));
        EXPECT_TRUE(result.both_finished) << c.what;
        EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::failed) << c.what;
        EXPECT_NE(pair.receiver->outcome().kind, Outcome::Kind::complete) << c.what;
        EXPECT_GT(pair.sender->counters().timeouts + pair.receiver->counters().timeouts, 0u) << c.what;
        EXPECT_LE(result.elapsed, std::chrono::seconds(125)) << c.what;
        // The receiver may have it all when only the way back died.
        for (const auto& got : pair.receive_host.files())
            if (got.result && got.result->kind == FileResult::Kind::complete) {
                EXPECT_FALSE(c.cut_to_receiver) << c.what;
                EXPECT_TRUE(got.data == pair.files[0].data) << c.what;
            }
    }
}

// A lost subpacket: the receiver asks from where it is, the sender goes back.
TEST(ZmodemEngine, ALostSubpacketIsAskedForAgain)
{
    Pair pair({file("l.bin", every_byte(30000, 3))});
    bool dropped = false;
    pair.wire.to_receiver.piece = 2000;
    pair.wire.to_receiver.tamper = [&](std::string& piece) {
        if (!dropped && piece.size() > 5000) {
            piece.erase(3000, 1500);
            dropped = true;
        }
    };
    pair.wire.run();
    EXPECT_TRUE(dropped);
    pair.expect_all_arrived("a lost subpacket");
    EXPECT_GE(pair.receiver->counters().repositions, 1u);
    EXPECT_GE(pair.sender->counters().repositions, 1u);
    EXPECT_GE(pair.receiver->counters().crc_errors, 1u);
}

TEST(ZmodemEngine, TheReceiverSkipsAFileAndTheBatchGoesOn)
{
    // A receive buffer keeps the sender from running ahead of the test's key.
    ReceiverOptions ro;
    ro.buffer_size = 8192;
    Pair pair({file("big", every_byte(400000)), file("small", "small\n")}, {}, ro);
    bool skipped = false;
    pair.wire.to_receiver.piece = 4096;
    pair.wire.to_receiver.tamper = [&](std::string&) {
        if (!skipped && pair.receiver->counters().file_bytes > 50000) {
            std::string why;
            skipped = pair.receiver->skip_file(pair.wire.now(), why);
            EXPECT_TRUE(skipped) << why;
        }
    };
    auto result = pair.wire.run();
    EXPECT_TRUE(result.both_finished);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete);
    EXPECT_EQ(pair.sender->outcome().kind, Outcome::Kind::complete);
    ASSERT_EQ(pair.receive_host.files().size(), 2u);
    EXPECT_EQ(pair.receive_host.files()[0].result->kind, FileResult::Kind::skipped);
    EXPECT_LT(pair.receive_host.files()[0].data.size(), 400000u);
    EXPECT_EQ(pair.receive_host.files()[1].data, "small\n");
    ASSERT_EQ(pair.send_host.results().size(), 2u);
    EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::skipped);
    EXPECT_EQ(pair.send_host.results()[1].kind, FileResult::Kind::complete);
    std::string why;
    EXPECT_FALSE(pair.sender->skip_file(pair.wire.now(), why));
}

TEST(ZmodemEngine, ASenderCannotSkipAndSaysWhy)
{
    Pair pair({file("a", every_byte(100000))});
    std::string why;
    EXPECT_FALSE(pair.sender->skip_file(pair.wire.now(), why));
    EXPECT_NE(why.find("receiver"), std::string::npos);
}

// A verified resume: the sender's CRC of the bytes held decides.
TEST(ZmodemEngine, AVerifiedResumeGoesOnOnlyWhenTheCrcsMatch)
{
    std::string data = every_byte(20000, 4);
    auto held_crc = crc32({reinterpret_cast<const unsigned char*>(data.data()), 7000});
    struct Case {
        const char* what;
        std::uint32_t crc;
        bool resumed;
    } cases[] = {{"the same first part", held_crc, true}, {"a different first part", held_crc ^ 1, false}};
    for (const Case& c : cases) {
        SenderOptions so;
        so.ask_resume = true;
        Pair pair({file("v.bin", data)}, so);
        pair.receive_host.answer = [&](const FileInfo& info) {
            EXPECT_EQ(info.conversion, 3) << "ZCRESUM";
            Acceptance a;
            a.offset = 7000;
            a.verify_crc = c.crc;
            return a;
        };
        pair.wire.run();
        EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete) << c.what;
        ASSERT_EQ(pair.receive_host.files().size(), 1u) << c.what;
        const auto& got = pair.receive_host.files()[0];
        EXPECT_EQ(pair.receive_host.refused_resumes(), c.resumed ? 0u : 1u) << c.what;
        EXPECT_TRUE(got.data == (c.resumed ? data.substr(7000) : data)) << c.what;
        EXPECT_EQ(got.result->kind, FileResult::Kind::complete) << c.what;
    }
}

TEST(ZmodemEngine, CancelEndsBothSides)
{
    for (bool sender_cancels : {true, false}) {
        ReceiverOptions ro;
        ro.buffer_size = 8192;
        Pair pair({file("c", every_byte(500000))}, {}, ro);
        bool done = false;
        pair.wire.to_receiver.piece = 4096;
        pair.wire.to_receiver.tamper = [&](std::string&) {
            if (!done && pair.receiver->counters().file_bytes > 100000) {
                (sender_cancels ? pair.sender : pair.receiver)->cancel(pair.wire.now());
                done = true;
            }
        };
        auto result = pair.wire.run();
        EXPECT_TRUE(result.both_finished);
        Engine& here = sender_cancels ? *pair.sender : *pair.receiver;
        Engine& far = sender_cancels ? *pair.receiver : *pair.sender;
        EXPECT_EQ(here.outcome().kind, Outcome::Kind::cancelled_here);
        EXPECT_EQ(far.outcome().kind, Outcome::Kind::cancelled_by_far) << far.outcome().reason;
        ASSERT_EQ(pair.receive_host.files().size(), 1u);
        EXPECT_EQ(pair.receive_host.files()[0].result->kind, FileResult::Kind::failed);
        ASSERT_EQ(pair.send_host.results().size(), 1u);
        EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::failed);
    }
}

TEST(ZmodemEngine, TheHostsAnswersDecide)
{
    Pair pair({file("one", "1"), file("two", "22"), file("three", "333")});
    pair.receive_host.answer = [](const FileInfo& info) {
        Acceptance a;
        if (info.name == "one")
            a.kind = Acceptance::Kind::skip;
        if (info.name == "three")
            a.kind = Acceptance::Kind::stop;
        return a;
    };
    auto result = pair.wire.run();
    EXPECT_TRUE(result.both_finished);
    ASSERT_EQ(pair.receive_host.files().size(), 1u);
    EXPECT_EQ(pair.receive_host.files()[0].data, "22");
    EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete) << pair.receiver->outcome().reason;
    ASSERT_EQ(pair.send_host.results().size(), 3u);
    EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::skipped);
    EXPECT_EQ(pair.send_host.results()[1].kind, FileResult::Kind::complete);
    EXPECT_EQ(pair.send_host.results()[2].kind, FileResult::Kind::failed);
}

TEST(ZmodemEngine, ReadAndWriteFailuresEndOnlyThatFile)
{
    {
        Pair pair({file("bad", every_byte(30000)), file("good", "fine")});
        pair.send_host.fail_reads(0, 10000);
        pair.wire.run();
        ASSERT_EQ(pair.send_host.results().size(), 2u);
        EXPECT_EQ(pair.send_host.results()[0].kind, FileResult::Kind::failed);
        EXPECT_EQ(pair.send_host.results()[1].kind, FileResult::Kind::complete);
        ASSERT_EQ(pair.receive_host.files().size(), 2u);
        EXPECT_NE(pair.receive_host.files()[0].result->kind, FileResult::Kind::complete);
        EXPECT_EQ(pair.receive_host.files()[1].data, "fine");
    }
    {
        Pair pair({file("full", every_byte(30000)), file("next", "fine")});
        pair.receive_host.room = 5000;
        pair.wire.run();
        ASSERT_EQ(pair.receive_host.files().size(), 2u);
        EXPECT_EQ(pair.receive_host.files()[0].result->kind, FileResult::Kind::failed);
        EXPECT_EQ(pair.receive_host.files()[1].data, "fine");
        EXPECT_EQ(pair.receiver->outcome().kind, Outcome::Kind::complete);
    }
}

} // namespace

namespace {

// A receiver that speaks only YMODEM (a boot loader's loady): the ZMODEM
// sender goes on as YMODEM and says so.
TEST(ZmodemEngine, AYmodemReceiverGetsYmodem)
{
    std::vector<MemoryFile> files{file("y.bin", every_byte(5000, 12)), file("z", "zz")};
    MemorySendHost send_host(files);
    MemoryReceiveHost receive_host;
    auto sender = make_zmodem_sender({}, send_host);
    ReceiverOptions ro;
    ro.protocol = Protocol::ymodem;
    auto receiver = make_block_receiver(ro, receive_host);
    EngineWire wire(*sender, *receiver);
    auto result = wire.run();
    EXPECT_TRUE(result.both_finished);
    EXPECT_EQ(sender->protocol(), Protocol::ymodem);
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
    ASSERT_EQ(receive_host.files().size(), 2u);
    EXPECT_TRUE(receive_host.files()[0].data == files[0].data);
    EXPECT_EQ(receive_host.files()[1].data, "zz");
}

} // namespace
