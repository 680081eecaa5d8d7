// The transfer program against far programs other than the loopback's, as a
// user meets them: lrzsz's sb and rb on the line through the menu's YMODEM-g
// keys, python3-xmodem and zmodem.js on a pty line, every byte value.
#include <gtest/gtest.h>

#include <filesystem>

#include "made_work_dir.hh"
#include "menu_screen.hh"
#include "transfer_fixture.hh"
#include "work_dir.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// Every byte value, then random ones: size bytes in all.
std::string write_every_byte(const std::string& path, size_t size, unsigned seed)
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += write_random_file(path, size - 256, seed);
    write_file(path, bytes);
    return bytes;
}

// The screen's rows as one line: the summary wraps at 80 columns.
std::string joined(const std::string& screen)
{
    std::string line;
    for (char each : screen)
        if (each != '\n' && each != ' ')
            line += each;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    return line;
}

// Alt+G asks the far sb to stream, which it does on 'G'; Ctrl+G sends to an
// rb that asks with 'C' only, so the send falls back to YMODEM. The summary
// names what was used.
TEST(MenuYmodemG, AltGStreamsFromSbAndCtrlGFallsBackToRb)
{
    struct Case {
        const char* name;
        std::string key;
        bool upload;
        std::vector<std::string> far;
        std::string said;
    };
    const Case cases[] = {
        {"Alt+G from sb", alt('g'), false, {"sb", "-q", "FILE.ZIP"}, "by YMODEM-g in "},
        {"Ctrl+G to rb", ctrl('g'), true, {"rb", "-q"}, "by YMODEM in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        FarLine line;
        std::string work = made_work_dir(root, line.device());
        ASSERT_FALSE(work.empty());
        make_folder(work + "/far");
        const size_t size = under_valgrind() ? 20'000 : 200'000;
        std::string source = c.upload ? work + "/upload/FILE.ZIP" : work + "/far/FILE.ZIP";
        std::string bytes = write_every_byte(source, size, 31);
        std::string target = c.upload ? work + "/far/FILE.ZIP" : work + "/download/FILE.ZIP";
        line.start(c.far, work + "/far");

        auto env = default_env();
        env["DAXI_HOLD_SECONDS"] = "60";
        env["DAXI_LOCK_DIR"] = root.path();
        PtySession menu(SessionOptions{{bin_path("daxi")}, env, work, 80, 25});
        ASSERT_TRUE(menu.wait_until([&] { return waits_at_menu(menu, line.device()); }, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        menu.send(c.key);
        if (c.upload) {
            ASSERT_TRUE(menu.wait_until([&] { return asks_for_a_name(menu); }, 10s)) << menu.screen_text();
            menu.send("FILE.ZIP\r");
        }
        ASSERT_TRUE(menu.wait_for_text("Press a key to return (", 60s)) << menu.screen_text();
        EXPECT_NE(joined(menu.screen_text()).find(c.said), std::string::npos) << menu.screen_text();
        ASSERT_TRUE(wait_for([&] { return read_file(target) == bytes; }, 10s)) << menu.screen_text();
        menu.send(" ");
        ASSERT_TRUE(menu.wait_until([&] {
            return waits_at_menu(menu, line.device()) && menu.screen_text().find("Press a key") == std::string::npos;
        }, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        EXPECT_EQ(menu.quit_with_f4(10s), 1);
    }
}

const std::string xmodem_peer = DAXI_SOURCE_ROOT "/tests/protocol/peers/xmodem_peer.py";
const std::string zmodem_peer = DAXI_SOURCE_ROOT "/tests/protocol/peers/zmodem_peer.js";

bool zmodem_js_installed()
{
    return std::filesystem::exists(std::string(DAXI_SOURCE_ROOT) + "/tests/protocol/peers/node_modules/zmodem.js");
}

struct PeerCase {
    const char* name;
    std::vector<std::string> far;   // run in the far folder on the line
    std::string command;            // dsz's
    bool we_send;
    bool xmodem;                    // the copy is padded to 128 bytes
    bool needs_zmodem_js;
};

std::ostream& operator<<(std::ostream& out, const PeerCase& c) { return out << c.name; }

const PeerCase peer_cases[] = {
    {"sx_to_python", {"/usr/bin/python3", xmodem_peer, "receive", "f.bin", "crc"}, "sx", true, true, false},
    {"rx_from_python", {"/usr/bin/python3", xmodem_peer, "send", "f.bin", "xmodem1k"}, "rx", false, true, false},
    {"sz_to_zmodem_js", {"node", zmodem_peer, "receive"}, "sz", true, false, true},
    {"rz_from_zmodem_js", {"node", zmodem_peer, "send", "f.bin"}, "rz", false, false, true},
};

class FarPeer : public testing::TestWithParam<PeerCase> {};

TEST_P(FarPeer, EveryByteArrivesAsSent)
{
    const PeerCase& c = GetParam();
    if (c.needs_zmodem_js && !zmodem_js_installed())
        GTEST_SKIP() << "zmodem.js is not installed: run scripts/install-deps";
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "here");
    // Just short of a multiple of 1024, so that the padding of a 1K XMODEM
    // sender's last block is the same as that of a 128-byte one.
    const size_t size = (under_valgrind() ? 10 : 100) * 1024 - 100;
    std::string from = c.we_send ? work / "here/f.bin" : work / "far/f.bin";
    std::string to = c.we_send ? work / "far/f.bin" : work / "here/f.bin";
    std::string bytes = write_every_byte(from, size, 41);
    FarLine line;
    line.start(c.far, work / "far");
    std::vector<std::string> words{"port", line.device(), c.command, c.we_send ? from : to};
    if (!c.xmodem && !c.we_send)
        words.back() = work / "here/";
    auto result = run_dsz({words, {{"DAXI_LOCK_DIR", work.path()}}, work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    ASSERT_TRUE(wait_for_file(to, 10s)) << result.screen;
    if (c.xmodem)
        EXPECT_TRUE(wait_for([&] { return is_xmodem_copy(bytes, read_file(to)); }, 10s)) << result.screen;
    else
        EXPECT_TRUE(wait_for([&] { return read_file(to) == bytes; }, 10s)) << result.screen;
}

INSTANTIATE_TEST_SUITE_P(OnAPtyLine, FarPeer, testing::ValuesIn(peer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace daxi::test
