// Transfers over pseudo-terminal lines with a separate lrzsz at the far end:
// through socat as an outside program would, and through a peer the test
// can hold midway to see the display, hang up, press Ctrl+C or time out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <regex>

#include <termios.h>
#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

std::string lock_name(const std::string& device)
{
    char resolved[4096];
    std::string path = ::realpath(device.c_str(), resolved) ? resolved : device;
    std::string name = path.substr(5);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

// A line named by a link, lrzsz at its far end.
TEST(LinkedLine, ZmodemBothWaysByteIdentical)
{
    struct Case {
        const char* name;
        bool upload;
    };
    for (const Case c : {Case{"send", true}, Case{"receive", false}}) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "far");
        make_folder(work / "dl");
        std::string source = c.upload ? work / "FILE.ZIP" : work / "far/FILE.ZIP";
        std::string bytes = write_random_file(source, 300'000, 11);
        std::string tty = work / "ttyV0";
        FarLine far;
        far.name_as(tty);
        far.start(c.upload ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "FILE.ZIP"}, work / "far");

        // A lock left by a program that has ended is taken over.
        Child gone({"true"}, "");
        ASSERT_TRUE(gone.wait(10s));
        std::string lock = work / lock_name(tty);
        write_file(lock, std::to_string(gone.pid()) + "\n");

        std::vector<std::string> words = c.upload
            ? std::vector<std::string>{"port", tty, "sz", "-rr", source}
            : std::vector<std::string>{"port", tty, "speed", "115200", "rz", work / "dl/"};
        auto result = run_dsz({words, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_TRUE(far.wait(10s).has_value());
        EXPECT_EQ(read_file(c.upload ? work / "far/FILE.ZIP" : work / "dl/FILE.ZIP"), bytes);
        EXPECT_FALSE(std::filesystem::exists(lock)) << "lock file left behind";
        EXPECT_NE(result.screen.find(c.upload ? "Sent FILE.ZIP (300000 bytes) to " + tty
                                              : "Received FILE.ZIP (300000 bytes) into " + work / "dl/"),
                  std::string::npos)
            << result.screen;
    }
}

// The peer never answers: each kind ends after the idle time, with the
// line's own settings back.
TEST(SilentLine, EndsAfterTheIdleTimeAndRestoresTheLine)
{
    for (const std::string command : {"sz", "sb", "sx", "rz", "rb", "rx"}) {
        SCOPED_TRACE(command);
        TempDir work;
        write_random_file(work / "a.bin", 5000, 12);
        FarLine line;
        termios before {};
        ::tcgetattr(line.slave_fd(), &before);
        ::cfsetispeed(&before, B2400);
        ::cfsetospeed(&before, B2400);
        before.c_lflag |= ECHO | ICANON;
        ::tcsetattr(line.slave_fd(), TCSANOW, &before);

        std::string path = command[0] == 's' ? work / "a.bin" : work.str();
        auto started = std::chrono::steady_clock::now();
        auto result = run_dsz({{"port", line.device(), "speed", "115200", command, path},
                               {{"DAXI_IDLE_SECONDS", "1"}, {"DAXI_LOCK_DIR", work.path()}},
                               work.path()},
                              20s);
        ASSERT_EQ(result.status, 1) << result.screen;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        EXPECT_TRUE(std::regex_search(result.screen,
                                      std::regex("Transfer failed: no answer from the other end for 1\\.[0-9] s")))
            << result.screen;

        termios after {};
        ::tcgetattr(line.slave_fd(), &after);
        EXPECT_EQ(::cfgetospeed(&after), speed_t(B2400));
        EXPECT_EQ(after.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_TRUE(files_in(work.path()) == std::vector<std::string>{"a.bin"}) << "left a file behind";
    }
}

// Started with its standard output closed, dsz must not open the line as
// descriptor 1 and write its display onto it.
TEST(SilentLine, ClosedStandardOutputNeverReachesTheLine)
{
    TempDir work;
    FarLine line;
    Child dsz({"/bin/sh", "-c", "DAXI_IDLE_SECONDS=1 DAXI_LOCK_DIR=\"$1\" exec \"$0\" port \"$2\" rz \"$1\" >&-",
               bin_path("dsz"), work.path(), line.device()},
              work.path());
    ASSERT_EQ(dsz.wait(20s), 1);
    std::string heard;
    char bytes[4096];
    for (ssize_t n; (n = ::read(line.far_fd(), bytes, sizeof bytes)) > 0;)
        heard.append(bytes, size_t(n));
    EXPECT_NE(heard.find("**\x18" "B01"), std::string::npos) << "rz's start signal went out";
    EXPECT_EQ(heard.find("ZMODEM receive"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("Transfer failed"), std::string::npos) << heard;
}

class HeldLine : public testing::Test {
protected:
    // A ZMODEM download from a peer held after `held` bytes.
    std::unique_ptr<PtySession> start_held_download(size_t held, std::map<std::string, std::string> env = {},
                                                    const std::string& program = "dsz", int columns = 400,
                                                    std::vector<std::string> line_words = {})
    {
        make_folder(work / "far");
        make_folder(work / "dl");
        bytes = write_random_file(work / "far/big.bin", 300'000, 13);
        peer.hold_after(held);
        peer.start({"sz", "big.bin"}, work / "far");
        env["DAXI_LOCK_DIR"] = work.path();
        std::vector<std::string> words{"port", peer.device()};
        words.insert(words.end(), speed_words.begin(), speed_words.end());
        words.insert(words.end(), line_words.begin(), line_words.end());
        words.insert(words.end(), {"rz", "-rrm", work / "dl/"});
        DszRun run(words, env, work.path());
        run.program = program;
        run.columns = columns;
        auto session = start_dsz(run);
        EXPECT_TRUE(session->wait_until([&] { return peer.forwarded() >= held; }, 10s));
        return session;
    }
    TempDir work;
    FarLine peer;
    std::string bytes;
    std::vector<std::string> speed_words{"speed", "115200"};
};

// The menu's upload lines name no speed: the menu hands its setting on in
// DAXI_SPEED. A line that names one wins.
TEST_F(HeldLine, SpeedFromTheEnvironmentWhenTheLineNamesNone)
{
    speed_words.clear();
    auto session = start_held_download(30'000, {{"DAXI_SPEED", "57600"}});
    termios during {};
    ::tcgetattr(peer.slave_fd(), &during);
    EXPECT_EQ(::cfgetospeed(&during), speed_t(B57600));
    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
}

TEST_F(HeldLine, SpeedTheLineNamesWinsOverTheEnvironment)
{
    auto session = start_held_download(30'000, {{"DAXI_SPEED", "57600"}});
    termios during {};
    ::tcgetattr(peer.slave_fd(), &during);
    EXPECT_EQ(::cfgetospeed(&during), speed_t(B115200));
    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
}

TEST_F(HeldLine, HangUpEndsAtOnce)
{
    auto session = start_held_download(60'000, {{"DSZLOG", work / "dsz.log"}});
    peer.hang_up();
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(session->wait_exit(10s), 1) << session->screen_text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);  // well before the 30 s idle time
    session->wait_quiet(50ms, 500ms);
    EXPECT_NE(session->screen_text().find("Transfer failed: the line hung up; partial file kept: " + work / "dl/big.bin"),
              std::string::npos)
        << session->screen_text();
    // The log says the carrier was lost, with what arrived.
    auto kept = std::filesystem::file_size(work / "dl/big.bin");
    std::regex lost("L +" + std::to_string(kept) + " 115200 bps +[0-9]+ cps   0 errors     0 +[0-9]+ " + work.str()
                    + "/dl/big\\.bin -1\n");
    EXPECT_TRUE(std::regex_match(read_file(work / "dsz.log"), lost)) << read_file(work / "dsz.log");
}

TEST_F(HeldLine, CtrlCEndsCleanlyWithTheLineRestored)
{
    termios before {};
    ::tcgetattr(peer.slave_fd(), &before);
    ::cfsetospeed(&before, B1200);
    ::cfsetispeed(&before, B1200);
    ::tcsetattr(peer.slave_fd(), TCSANOW, &before);

    auto session = start_held_download(60'000);
    // The lock is there while dsz runs, so that its absence afterwards says
    // Ctrl+C took it away.
    const std::string lock = work / lock_name(peer.device());
    char holder[16];
    std::snprintf(holder, sizeof holder, "%10d\n", session->pid());
    EXPECT_EQ(read_file(lock), holder);
    session->send(ctrl('c'));
    ASSERT_EQ(session->wait_exit(10s), 1) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    EXPECT_NE(session->screen_text().find("Transfer failed: cancelled by Ctrl+C; the line is restored"),
              std::string::npos)
        << session->screen_text();
    termios after {};
    ::tcgetattr(peer.slave_fd(), &after);
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B1200));
    EXPECT_FALSE(std::filesystem::exists(lock));
}

struct LineWords {
    const char* name;
    std::vector<std::string> words;
    bool rts_cts;
    bool ignore_carrier;
};

void PrintTo(const LineWords& words, std::ostream* out) { *out << words.name; }

class LineSetUp : public HeldLine, public testing::WithParamInterface<LineWords> {};

// While a transfer runs the line is raw 8N1 at the speed asked for, with no
// software flow control; RTS/CTS and carrier as the words say. Afterwards
// its own settings are back.
TEST_P(LineSetUp, DuringTheTransferAndAfter)
{
    const LineWords& line = GetParam();
    termios before {};
    ::tcgetattr(peer.slave_fd(), &before);
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_lflag |= ICANON | ISIG;  // not ECHO: the peer would hear itself before dsz opens the line
    before.c_cflag |= PARENB;
    before.c_cflag = line.ignore_carrier ? (before.c_cflag & ~tcflag_t(CLOCAL)) : (before.c_cflag | CLOCAL);
    ::tcsetattr(peer.slave_fd(), TCSANOW, &before);
    ::tcgetattr(peer.slave_fd(), &before);

    auto session = start_held_download(30'000, {}, "dsz", 200, line.words);
    termios during {};
    ::tcgetattr(peer.slave_fd(), &during);
    EXPECT_EQ(::cfgetospeed(&during), speed_t(B115200));
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF | IXANY | ICRNL), 0u);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | CREAD), tcflag_t(CS8 | CREAD));
    EXPECT_EQ((during.c_cflag & CRTSCTS) != 0, line.rts_cts);
    EXPECT_EQ((during.c_cflag & CLOCAL) != 0, line.ignore_carrier);
    EXPECT_EQ(during.c_cc[VMIN], 1);
    EXPECT_EQ(during.c_cc[VTIME], 0);

    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
    termios after {};
    ::tcgetattr(peer.slave_fd(), &after);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(read_file(work / "dl/big.bin"), bytes);
}

const LineWords line_words[] = {
    {"plain", {}, false, false},
    {"handshake_on", {"handshake", "on"}, true, false},
    {"handshake_cts", {"handshake", "cts"}, true, false},
    {"handshake_off", {"handshake", "off"}, false, false},
    {"ignore_carrier", {"d"}, false, true},
    {"both_and_carrier", {"handshake", "both", "d"}, true, true},
};

INSTANTIATE_TEST_SUITE_P(Words, LineSetUp, testing::ValuesIn(line_words),
                         [](const auto& info) { return std::string(info.param.name); });

// A download cut off midway keeps its part; the next try with recovery goes
// on from it and ends byte-identical.
TEST_F(HeldLine, InterruptedDownloadResumes)
{
    auto session = start_held_download(100'000, {{"DAXI_IDLE_SECONDS", "1"}});
    ASSERT_EQ(session->wait_exit(15s), 1);
    session->wait_quiet(50ms, 500ms);
    std::smatch match;
    std::string screen = session->screen_text();
    ASSERT_TRUE(std::regex_search(screen, match, std::regex("no answer from the other end for 1\\.[0-9] s; partial file kept: "
                                                            ".*/dl/big\\.bin \\(([0-9]+) bytes\\)")))
        << screen;
    long kept = std::stol(match[1]);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 300'000);

    FarLine again;
    again.start({"sz", "big.bin"}, work / "far");
    auto result = run_dsz({{"port", again.device(), "speed", "115200", "rz", "-rrm", work / "dl/"},
                           {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "dl/big.bin"), bytes);
    ASSERT_TRUE(std::regex_search(result.screen, match, std::regex("big\\.bin resumed at byte ([0-9]+)"))) << result.screen;
    EXPECT_GT(std::stol(match[1]), 0);
    EXPECT_LE(std::stol(match[1]), kept);
}

// A ZMODEM transfer held midway in either direction, to see the display.
struct Direction {
    const char* name;
    bool upload;
};

void PrintTo(const Direction& direction, std::ostream* out) { *out << direction.name; }

class HeldDisplay : public HeldLine, public testing::WithParamInterface<Direction> {
protected:
    // The file is big.bin either way; a send is held by what the peer takes.
    std::unique_ptr<PtySession> start_held(const std::string& program, int columns)
    {
        if (!GetParam().upload) {
            total = 300'000;
            return start_held_download(120'000, {}, program, columns);
        }
        total = 2'000'000;
        make_folder(work / "far");
        bytes = write_random_file(work / "big.bin", total, 38);
        peer.hold_input_after(100'000);
        peer.start({"rz"}, work / "far");
        DszRun run({"port", peer.device(), "speed", "115200", "sz", work / "big.bin"}, {{"DAXI_LOCK_DIR", work.path()}},
                   work.path());
        run.program = program;
        run.columns = columns;
        auto session = start_dsz(run);
        EXPECT_TRUE(session->wait_until([&] { return peer.taken() >= 100'000; }, 10s));
        return session;
    }
    std::string received() { return read_file(GetParam().upload ? work / "far/big.bin" : work / "dl/big.bin"); }
    std::string summary() const
    {
        return (GetParam().upload ? "Sent big.bin (" : "Received big.bin (") + std::to_string(total) + " bytes)";
    }
    std::string title() const { return GetParam().upload ? "ZMODEM send" : "ZMODEM receive"; }
    size_t total = 0;
};

// dsz: one line, updated in place, then the summary on that same line. All
// of it fits 80 columns.
TEST_P(HeldDisplay, LineDisplayShowsProgressInPlace)
{
    auto session = start_held("dsz", 80);
    std::regex progress("^big\\.bin \\[((?:█)*)((?:░)*)\\] ([0-9]+)%  ([0-9]+)/" + std::to_string(total)
                        + " bytes  [0-9.]+ (?:B|KiB|MiB)/s  [0-9]+:[0-9]{2} left$");
    int row = 0;
    std::string text;  // the matched row, which match points into
    std::smatch match;
    ASSERT_TRUE(session->wait_until([&] {
        for (int r = 1; r <= 25; ++r) {
            text = session->row_text(r);
            if (std::regex_search(text, match, progress) && std::stoi(match[3]) > 0) {
                row = r;
                return true;
            }
        }
        return false;
    }, 10s)) << session->screen_text();
    int shown = std::stoi(match[3]);
    EXPECT_LT(shown, 100);
    EXPECT_EQ(long(std::stol(match[4]) * 100 / long(total)), shown);
    EXPECT_EQ(session->row_text(1), title() + " on " + peer.device() + " at 115200 bps");

    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    EXPECT_EQ(session->row_text(row).rfind(summary(), 0), 0u) << session->screen_text();
    EXPECT_EQ(received(), bytes);
}

// gsz: a framed panel over the whole screen, the summary below it.
TEST_P(HeldDisplay, PanelDisplayFillsTheScreen)
{
    auto session = start_held("gsz", 80);
    ASSERT_TRUE(session->wait_until([&] {
        std::string bar = session->row_text(7);
        return session->row_text(5).find("File:      big.bin") != std::string::npos
               && std::regex_search(bar, std::regex("(?:█)+(?:░)+ [1-9][0-9]?%"))
               && std::regex_search(session->row_text(12), std::regex("Time left: [0-9]+:[0-9]{2}"));
    }, 10s)) << session->screen_text();
    EXPECT_EQ(session->text_at(1, 1, 1), "┌");
    EXPECT_EQ(session->text_at(80, 1, 1), "┐");
    EXPECT_EQ(session->text_at(1, 23, 1), "└");
    EXPECT_EQ(session->text_at(80, 23, 1), "┘");
    EXPECT_NE(session->row_text(2).find("gsz  " + title()), std::string::npos);
    EXPECT_NE(session->row_text(4).find("Port:      " + peer.device() + "  115200 bps"), std::string::npos)
        << session->screen_text();
    EXPECT_TRUE(std::regex_search(session->row_text(9),
                                  std::regex("Bytes: +[0-9]+/" + std::to_string(total) + " bytes")))
        << session->screen_text();
    EXPECT_TRUE(std::regex_search(session->row_text(10), std::regex("Rate: +[0-9.]+ (?:B|KiB|MiB)/s")))
        << session->screen_text();

    // A larger terminal gets the panel redrawn whole at its new size.
    session->resize(100, 30);
    ASSERT_TRUE(session->wait_until([&] {
        return session->text_at(100, 1, 1) == "┐" && session->text_at(1, 28, 1) == "└";
    }, 10s)) << session->screen_text();
    EXPECT_EQ(session->text_at(80, 1, 1), "─");
    EXPECT_EQ(session->text_at(1, 23, 1), "│");

    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 0) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    // Under the panel, on as many rows as it wraps to (a long TMPDIR makes
    // the device's name long), the last one just above the cursor's.
    int first = 0;
    for (int r = 24; r <= 29 && !first; ++r)
        if (session->row_text(r).rfind(summary(), 0) == 0)
            first = r;
    EXPECT_GT(first, 0) << session->screen_text();
    EXPECT_FALSE(session->row_text(29).empty()) << session->screen_text();
    EXPECT_NE(session->row_text(7).find("100%"), std::string::npos) << session->screen_text();
    const std::string& raw = session->raw_output();
    EXPECT_GT(raw.rfind("\x1b[?25h"), raw.rfind("\x1b[?25l"));  // the cursor is shown again
    EXPECT_EQ(received(), bytes);
}

const Direction directions[] = {{"receive", false}, {"send", true}};
INSTANTIATE_TEST_SUITE_P(Zmodem, HeldDisplay, testing::ValuesIn(directions),
                         [](const auto& info) { return std::string(info.param.name); });

// On a real line the summary names what the receiver skipped and where it
// resumed.
TEST(LineSummary, NamesWhatTheReceiverSkippedOrResumed)
{
    struct Case {
        const char* name;
        std::vector<std::string> far_files;   // what the sender has, or sends
        std::vector<std::string> here_files;  // what the receiver has already: 5000 bytes to resume, else 100
        bool upload;
        bool resume;
        std::string said;                     // a regular expression
    };
    const Case cases[] = {
        {"download, two skipped", {"old1.bin", "new.bin", "old2.bin"}, {"old1.bin", "old2.bin"}, false, false,
         "Received new\\.bin \\(20000 bytes\\) into .*; old1\\.bin, old2\\.bin already exist in .*; not overwritten"},
        {"download, one resumed", {"part.bin", "new.bin"}, {"part.bin"}, false, true,
         "Received 2 files .*; part\\.bin resumed at byte 5000, the part here checked against the sender's"},
        {"send, one skipped", {"old1.bin", "new.bin"}, {"old1.bin"}, true, false,
         "Sent new\\.bin \\(20000 bytes\\) to .*; skipped by the other end: old1\\.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "send");
        make_folder(work / "receive");
        std::vector<std::string> paths;
        std::map<std::string, std::string> kept;  // what the receiver had of each skipped file
        unsigned seed = 40;
        for (const auto& name : c.far_files) {
            std::string bytes = write_random_file(work / "send/" + name, 20'000, seed++);
            paths.push_back(c.upload ? work / "send/" + name : name);
            bool there = std::find(c.here_files.begin(), c.here_files.end(), name) != c.here_files.end();
            if (!there)
                continue;
            std::string had = c.resume ? bytes.substr(0, 5000) : bytes.substr(0, 100);
            write_file(work / "receive/" + name, had);
            if (!c.resume)
                kept[name] = had;
        }
        FarLine peer;
        std::vector<std::string> far{c.upload ? "rz" : "sz"};
        if (!c.upload)
            far.insert(far.end(), paths.begin(), paths.end());
        peer.start(far, c.upload ? work / "receive" : work / "send");
        std::vector<std::string> words{"port", peer.device(), c.upload ? "sz" : "rz"};
        if (c.resume)
            words.push_back("-rrm");
        if (c.upload)
            words.insert(words.end(), paths.begin(), paths.end());
        else
            words.push_back(work / "receive/");
        auto result = run_dsz({words, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_TRUE(std::regex_search(result.screen, std::regex(c.said))) << result.screen;
        for (const auto& name : c.far_files) {
            if (c.resume || std::find(c.here_files.begin(), c.here_files.end(), name) == c.here_files.end()) {
                EXPECT_EQ(read_file(work / "receive/" + name), read_file(work / "send/" + name)) << name;
            } else {
                EXPECT_EQ(read_file(work / "receive/" + name), kept[name]) << name << " was overwritten";
            }
        }
    }
}

// The far end's cancel is told as the other end cancelling, with what went.
TEST(LineSummary, TheOtherEndCancelling)
{
    TempDir work;
    make_folder(work / "far");
    write_random_file(work / "big.bin", 2'000'000, 45);
    FarLine peer;
    peer.hold_input_after(100'000);
    peer.start({"rz"}, work / "far");
    auto session = start_dsz({{"port", peer.device(), "sz", work / "big.bin"}, {{"DAXI_LOCK_DIR", work.path()}},
                              work.path()});
    ASSERT_TRUE(session->wait_until([&] { return peer.taken() >= 100'000; }, 10s)) << session->screen_text();
    size_t heard = peer.forwarded();  // before the kill: its cancel may be through at once
    ::kill(peer.pid(), SIGTERM);      // rz cancels when told to stop
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() > heard; }, 10s)) << "rz's cancel";
    peer.release();
    ASSERT_EQ(session->wait_exit(15s), 1) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    EXPECT_NE(session->screen_text().find("Transfer failed: the other end cancelled"),
              std::string::npos)
        << session->screen_text();
}

} // namespace
} // namespace daxi::test
