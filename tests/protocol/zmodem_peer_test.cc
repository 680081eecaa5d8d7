// Our ZMODEM engines against lrzsz's sz and rz on a socketpair, both ways:
// every byte value, empty files, names with blanks and UTF-8, escaped
// controls, resume, a large file and a large batch.
#include <gtest/gtest.h>

#include <filesystem>

#include <termios.h>
#include <unistd.h>

#include "engine_pump.hh"
#include "memory_hosts.hh"
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"
#include "zmodem_engines.hh"

namespace {

using namespace daxi::protocol;
using daxi::test::every_byte;
using daxi::test::FarProgram;
using daxi::test::MemoryFile;
using daxi::test::MemoryReceiveHost;
using daxi::test::MemorySendHost;
using daxi::test::pump_engine;
using daxi::test::TempDir;

// Every pump_engine call below gets this one limit, the 64 MiB file as well as the small ones, so
// it has to leave room for the slowest transfer.
const auto bound = daxi::test::scaled(std::chrono::seconds(60));

// Both strings are taken by value and moved on, so a caller that passes a named string keeps its
// own to compare with afterwards. Mode and time are fixed, which makes name and data the only
// differences between test files.
MemoryFile file(std::string name, std::string data)
{
    MemoryFile f;
    f.info.name = std::move(name);
    f.data = std::move(data);
    f.info.mode = 0600;
    f.info.modified = 1600000000;
    return f;
}

// Runs our sender against rz ARGS in folder; returns rz's exit status.
std::optional<int> send_to_rz(std::vector<MemoryFile> files, std::vector<std::string> rz_args, TempDir& folder,
                              MemorySendHost& host, SenderOptions options = {})
{
    std::vector<std::string> argv{"rz"};
    argv.insert(argv.end(), rz_args.begin(), rz_args.end());
    // rz runs with folder as its working directory, so what it receives lands where the caller
    // then looks for it.
    FarProgram rz(argv, folder.str());
    // What is sent comes from host, which the caller has filled beforehand. That is why several
    // callers pass an empty list for files.
    auto engine = make_zmodem_sender(options, host);
    auto result = pump_engine(*engine, rz.fd(), bound);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
    auto status = rz.wait(std::chrono::seconds(10));
    // An empty optional also compares unequal to 0, so a wait that yields no status fails the test
    // just as a nonzero exit does.
    if (status != 0)
        ADD_FAILURE() << "rz: " << rz.errors();
    (void)files;
    return status;
}

TEST(ZmodemPeer, OurSenderToRz)
{
    // Escaping can be asked for from either end: rz's -e makes the receiver demand it while our
    // options stay at their defaults, and escape_controls turns it on from our side alone.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        SenderOptions options;
    } cases[] = {
        {"plain", {"-q"}, {}},
        {"rz escapes controls", {"-q", "-e"}, {}},
        {"we escape controls", {"-q"}, [] { SenderOptions o; o.escape_controls = true; return o; }()},
    };
    for (const Case& c : cases) {
        // Each case has a folder of its own, so a file left by an earlier case can neither pass
        // the checks nor get in rz's way.
        TempDir folder;
        // The two escaped sequences are UTF-8 characters of two and three bytes, so the name
        // checks that bytes above 0x7F pass unchanged as well as blanks.
        std::vector<MemoryFile> files{file("every.bin", every_byte(300000)), file("empty", ""),
                                      file("a name with blanks \xc3\xa9\xe2\x82\xac", "utf-8\n")};
        MemorySendHost host(files);
        send_to_rz(files, c.args, folder, host, c.options);
        // The contents are compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a
        // mismatch does not print hundreds of thousands of binary bytes. The other large
        // comparisons here do the same.
        for (const auto& f : files)
            EXPECT_TRUE(daxi::test::file_bytes(folder / f.info.name) == f.data) << c.what << ": " << f.info.name;
        for (const auto& r : host.results())
            EXPECT_EQ(r.kind, FileResult::Kind::complete) << c.what << ": " << r.reason;
    }
}

TEST(ZmodemPeer, SzToOurReceiver)
{
    // The args change what sz does and the options what we do. In the last case every.bin, at
    // 300000 bytes, is more than 73 times the 4096-byte buffer, so it cannot fit there at once.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        ReceiverOptions options;
    } cases[] = {
        {"plain", {}, {}},
        {"sz escapes controls", {"-e"}, {}},
        {"we ask for escaped controls", {}, [] { ReceiverOptions o; o.escape_controls = true; return o; }()},
        {"CRC-16 frames and a window", {"-o", "-w", "2048"}, {}},
        {"a 4 KiB receive buffer", {}, [] { ReceiverOptions o; o.buffer_size = 4096; return o; }()},
    };
    for (const Case& c : cases) {
        TempDir folder;
        std::string every = every_byte(300000, 3);
        daxi::test::write_file(folder / "every.bin", every);
        daxi::test::write_file(folder / "empty", "");
        // The dot after \xa9 also ends the hex escape. A digit or a letter from a to f in its
        // place would be read as part of the escape.
        daxi::test::write_file(folder / "blank \xc3\xa9.txt", "utf-8\n");
        std::vector<std::string> argv{"sz", "-q"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // sz sends the files in the order of its arguments, and the checks on files()[0], [1] and
        // [2] below rely on this order.
        for (const char* name : {"every.bin", "empty", "blank \xc3\xa9.txt"})
            argv.push_back(name);
        FarProgram sz(argv, folder.str());
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver(c.options, host);
        auto result = pump_engine(*engine, sz.fd(), bound);
        EXPECT_TRUE(result.finished) << c.what;
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << c.what << ": " << engine->outcome().reason;
        EXPECT_EQ(sz.wait(std::chrono::seconds(10)), 0) << c.what << ": " << sz.errors();
        // This has to be an ASSERT, because the lines after it index three entries. A failure
        // leaves the whole test, so the remaining cases do not run.
        ASSERT_EQ(host.files().size(), 3u) << c.what;
        EXPECT_TRUE(host.files()[0].data == every) << c.what;
        EXPECT_EQ(host.files()[0].info.name, "every.bin");
        EXPECT_EQ(host.files()[1].data, "");
        EXPECT_EQ(host.files()[2].info.name, "blank \xc3\xa9.txt");
        EXPECT_EQ(host.files()[2].data, "utf-8\n");
        for (const auto& f : host.files()) {
            // result can be unset, so it is tested before the next line dereferences it.
            ASSERT_TRUE(f.result);
            EXPECT_EQ(f.result->kind, FileResult::Kind::complete) << c.what;
        }
        EXPECT_TRUE(result.left.empty()) << c.what;
    }
}

// rz -r holds the first part: we go on from there.
TEST(ZmodemPeer, RzResumesWhereItsFileEnds)
{
    TempDir folder;
    std::string data = every_byte(50000, 5);
    // rz starts with the first 12345 of 50000 bytes, which leaves 37655 to come. They are the true
    // start of data, so the joined file must equal data as a whole.
    daxi::test::write_file(folder / "r.bin", data.substr(0, 12345));
    MemorySendHost host({file("r.bin", data)});
    SenderOptions options;
    // Both ends take part in the resume: this option on our side, -r on rz's.
    options.ask_resume = true;
    send_to_rz({}, {"-q", "-r"}, folder, host, options);
    EXPECT_TRUE(daxi::test::file_bytes(folder / "r.bin") == data);
    ASSERT_EQ(host.results().size(), 1u);
    EXPECT_EQ(host.results()[0].kind, FileResult::Kind::complete);
}

// sz -r: our host holds the first part and says so.
TEST(ZmodemPeer, SzResumesWhereOurHostSays)
{
    TempDir folder;
    std::string data = every_byte(40000, 6);
    daxi::test::write_file(folder / "r.bin", data);
    FarProgram sz({"sz", "-q", "-r", "r.bin"}, folder.str());
    MemoryReceiveHost host;
    // The answer has to be in place before the pump runs, since the host is asked when sz offers
    // the file.
    host.answer = [](const FileInfo& info) {
        EXPECT_EQ(info.conversion, 3);  // ZCRESUM
        Acceptance a;
        a.offset = 10000;
        return a;
    };
    auto engine = make_zmodem_receiver({}, host);
    auto result = pump_engine(*engine, sz.fd(), bound);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(sz.wait(std::chrono::seconds(10)), 0);
    ASSERT_EQ(host.files().size(), 1u);
    // The host holds only what came over the line: the 30000 bytes from offset 10000 on, without
    // the first part it claimed to have.
    EXPECT_TRUE(host.files()[0].data == data.substr(10000));
}

// rb speaks only YMODEM: we go on as YMODEM.
TEST(ZmodemPeer, OurSenderToRbGoesOnAsYmodem)
{
    TempDir folder;
    std::string data = every_byte(20000, 9);
    MemorySendHost host({file("y.bin", data), file("two", "2")});
    FarProgram rb({"rb", "-q"}, folder.str());
    auto engine = make_zmodem_sender({}, host);
    auto result = pump_engine(*engine, rb.fd(), bound);
    EXPECT_TRUE(result.finished);
    // The engine was made as a ZMODEM sender and changes over only on meeting rb, so protocol() is
    // asked after the pump.
    EXPECT_EQ(engine->protocol(), Protocol::ymodem);
    EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
    EXPECT_EQ(rb.wait(std::chrono::seconds(10)), 0) << rb.errors();
    // YMODEM sends blocks of 128 or 1024 bytes, and neither 20000 bytes nor the single byte of
    // "two" fills its last block. The files match exactly only if rb learns their lengths and cuts
    // the padding.
    EXPECT_TRUE(daxi::test::file_bytes(folder / "y.bin") == data);
    EXPECT_EQ(daxi::test::read_file(folder / "two"), "2");
}

// zmodem.js, driven by a script of our own, both ways.
const std::string peer_script = std::string(DAXI_SOURCE_ROOT) + "/tests/protocol/peers/zmodem_peer.js";

// The path is built from the source root, so the answer does not depend on the directory the test
// is started in.
bool zmodem_js_installed()
{
    return std::filesystem::exists(std::string(DAXI_SOURCE_ROOT) + "/tests/protocol/peers/node_modules/zmodem.js");
}

TEST(ZmodemPeer, ZmodemJsBothWays)
{
    if (!zmodem_js_installed())
        GTEST_SKIP() << "zmodem.js is not installed: run scripts/install-deps";
    std::string every = every_byte(200000, 13);
    {
        TempDir folder;
        daxi::test::write_file(folder / "every.bin", every);
        daxi::test::write_file(folder / "empty", "");
        daxi::test::write_file(folder / "blank \xc3\xa9", "utf-8\n");
        // The word after the script is the peer's role, the opposite of ours: here it sends and we
        // receive, and in the second half it is told to receive.
        FarProgram js({"node", peer_script, "send", "every.bin", "empty", "blank \xc3\xa9"}, folder.str());
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver({}, host);
        auto result = pump_engine(*engine, js.fd(), bound);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
        EXPECT_EQ(js.wait(std::chrono::seconds(10)), 0) << js.errors();
        ASSERT_EQ(host.files().size(), 3u) << js.errors();
        EXPECT_TRUE(host.files()[0].data == every);
        EXPECT_EQ(host.files()[1].data, "");
        EXPECT_EQ(host.files()[2].info.name, "blank \xc3\xa9");
        EXPECT_EQ(host.files()[2].data, "utf-8\n");
    }
    {
        TempDir folder;
        MemorySendHost host({file("every.bin", every), file("empty", ""), file("blank \xc3\xa9", "utf-8\n")});
        FarProgram js({"node", peer_script, "receive"}, folder.str());
        auto engine = make_zmodem_sender({}, host);
        auto result = pump_engine(*engine, js.fd(), bound);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
        EXPECT_EQ(js.wait(std::chrono::seconds(10)), 0) << js.errors();
        EXPECT_TRUE(daxi::test::file_bytes(folder / "every.bin") == every);
        EXPECT_EQ(daxi::test::file_bytes(folder / "empty"), "");
        EXPECT_EQ(daxi::test::file_bytes(folder / "blank \xc3\xa9"), "utf-8\n");
    }
}

// A pseudo-terminal between us and lrzsz, which runs behind it on a
// socketpair.
TEST(ZmodemPeer, ThroughAPseudoTerminal)
{
    std::string data = every_byte(100000, 17);
    for (bool we_send : {true, false}) {
        TempDir folder;
        if (!we_send)
            daxi::test::write_file(folder / "sent.bin", data);
        daxi::test::FarLine relay;
        // Braced lists cannot be the arms of a conditional expression, so both spell out the
        // vector type.
        relay.start(we_send ? std::vector<std::string>{"rz", "-q"} : std::vector<std::string>{"sz", "-q", "sent.bin"},
                    folder.str());
        int fd = daxi::test::open_pty_line(relay.device());
        ASSERT_GE(fd, 0) << relay.errors();
        // Both hosts are made in either direction, though only one is used. They are declared
        // before the engine and so outlive it.
        MemorySendHost send_host({file("sent.bin", data)});
        MemoryReceiveHost receive_host;
        auto engine = we_send ? make_zmodem_sender({}, send_host) : make_zmodem_receiver({}, receive_host);
        auto pumped = pump_engine(*engine, fd, bound);
        ::tcdrain(fd);
        EXPECT_TRUE(pumped.finished) << relay.errors();
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
        // The far program is waited for before fd is closed, because closing our end earlier could
        // hang up the line while it is still finishing.
        EXPECT_EQ(relay.wait(std::chrono::seconds(10)), 0) << relay.errors();
        ::close(fd);
        if (we_send) {
            EXPECT_TRUE(daxi::test::file_bytes(folder / "sent.bin") == data);
        } else {
            ASSERT_EQ(receive_host.files().size(), 1u);
            EXPECT_TRUE(receive_host.files()[0].data == data);
        }
    }
}

// Under valgrind what it checks is memory, and 4 MiB show it.
std::size_t large_size() { return daxi::test::under_valgrind() ? 4u << 20 : 64u << 20; }

TEST(ZmodemPeer, A64MiBFileEachWay)
{
    // That is 64u << 20 = 67108864 bytes, or 4194304 under valgrind. Both halves use the same
    // string, so it is copied into the host and not moved.
    std::string big = every_byte(large_size(), 8);
    {
        TempDir folder;
        MemorySendHost host({file("big.bin", big)});
        send_to_rz({}, {"-q"}, folder, host);
        EXPECT_TRUE(daxi::test::file_bytes(folder / "big.bin") == big);
    }
    {
        TempDir folder;
        daxi::test::write_file(folder / "big.bin", big);
        FarProgram sz({"sz", "-q", "big.bin"}, folder.str());
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver({}, host);
        auto result = pump_engine(*engine, sz.fd(), bound);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
        EXPECT_EQ(sz.wait(std::chrono::seconds(10)), 0) << sz.errors();
        ASSERT_EQ(host.files().size(), 1u);
        EXPECT_TRUE(host.files()[0].data == big);
    }
}

TEST(ZmodemPeer, ABatchOfAThousandFilesEachWay)
{
    std::vector<MemoryFile> files;
    for (int i = 0; i < 1000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%d", i);
        // Sizes run from 0 at i = 0 to 2999 at i = 857 and wrap on the way: 428 gives 2996, 429
        // gives 3. As 7 and 3000 share no factor, no two of the thousand sizes are equal, so
        // contents that end up under the wrong name are noticed.
        files.push_back(file(name, every_byte(std::size_t(i * 7 % 3000), unsigned(i))));
    }
    {
        TempDir folder;
        MemorySendHost host(files);
        send_to_rz({}, {"-q"}, folder, host);
        for (const auto& f : files)
            ASSERT_TRUE(daxi::test::file_bytes(folder / f.info.name) == f.data) << f.info.name;
        // There must be one result for each file, the empty f0 included.
        EXPECT_EQ(host.results().size(), files.size());
    }
    {
        TempDir folder;
        std::vector<std::string> argv{"sz", "-q"};
        for (const auto& f : files) {
            daxi::test::write_file(folder / f.info.name, f.data);
            // The names go to sz in the order of files, which lets the loop at the end compare the
            // two lists index by index.
            argv.push_back(f.info.name);
        }
        FarProgram sz(argv, folder.str());
        MemoryReceiveHost host;
        auto engine = make_zmodem_receiver({}, host);
        auto result = pump_engine(*engine, sz.fd(), bound);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(engine->outcome().kind, Outcome::Kind::complete) << engine->outcome().reason;
        EXPECT_EQ(sz.wait(std::chrono::seconds(10)), 0) << sz.errors();
        ASSERT_EQ(host.files().size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(host.files()[i].info.name, files[i].info.name);
            // ASSERT stops at the first file that differs, where EXPECT could report up to a
            // thousand failures for a single slip in the batch.
            ASSERT_TRUE(host.files()[i].data == files[i].data) << files[i].info.name;
        }
    }
}

} // namespace
