// Our block senders against our block receivers, back to back in memory:
// every protocol and block size, every byte value, lengths at and around
// block boundaries, empty files and batches.
#include <gtest/gtest.h>

#include <ostream>

#include "block_engines.hh"
#include "engine_wire.hh"
#include "memory_hosts.hh"

namespace {

using namespace daxi;
using protocol::FileResult;
using protocol::Outcome;
using protocol::Protocol;

struct Case {
    const char* name;
    Protocol send;
    Protocol receive;
    std::size_t block;
    bool crc = true;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

const Case cases[] = {
    {"xmodem_checksum", Protocol::xmodem, Protocol::xmodem, 128, false},
    {"xmodem_crc", Protocol::xmodem, Protocol::xmodem, 128},
    {"xmodem_1k", Protocol::xmodem, Protocol::xmodem, 1024},
    {"ymodem", Protocol::ymodem, Protocol::ymodem, 128},
    {"ymodem_1k", Protocol::ymodem, Protocol::ymodem, 1024},
    {"ymodem_g", Protocol::ymodem_g, Protocol::ymodem_g, 1024},
    {"ymodem_g_128", Protocol::ymodem_g, Protocol::ymodem_g, 128},
    {"ymodem_g_sender_plain_receiver", Protocol::ymodem_g, Protocol::ymodem, 1024},
};

protocol::SenderOptions sender_options(const Case& setup)
{
    protocol::SenderOptions options;
    options.protocol = setup.send;
    options.block_size = setup.block;
    return options;
}

protocol::ReceiverOptions receiver_options(const Case& setup)
{
    protocol::ReceiverOptions options;
    options.protocol = setup.receive;
    options.crc = setup.crc;
    return options;
}

test::MemoryFile file(std::string name, std::string data)
{
    test::MemoryFile made;
    made.info.name = std::move(name);
    made.data = std::move(data);
    return made;
}

struct Pair {
    test::MemorySendHost send_host;
    test::MemoryReceiveHost receive_host;
    std::unique_ptr<protocol::Engine> sender;
    std::unique_ptr<protocol::Engine> receiver;
    test::EngineWire wire;
    Pair(const Case& setup, std::vector<test::MemoryFile> files, unsigned seed = 1)
        : send_host(std::move(files)),
          sender(protocol::make_block_sender(sender_options(setup), send_host)),
          receiver(protocol::make_block_receiver(receiver_options(setup), receive_host)),
          wire(*sender, *receiver, seed)
    {
    }
};

bool xmodem(const Case& setup) { return setup.send == Protocol::xmodem; }

// XMODEM brings the file with its padding: the file is what was sent, then
// nothing but 0x1A, and the padding is counted.
void expect_same(const Case& setup, const std::string& sent, const test::MemoryReceiveHost::Received& got)
{
    ASSERT_TRUE(got.result);
    EXPECT_EQ(got.result->kind, FileResult::Kind::complete) << got.result->reason;
    if (!xmodem(setup)) {
        EXPECT_EQ(got.data, sent);
        EXPECT_EQ(got.result->possible_padding, 0u);
        return;
    }
    ASSERT_GE(got.data.size(), sent.size());
    EXPECT_EQ(got.data.substr(0, sent.size()), sent);
    std::string padding = got.data.substr(sent.size());
    EXPECT_EQ(padding, std::string(padding.size(), '\x1a'));
    EXPECT_LT(padding.size(), setup.block);
    EXPECT_GE(got.result->possible_padding, padding.size());
    EXPECT_EQ(got.data.size() % 128, 0u);
}

class BlockEngines : public testing::TestWithParam<Case> {};

TEST_P(BlockEngines, LengthsAtAndAroundBlockBoundaries)
{
    const Case& setup = GetParam();
    for (std::size_t length : {0, 1, 127, 128, 129, 383, 384, 385, 1023, 1024, 1025, 2047, 2048, 2049, 70000}) {
        SCOPED_TRACE(length);
        std::string data = test::every_byte(length, unsigned(length));
        test::MemoryFile sent = file("file.bin", data);
        sent.info.modified = 1'700'000'000;
        sent.info.mode = 0640;
        Pair run(setup, {sent});
        auto result = run.wire.run();
        ASSERT_TRUE(result.both_finished);
        EXPECT_EQ(run.sender->outcome().kind, Outcome::Kind::complete) << run.sender->outcome().reason;
        EXPECT_EQ(run.receiver->outcome().kind, Outcome::Kind::complete) << run.receiver->outcome().reason;
        ASSERT_EQ(run.receive_host.files().size(), 1u);
        expect_same(setup, data, run.receive_host.files()[0]);
        EXPECT_FALSE(run.receive_host.out_of_order());
        ASSERT_EQ(run.send_host.results().size(), 1u);
        EXPECT_EQ(run.send_host.results()[0].kind, FileResult::Kind::complete);
        EXPECT_EQ(run.send_host.results()[0].bytes, data.size());
        EXPECT_TRUE(result.left_at_receiver.empty());
        if (!xmodem(setup)) {
            const auto& info = run.receive_host.files()[0].info;
            EXPECT_EQ(info.name, "file.bin");
            EXPECT_EQ(info.length, data.size());
            EXPECT_EQ(info.modified, 1'700'000'000);
            EXPECT_EQ(info.mode, 0640u);
        } else {
            EXPECT_EQ(run.receive_host.files()[0].info.name, "");
        }
    }
}

// XMODEM carries one file: batches are YMODEM's.
class BlockBatches : public testing::TestWithParam<Case> {};

std::vector<Case> batch_cases()
{
    std::vector<Case> batches;
    for (const Case& c : cases)
        if (!xmodem(c))
            batches.push_back(c);
    return batches;
}

TEST_P(BlockBatches, BatchOfManyFiles)
{
    const Case& setup = GetParam();
    std::vector<test::MemoryFile> files;
    for (unsigned i = 0; i < 40; ++i)
        files.push_back(file(std::to_string(i) + ".dat", test::every_byte(i * 97, i)));
    Pair run(setup, files);
    auto result = run.wire.run();
    ASSERT_TRUE(result.both_finished);
    EXPECT_EQ(run.receiver->outcome().kind, Outcome::Kind::complete) << run.receiver->outcome().reason;
    EXPECT_EQ(run.sender->outcome().kind, Outcome::Kind::complete) << run.sender->outcome().reason;
    ASSERT_EQ(run.receive_host.files().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(run.receive_host.files()[i].info.name, files[i].info.name);
        expect_same(setup, files[i].data, run.receive_host.files()[i]);
    }
}

TEST_P(BlockEngines, FedAByteAtATime)
{
    const Case& setup = GetParam();
    std::string data = test::every_byte(3000);
    Pair run(setup, {file("one", data)});
    run.wire.to_receiver.piece = 1;
    run.wire.to_sender.piece = 1;
    auto result = run.wire.run();
    ASSERT_TRUE(result.both_finished);
    ASSERT_EQ(run.receive_host.files().size(), 1u);
    expect_same(setup, data, run.receive_host.files()[0]);
}

INSTANTIATE_TEST_SUITE_P(Each, BlockEngines, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Each, BlockBatches, testing::ValuesIn(batch_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
