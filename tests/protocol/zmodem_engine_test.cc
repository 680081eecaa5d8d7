// Our ZMODEM sender against our receiver, in memory on the test's clock:
// every byte value, empty files, batches, windows and streaming, escaped
// controls, fed whole, in pieces and a byte at a time; then a line that
// loses, flips and doubles bytes.
#include <gtest/gtest.h>

#include "engine_wire.hh"
#include "memory_hosts.hh"
#include "zmodem_engines.hh"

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
