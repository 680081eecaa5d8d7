// Our block engines against lrzsz's sx/rx/sb/rb on a socketpair, both ways,
// byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "block_engines.hh"
#include "engine_pump.hh"
#include "memory_hosts.hh"
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

namespace {

using namespace daxi;
using namespace std::chrono_literals;
using protocol::FileResult;
using protocol::Outcome;
using protocol::Protocol;

test::MemoryFile memory_file(std::string name, std::string data)
{
    test::MemoryFile made;
    made.info.name = std::move(name);
    made.data = std::move(data);
    return made;
}

struct SendCase {
    const char* name;
    std::vector<std::string> far;  // the receiving program
    Protocol protocol;
    std::size_t block;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const SendCase& c) { return out << c.name; }

const SendCase send_cases[] = {
    {"rx_checksum", {"rx", "got.bin"}, Protocol::xmodem, 128},
    {"rx_crc", {"rx", "-c", "got.bin"}, Protocol::xmodem, 128},
    {"rx_crc_1k", {"rx", "-c", "got.bin"}, Protocol::xmodem, 1024},
    {"rb", {"rb"}, Protocol::ymodem, 128},
    {"rb_1k", {"rb"}, Protocol::ymodem, 1024},
    {"rb_as_ymodem_g", {"rb"}, Protocol::ymodem_g, 1024},
};

class SendToLrzsz : public testing::TestWithParam<SendCase> {};

TEST_P(SendToLrzsz, EveryByteArrivesAsSent)
{
    const SendCase& c = GetParam();
    bool xmodem = c.protocol == Protocol::xmodem;
    for (std::size_t length : {0, 1, 1024, 5000}) {
        if (xmodem && length == 0)
            continue;  // lrzsz's rx leaves no file for an empty one
        SCOPED_TRACE(length);
        test::TempDir folder;
        std::string data = test::every_byte(length, unsigned(length) + 3);
        test::MemoryFile file = memory_file("sent.bin", data);
        file.info.modified = 1'600'000'000;
        file.info.mode = 0100640;
        test::MemorySendHost host({file});
        protocol::SenderOptions options;
        options.protocol = c.protocol;
        options.block_size = c.block;
        auto sender = protocol::make_block_sender(options, host);
        test::FarProgram far(c.far, folder.str());
        auto pumped = test::pump_engine(*sender, far.fd(), test::scaled(30s));
        ASSERT_TRUE(pumped.finished) << far.errors();
        EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
        ASSERT_EQ(host.results().size(), 1u);
        EXPECT_EQ(host.results()[0].kind, FileResult::Kind::complete);
        EXPECT_EQ(far.wait(test::scaled(10s)), 0) << far.errors();
        std::string got = test::read_file(folder / (xmodem ? "got.bin" : "sent.bin"));
        if (xmodem) {
            ASSERT_GE(got.size(), data.size());
            EXPECT_EQ(got.substr(0, data.size()), data);
            EXPECT_EQ(got.substr(data.size()), std::string(got.size() - data.size(), '\x1a'));
        } else {
            EXPECT_EQ(got, data);
            struct stat status {};
            ASSERT_EQ(::stat((folder / "sent.bin").c_str(), &status), 0);
            EXPECT_EQ(status.st_mtime, 1'600'000'000);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Each, SendToLrzsz, testing::ValuesIn(send_cases),
                         [](const testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

struct ReceiveCase {
    const char* name;
    std::vector<std::string> far;  // the sending program, the file names after it
    Protocol protocol;
    bool crc = true;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const ReceiveCase& c) { return out << c.name; }

const ReceiveCase receive_cases[] = {
    {"sx_checksum", {"sx"}, Protocol::xmodem, false},
    {"sx_crc", {"sx"}, Protocol::xmodem},
    {"sx_1k", {"sx", "-k"}, Protocol::xmodem},
    {"sb", {"sb"}, Protocol::ymodem},
    {"sb_1k", {"sb", "-k"}, Protocol::ymodem},
    {"sb_streaming", {"sb", "-k"}, Protocol::ymodem_g},
};

class ReceiveFromLrzsz : public testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveFromLrzsz, EveryByteArrivesAsSent)
{
    const ReceiveCase& c = GetParam();
    bool xmodem = c.protocol == Protocol::xmodem;
    test::TempDir folder;
    std::vector<std::string> argv = c.far;
    std::vector<std::string> sent;
    std::vector<std::size_t> lengths = xmodem ? std::vector<std::size_t>{5000}
                                              : std::vector<std::size_t>{0, 1, 128, 1024, 1025, 5000};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::string name = "file" + std::to_string(i) + ".bin";
        sent.push_back(test::every_byte(lengths[i], unsigned(i) + 7));
        test::write_file(folder / name, sent.back());
        argv.push_back(name);
    }
    test::MemoryReceiveHost host;
    protocol::ReceiverOptions options;
    options.protocol = c.protocol;
    options.crc = c.crc;
    auto receiver = protocol::make_block_receiver(options, host);
    test::FarProgram far(argv, folder.str());
    auto pumped = test::pump_engine(*receiver, far.fd(), test::scaled(30s));
    ASSERT_TRUE(pumped.finished) << far.errors();
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
    EXPECT_EQ(far.wait(test::scaled(10s)), 0) << far.errors();
    ASSERT_EQ(host.files().size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& got = host.files()[i];
        ASSERT_TRUE(got.result);
        EXPECT_EQ(got.result->kind, FileResult::Kind::complete) << got.result->reason;
        if (xmodem) {
            EXPECT_EQ(got.info.name, "");
            ASSERT_GE(got.data.size(), sent[i].size());
            EXPECT_EQ(got.data.substr(0, sent[i].size()), sent[i]);
            EXPECT_EQ(got.result->possible_padding, got.data.size() - sent[i].size());
        } else {
            EXPECT_EQ(got.info.name, "file" + std::to_string(i) + ".bin");
            EXPECT_EQ(got.info.length, sent[i].size());
            EXPECT_TRUE(got.info.modified);
            EXPECT_EQ(got.data, sent[i]);
        }
    }
    EXPECT_FALSE(host.out_of_order());
}

INSTANTIATE_TEST_SUITE_P(Each, ReceiveFromLrzsz, testing::ValuesIn(receive_cases),
                         [](const testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// python3-xmodem's sender and receiver, driven by a script of our own.
const std::string peer_script = DAXI_SOURCE_ROOT "/tests/protocol/peers/xmodem_peer.py";

struct PythonCase {
    const char* name;
    bool we_send;
    std::string option;  // the script's: xmodem / xmodem1k to send, crc / checksum to receive
    std::size_t block = 128;
    bool crc = true;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const PythonCase& c) { return out << c.name; }

const PythonCase python_cases[] = {
    {"to_it_crc", true, "crc", 128},
    {"to_it_crc_1k", true, "crc", 1024},
    {"to_it_checksum", true, "checksum", 128},
    {"from_it", false, "xmodem"},
    {"from_it_1k", false, "xmodem1k"},
    {"from_it_checksum", false, "xmodem", 128, false},
};

class PythonXmodem : public testing::TestWithParam<PythonCase> {};

TEST_P(PythonXmodem, EveryByteArrivesAsSent)
{
    const PythonCase& c = GetParam();
    test::TempDir folder;
    std::string data = test::every_byte(7000, 11);
    if (c.we_send) {
        test::MemorySendHost host({memory_file("", data)});
        protocol::SenderOptions options;
        options.protocol = Protocol::xmodem;
        options.block_size = c.block;
        auto sender = protocol::make_block_sender(options, host);
        test::FarProgram far({"/usr/bin/python3", peer_script, "receive", "got.bin", c.option}, folder.str());
        auto pumped = test::pump_engine(*sender, far.fd(), test::scaled(60s));
        ASSERT_TRUE(pumped.finished) << far.errors();
        EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
        EXPECT_EQ(far.wait(test::scaled(20s)), 0) << far.errors();
        std::string got = test::read_file(folder / "got.bin");
        ASSERT_GE(got.size(), data.size());
        EXPECT_EQ(got.substr(0, data.size()), data);
        EXPECT_EQ(got.substr(data.size()), std::string(got.size() - data.size(), '\x1a'));
    } else {
        test::write_file(folder / "sent.bin", data);
        test::MemoryReceiveHost host;
        protocol::ReceiverOptions options;
        options.protocol = Protocol::xmodem;
        options.crc = c.crc;
        auto receiver = protocol::make_block_receiver(options, host);
        test::FarProgram far({"/usr/bin/python3", peer_script, "send", "sent.bin", c.option}, folder.str());
        auto pumped = test::pump_engine(*receiver, far.fd(), test::scaled(60s));
        ASSERT_TRUE(pumped.finished) << far.errors();
        EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
        EXPECT_EQ(far.wait(test::scaled(20s)), 0) << far.errors();
        ASSERT_EQ(host.files().size(), 1u);
        const auto& got = host.files()[0];
        ASSERT_GE(got.data.size(), data.size());
        EXPECT_EQ(got.data.substr(0, data.size()), data);
        ASSERT_TRUE(got.result);
        EXPECT_EQ(got.result->possible_padding, got.data.size() - data.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Each, PythonXmodem, testing::ValuesIn(python_cases),
                         [](const testing::TestParamInfo<PythonCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- Large runs, once each.

TEST(LrzszLarge, ABatchOfAThousandFilesFromSb)
{
    test::TempDir folder;
    std::vector<std::string> argv{"sb"};
    std::vector<std::string> sent;
    for (unsigned i = 0; i < 1000; ++i) {
        std::string name = std::to_string(i) + ".f";
        sent.push_back(test::every_byte(i % 7 == 0 ? 0 : (i * 37) % 3000, i));
        test::write_file(folder / name, sent.back());
        argv.push_back(name);
    }
    test::MemoryReceiveHost host;
    protocol::ReceiverOptions options;
    options.protocol = Protocol::ymodem;
    auto receiver = protocol::make_block_receiver(options, host);
    test::FarProgram far(argv, folder.str());
    auto pumped = test::pump_engine(*receiver, far.fd(), test::scaled(120s));
    ASSERT_TRUE(pumped.finished) << far.errors();
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
    EXPECT_EQ(far.wait(test::scaled(10s)), 0) << far.errors();
    ASSERT_EQ(host.files().size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(host.files()[i].info.name, std::to_string(i) + ".f");
        EXPECT_EQ(host.files()[i].data, sent[i]) << i;
    }
}

// Under valgrind the test's own work is slow: what these check there holds
// for a smaller file.
std::size_t large_size() { return test::under_valgrind() ? 4u << 20 : 64u << 20; }

TEST(LrzszLarge, SixtyFourMebibytesFromSbStreaming)
{
    test::TempDir folder;
    std::string data = test::every_byte(large_size(), 64);
    test::write_file(folder / "big.bin", data);
    test::MemoryReceiveHost host;
    protocol::ReceiverOptions options;
    options.protocol = Protocol::ymodem_g;
    auto receiver = protocol::make_block_receiver(options, host);
    test::FarProgram far({"sb", "-k", "big.bin"}, folder.str());
    auto pumped = test::pump_engine(*receiver, far.fd(), test::scaled(120s));
    ASSERT_TRUE(pumped.finished) << far.errors();
    EXPECT_EQ(receiver->outcome().kind, Outcome::Kind::complete) << receiver->outcome().reason;
    EXPECT_EQ(far.wait(test::scaled(10s)), 0) << far.errors();
    ASSERT_EQ(host.files().size(), 1u);
    EXPECT_TRUE(host.files()[0].data == data);
    EXPECT_EQ(receiver->counters().total_bytes, data.size());
}

TEST(LrzszLarge, SixtyFourMebibytesToRb)
{
    test::TempDir folder;
    std::string data = test::every_byte(large_size(), 65);
    test::MemorySendHost host({memory_file("big.bin", data)});
    protocol::SenderOptions options;
    options.protocol = Protocol::ymodem;
    auto sender = protocol::make_block_sender(options, host);
    test::FarProgram far({"rb"}, folder.str());
    auto pumped = test::pump_engine(*sender, far.fd(), test::scaled(100s));
    ASSERT_TRUE(pumped.finished) << far.errors();
    EXPECT_EQ(sender->outcome().kind, Outcome::Kind::complete) << sender->outcome().reason;
    EXPECT_EQ(far.wait(test::scaled(10s)), 0) << far.errors();
    EXPECT_TRUE(test::read_file(folder / "big.bin") == data);
}

// ---- A pseudo-terminal between us and the far side, lrzsz behind it on a
// socketpair.

struct PtyCase {
    const char* name;
    bool we_send;
    std::vector<std::string> far;
    Protocol protocol;
};

// gtest would print the raw bytes, padding and all.
std::ostream& operator<<(std::ostream& out, const PtyCase& c) { return out << c.name; }

const PtyCase pty_cases[] = {
    {"sb_1k_to_us", false, {"sb", "-k", "sent.bin"}, Protocol::ymodem},
    {"sb_streaming_to_us", false, {"sb", "-k", "sent.bin"}, Protocol::ymodem_g},
    {"us_to_rb", true, {"rb"}, Protocol::ymodem},
};

class ThroughAPty : public testing::TestWithParam<PtyCase> {};

TEST_P(ThroughAPty, EveryByteArrivesAsSent)
{
    const PtyCase& c = GetParam();
    test::TempDir folder;
    std::string data = test::every_byte(40'000, 21);
    if (!c.we_send)
        test::write_file(folder / "sent.bin", data);
    test::FarLine relay;
    relay.start(c.far, folder.str());
    int fd = test::open_pty_line(relay.device());
    ASSERT_GE(fd, 0) << relay.errors();
    test::MemorySendHost send_host({memory_file("sent.bin", data)});
    test::MemoryReceiveHost receive_host;
    std::unique_ptr<protocol::Engine> engine;
    if (c.we_send) {
        protocol::SenderOptions options;
        options.protocol = c.protocol;
        engine = protocol::make_block_sender(options, send_host);
    } else {
        protocol::ReceiverOptions options;
        options.protocol = c.protocol;
        engine = protocol::make_block_receiver(options, receive_host);
    }
    auto pumped = test::pump_engine(*engine, fd, test::scaled(60s));
    ::tcdrain(fd);
    EXPECT_TRUE(pumped.finished) << relay.errors();
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
    // socat may fail to hand the far side a last answer it no longer reads:
    // only that it ends says something.
    EXPECT_TRUE(relay.wait(test::scaled(10s)).has_value()) << relay.errors();
    ::close(fd);
    if (c.we_send) {
        EXPECT_TRUE(test::read_file(folder / "sent.bin") == data);
    } else {
        ASSERT_EQ(receive_host.files().size(), 1u);
        EXPECT_TRUE(receive_host.files()[0].data == data);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, ThroughAPty, testing::ValuesIn(pty_cases),
                         [](const testing::TestParamInfo<PtyCase>& info) { return std::string(info.param.name); });

} // namespace
