// Reading lrzsz: its stderr lines, and the ZMODEM receiver's headers that
// tell where each file started. Both arrive in pieces of any size.
#include <gtest/gtest.h>

#include "command_line.hh"
#include "lrzsz_messages.hh"
#include "zmodem_watch.hh"

namespace daxi::transfer {
namespace {

// A hex header as a receiver sends it: type, then ZP0..ZP3 (lowest first).
std::string hex_header(int type, unsigned long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "**\x18" "B%02x%02lx%02lx%02lx%02lx1234\r\x8a\x11", type, value & 0xFF,
                  (value >> 8) & 0xFF, (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    return text;
}

TEST(ZmodemWatch, FirstPositionAfterEachInitIsTheFileStart)
{
    struct Case {
        const char* name;
        std::string stream;
        std::vector<long long> starts;
    };
    const Case cases[] = {
        {"fresh file", hex_header(1, 0) + hex_header(1, 0) + hex_header(9, 0), {0}},
        {"resumed", hex_header(1, 0) + hex_header(9, 99328), {99328}},
        {"retry within a file is not a start", hex_header(1, 0) + hex_header(9, 0) + hex_header(9, 4096), {0}},
        {"two files, second skipped", hex_header(1, 0) + hex_header(9, 0x01020304) + hex_header(1, 0) + hex_header(5, 0),
         {0x01020304, ZmodemWatch::skipped}},
        {"noise and a stray pad", "**x*\x18" "B" + std::string("zz") + hex_header(1, 0) + "*" + hex_header(9, 7), {7}},
        {"position before any init", hex_header(9, 5), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZmodemWatch whole;
        whole.feed(c.stream);
        EXPECT_EQ(whole.file_starts(), c.starts);
        ZmodemWatch bytewise;
        for (char byte : c.stream)
            bytewise.feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.file_starts(), c.starts);
    }
}

TEST(LrzszMessages, ReadsProgressNamesAndOutcomes)
{
    LrzszMessages messages;
    std::string stream = "rz waiting to receive.Receiving: FILE.ZIP\n\r"
                         "Bytes received:   99328/ 300000   BPS:286134 ETA 00:00  \r"
                         "Bytes received:  300000/ 300000   BPS:286134 ETA 00:00  \r\n"
                         "\r\nTransfer complete\r\n"
                         "file exists, skipped: notes.txt\n"
                         "Retry 0: Got TIMEOUT\n"
                         "something else";
    for (size_t at = 0; at < stream.size(); at += 7)
        messages.feed(std::string_view(stream).substr(at, 7));
    messages.finish();
    const LrzszReport& report = messages.report();
    EXPECT_EQ(report.file, "FILE.ZIP");
    EXPECT_EQ(report.files, std::vector<std::string>{"FILE.ZIP"});
    EXPECT_EQ(report.position, 300000);
    EXPECT_EQ(report.total, 300000);
    EXPECT_EQ(report.completed, 1);
    EXPECT_EQ(report.skipped, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(report.problem, "Retry 0: Got TIMEOUT");
    EXPECT_EQ(report.last_line, "something else");
}

TEST(LrzszMessages, BlockCountersOfTheOlderProtocols)
{
    struct Case {
        std::string line;
        long long position;
        long long blocks;
    };
    const Case cases[] = {
        {"Ymodem sectors/kbytes sent:  12/ 1k\r", 12 * 128, 0},
        {"Xmodem sectors/kbytes sent: 999/124k\r", 999 * 128, 0},
        {"Blocks received: 231\r", -1, 231},
        {"sz: skipped: ../up/FILE.ZIP\n", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LrzszMessages messages;
        messages.feed(c.line);
        EXPECT_EQ(messages.report().position, c.position);
        EXPECT_EQ(messages.report().blocks, c.blocks);
    }
}

// The menu's nine lines read as the words they are.
TEST(CommandLine, ReadsTheMenuLines)
{
    struct Case {
        std::vector<std::string> words;
        Command command;
        bool streaming, resume, verify, m;
        std::optional<unsigned long> speed;
    };
    const Case cases[] = {
        {{"port", "1", "speed", "300", "sx", "/ul/F"}, Command::sx, false, false, false, false, 300},
        {{"port", "1", "speed", "300", "sb", "/ul/F"}, Command::sb, false, false, false, false, 300},
        {{"port", "1", "sb", "-g", "/ul/F"}, Command::sb, true, false, false, false, std::nullopt},
        {{"port", "1", "sz", "-rr", "/ul/F"}, Command::sz, false, true, true, false, std::nullopt},
        {{"port", "1", "speed", "300", "rx", "/dl/"}, Command::rx, false, false, false, false, 300},
        {{"port", "1", "speed", "300", "rb", "/dl/"}, Command::rb, false, false, false, false, 300},
        {{"port", "1", "speed", "300", "rb", "-g", "/dl/"}, Command::rb, true, false, false, false, 300},
        {{"port", "1", "speed", "300", "rz", "/dl/"}, Command::rz, false, false, false, false, 300},
        {{"port", "1", "speed", "300", "rz", "-rrm", "/dl/"}, Command::rz, false, true, true, true, 300},
    };
    for (const auto& c : cases) {
        auto parsed = parse_command_line(c.words);
        ASSERT_TRUE(std::holds_alternative<Request>(parsed)) << std::get<ParseError>(parsed).message;
        const Request& r = std::get<Request>(parsed);
        EXPECT_EQ(r.port, "1");
        EXPECT_EQ(r.command, c.command);
        EXPECT_EQ(r.streaming, c.streaming);
        EXPECT_EQ(r.resume, c.resume);
        EXPECT_EQ(r.verify, c.verify);
        EXPECT_EQ(r.speedup_m, c.m);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.paths, std::vector<std::string>{c.words.back()});
    }
}

} // namespace
} // namespace daxi::transfer
