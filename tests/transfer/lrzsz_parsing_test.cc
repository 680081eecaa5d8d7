// Reading lrzsz: its stderr lines, the ZMODEM receiver's headers that tell
// where each file started, and the sender's that tell which file and how far.
// All arrive in pieces of any size.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "command_line.hh"
#include "lrzsz_messages.hh"
#include "ymodem_watch.hh"
#include "zmodem_sender_watch.hh"
#include "zmodem_watch.hh"

namespace daxi::transfer {
namespace {

// A hex header as a receiver sends it: type, then ZP0..ZP3 (lowest first).
std::string hex_header(int type, unsigned long value)
{
    // Splitting the literal before "B" keeps the compiler from reading it as one more hex digit of
    // \x18. The masks hold each part to two digits. For hex_header(9, 99328), 99328 is 0x18400, so
    // the digits are "09" and then "00840100". The "1234" stands where the CRC goes and is not
    // computed.
    char text[32];
    std::snprintf(text, sizeof text, "**\x18" "B%02x%02lx%02lx%02lx%02lx1234\r\x8a\x11", type, value & 0xFF,
                  (value >> 8) & 0xFF, (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    return text;
}

// In these streams type 1 is ZRINIT, 5 is ZSKIP and 9 is ZRPOS. A ZRINIT arms the watch, the next
// ZRPOS or ZSKIP gives one entry, and later positions add none until it is armed again.
TEST(ZmodemWatch, FirstPositionAfterEachInitIsTheFileStart)
{
    struct Case {
        const char* name;
        std::string stream;
        std::vector<long long> starts;
    };
    // Two inits in a row still give one start, and a position with no init before it gives none. A
    // skip arms the watch by itself: in the last case 0 follows it with no new ZRINIT and is a
    // start, while the 100 after that is a retry. The noise case puts a third pad before a header
    // and cuts another header short with "zz", which are not hex digits.
    const Case cases[] = {
        {"fresh file", hex_header(1, 0) + hex_header(1, 0) + hex_header(9, 0), {0}},
        {"resumed", hex_header(1, 0) + hex_header(9, 99328), {99328}},
        {"retry within a file is not a start", hex_header(1, 0) + hex_header(9, 0) + hex_header(9, 4096), {0}},
        {"two files, second skipped", hex_header(1, 0) + hex_header(9, 0x01020304) + hex_header(1, 0) + hex_header(5, 0),
         {0x01020304, ZmodemWatch::skipped}},
        {"noise and a stray pad", "**x*\x18" "B" + std::string("zz") + hex_header(1, 0) + "*" + hex_header(9, 7), {7}},
        {"position before any init", hex_header(9, 5), {}},
        {"a skip is followed by the next file's start", hex_header(1, 0) + hex_header(5, 0) + hex_header(9, 0)
             + hex_header(9, 100), {ZmodemWatch::skipped, 0}},
    };
    // The same stream goes in once whole and once byte by byte with equal results expected, so a
    // header must survive being split at any point. In the second pass the view points at the
    // loop's own copy of the byte, which is gone after the call, so feed must copy what it wants
    // to keep.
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

// Traffic between Debian's sz and rz, captured by zmodem/capture.sh.
std::string captured(const std::string& name)
{
    // Binary mode keeps line-end bytes as they were captured. A file that can't be opened gives an
    // empty string, not an error, so the caller has to check for that.
    std::ifstream in(std::string(DAXI_SOURCE_ROOT) + "/tests/transfer/zmodem/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using File = ZmodemSenderWatch::File;

} // namespace

// This stands outside the unnamed namespace, which is closed before it and opened again after it,
// because googletest finds PrintTo by argument-dependent lookup and that does not follow into an
// unnamed namespace. Without it a failed comparison of files would not show name and size in this
// form.
void PrintTo(const ZmodemSenderWatch::File& file, std::ostream* out)
{
    *out << testing::PrintToString(file.name) << " (" << (file.size ? std::to_string(*file.size) : "no size") << ")";
}

namespace {

// Both directions of a capture are read on their own and then held against each other: the
// receiver's starts say how much of each file the sender should have sent as new data.
TEST(ZmodemHeaders, CapturedTransfers)
{
    struct Case {
        const char* name;
        std::vector<File> files;
        // Entries pair with files by index, so a skipped file needs its ZmodemWatch::skipped entry
        // here too, or the sum of new data below would use the wrong start.
        std::vector<long long> starts;  // as the receiver's headers tell
        long long first_data_at;        // the first file's first ZDATA offset
    };
    const Case cases[] = {
        {"two_files", {{"one.bin", 6000}, {"two.txt", 700}}, {0, 0}, 0},
        {"crc16_window", {{"one.bin", 6000}}, {0}, 0},
        {"skip_first", {{"one.bin", 6000}, {"two.txt", 700}}, {ZmodemWatch::skipped, 0}, 0},
        {"resume", {{"one.bin", 6000}}, {2048}, 2048},  // rz -r starts again at a block boundary
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string sent = captured(std::string(c.name) + ".sender");
        std::string answers = captured(std::string(c.name) + ".receiver");
        // An ASSERT leaves the whole test, so a missing capture also stops the cases after it.
        ASSERT_FALSE(sent.empty() || answers.empty()) << "run tests/transfer/zmodem/capture.sh";

        ZmodemWatch receiver;
        receiver.feed(answers);
        EXPECT_EQ(receiver.file_starts(), c.starts);

        // One byte at a time splits every header and escape, 7 falls out of step with the framing,
        // 4096 is a large read, and the last size gives the stream in one call.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), sent.size()}) {
            SCOPED_TRACE(piece);
            ZmodemSenderWatch watch;
            // The position is -1 between an offer and its first data, so this is assigned again
            // after each piece until a real offset appears.
            long long first_data = -1;
            bool beyond = false;  // a position past the file's size
            for (size_t at = 0; at < sent.size(); at += piece) {
                watch.feed(std::string_view(sent).substr(at, piece));
                // Before an offer there is no back() to compare with, and the position belongs to
                // no file yet.
                if (watch.files().empty())
                    continue;
                if (first_data < 0)
                    first_data = watch.position();
                // Checked after each piece, since a count that ran too far and was then set right
                // by a later header would not show at the end. A file without a size counts as 0
                // here, so any data in it would be reported.
                beyond = beyond || watch.position() > watch.files().back().size.value_or(0);
            }
            EXPECT_EQ(watch.files(), c.files);
            EXPECT_EQ(watch.position(), c.files.back().size);
            EXPECT_FALSE(beyond);
            // In "resume" this is 6000 - 2048 = 3952, in "skip_first" only the 700 of two.txt, and
            // in "two_files" 6000 + 700 = 6700.
            unsigned long long fresh = 0;  // each file's data from where the receiver asked for it
            for (size_t i = 0; i < c.files.size(); ++i)
                if (c.starts[i] != ZmodemWatch::skipped)
                    fresh += static_cast<unsigned long long>(*c.files[i].size - c.starts[i]);
            EXPECT_EQ(watch.new_data(), fresh);
            // Only single bytes show the position between the ZDATA header and the data after it.
            // A larger piece can hold both, and then the first position seen is already past the
            // offset.
            if (piece == 1) {
                EXPECT_EQ(first_data, c.first_data_at);
            }
        }

        // Up to the last ZEOF the data bytes alone count, escapes undone.
        size_t crc32_eof = sent.rfind("*\x18" "C\x0b"), crc16_eof = sent.rfind("*\x18" "A\x0b");
        // The binary header is looked for with a CRC-32 mark first and with a CRC-16 mark only if
        // there is none, since a capture may use either. The type byte 0x0b needs no escape, so it
        // can be searched for as it stands.
        size_t last_eof = crc32_eof != std::string::npos ? crc32_eof : crc16_eof;
        ASSERT_NE(last_eof, std::string::npos);
        ZmodemSenderWatch counted;
        // The ZEOF header itself carries the file's length, so the earlier check of the final
        // position could pass even with the data miscounted. Cut off here, the position has to
        // come from the ZDATA offset plus the bytes counted.
        counted.feed(std::string_view(sent).substr(0, last_eof));
        EXPECT_EQ(counted.position(), c.files.back().size);
    }
}

// ZMODEM as a sender may frame it, with a CRC of zeros (not checked).
std::string escaped(std::string_view raw)
{
    std::string out;
    for (char c : raw) {
        // Where char is signed, 0xff would be -1 and match none of the tests below, so the
        // comparisons are made on the unsigned value.
        unsigned char u = static_cast<unsigned char>(c);
        // 0x7f and 0xff have letters of their own, l and m. The other escaped bytes are compared
        // without their top bit, so 0x10 and 0x90 both match, and are sent with bit 0x40 flipped:
        // 0x11 becomes 0x18 0x51, and 0x90 becomes 0x18 0xd0.
        if (u == 0x7f)
            out += "\x18l";
        else if (u == 0xff)
            out += "\x18m";
        else if ((u & 0x7f) == 0x10 || (u & 0x7f) == 0x11 || (u & 0x7f) == 0x13 || (u & 0x7f) == 0x18)
            out += {'\x18', char(u ^ 0x40)};
        else
            out += c;
    }
    return out;
}

std::string binary_header(int type, unsigned long offset, bool crc32 = true)
{
    // The offset goes lowest byte first, as in the hex header, but as raw bytes. Only these and
    // the CRC are escaped, not the "*\x18C" in front. For 0x13111810 all four offset bytes need an
    // escape, so they take eight bytes on the line.
    std::string raw{char(type), char(offset & 0xFF), char(offset >> 8 & 0xFF), char(offset >> 16 & 0xFF),
                    char(offset >> 24 & 0xFF)};
    raw.append(crc32 ? 4 : 2, '\0');
    return std::string("*\x18") + (crc32 ? 'C' : 'A') + escaped(raw);
}

// The end letter follows a bare 0x18 and must stay outside escaped(). After 'i' and 'j' the frame
// goes on with more data, after 'h' and 'k' it is over and a header comes next. The crc32 flag has
// to match that of the header before it, as the header decides how many CRC bytes follow.
std::string subpacket(std::string_view data, char end, bool crc32 = true)
{
    return escaped(data) + "\x18" + end + std::string(crc32 ? 4 : 2, '\0');
}

// Type 4 is ZFILE. Its one subpacket holds the name, a NUL, and then the size in decimal, which
// may be left out.
std::string file_offer(const std::string& info) { return binary_header(4, 0) + subpacket(info, 'k'); }

TEST(ZmodemHeaders, SenderFramingCases)
{
    const std::string block(100, 'x');
    // Nine bytes of data that take 7 * 2 + 2 = 16 on the line. The last is a plain '*', which
    // inside data must not be taken for the start of a header.
    const std::string awkward("\x18\x11\x13\x10\x90\x7f\xff\r*", 9);  // every byte escaped but the last two
    struct Case {
        const char* name;
        std::string stream;
        std::vector<File> files;
        // It is -1 from an offer until a ZDATA header (type 10) sets it to that header's offset;
        // data bytes then add to it.
        long long position;
    };
    // The lengths given to std::string keep the NUL and what follows it, and the split after "\0"
    // keeps a digit of the size from joining the octal escape. Positions add up from the last
    // ZDATA: 100 + 100 + 40 = 240, 7 + 100 = 107 under CRC-16, and 30 + 5 = 35 after going back.
    // An offer repeated before any data is merged with the first, but after data the same name
    // makes a second file and the position returns to -1.
    const Case cases[] = {
        {"offered, no data yet", file_offer(std::string("a.zip\0" "1234 0 100644", 18)), {{"a.zip", 1234}}, -1},
        {"no size given", file_offer(std::string("a.zip\0", 6)), {{"a.zip", std::nullopt}}, -1},
        {"a path, kept whole", file_offer(std::string("sub/a.zip\0" "9", 11)), {{"sub/a.zip", 9}}, -1},
        {"the same offer sent again is one",
         file_offer(std::string("a\0" "5", 3)) + "\r\n\x11" + file_offer(std::string("a\0" "5", 3)), {{"a", 5}}, -1},
        {"data goes on in frames",
         file_offer(std::string("a\0" "300", 5)) + binary_header(10, 0) + subpacket(block, 'i') + subpacket(block, 'j')
             + subpacket(block.substr(0, 40), 'h'),
         {{"a", 300}}, 240},
        {"escaped bytes count once",
         file_offer(std::string("a\0" "99", 4)) + binary_header(10, 0) + subpacket(awkward, 'i'), {{"a", 99}}, 9},
        {"an offset with escaped bytes", file_offer(std::string("a\0", 2)) + binary_header(10, 0x13111810), {{"a", {}}},
         0x13111810},
        {"CRC-16 frames",
         file_offer(std::string("a\0", 2)) + binary_header(10, 7, false) + subpacket(block, 'k', false) + "\x11",
         {{"a", {}}}, 107},
        {"sent again from a lower offset",
         file_offer(std::string("a\0", 2)) + binary_header(10, 0) + subpacket(block, 'i') + subpacket("", 'h')
             + binary_header(10, 30) + subpacket(block.substr(0, 5), 'i'),
         {{"a", {}}}, 35},
        {"end of file", file_offer(std::string("a\0", 2)) + binary_header(10, 0) + subpacket(block, 'h')
                            + binary_header(11, 100), {{"a", {}}}, 100},
        {"a second file starts again",
         file_offer(std::string("a\0" "100", 5)) + binary_header(10, 0) + subpacket(block, 'h') + binary_header(11, 100)
             + file_offer(std::string("b\0" "8", 3)),
         {{"a", 100}, {"b", 8}}, -1},
        {"the same name after its data is a second offer",
         file_offer(std::string("a\0", 2)) + binary_header(10, 0) + subpacket(block, 'h') + file_offer(std::string("a\0", 2)),
         {{"a", {}}, {"a", {}}}, -1},
        {"headers of the receiver and noise are not the sender's",
         std::string("**\x18" "B0100000000aaaa\r\n*x*\x18Z", 21) + file_offer(std::string("a\0", 2)), {{"a", {}}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZmodemSenderWatch whole;
        whole.feed(c.stream);
        EXPECT_EQ(whole.files(), c.files);
        EXPECT_EQ(whole.position(), c.position);
        ZmodemSenderWatch bytewise;
        for (char byte : c.stream)
            bytewise.feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.files(), c.files);
        EXPECT_EQ(bytewise.position(), c.position);
    }
}

// Data a sender sends again, from where the receiver asked after an error,
// is not new: only data past the furthest point of a file counts.
TEST(ZmodemHeaders, NewDataCountsEachByteOnce)
{
    const std::string block(100, 'x');
    // The offer names no size, so these counts can't lean on one.
    const std::string offer = file_offer(std::string("a\0", 2));
    struct Case {
        const char* name;
        std::string stream;
        unsigned long long new_data;
    };
    // Going back to 30 and sending 50 reaches only 80, below the 100 already reached, so nothing
    // is added; sending 100 from there reaches 130 and adds 30. A file that begins at 5000 has its
    // furthest point start there, so 100 bytes count as 100 and not 5100. The furthest point
    // belongs to one file, so a second file counts from its own start: 100 + 20 = 120.
    const Case cases[] = {
        {"offered, no data yet", offer, 0},
        {"data in frames", offer + binary_header(10, 0) + subpacket(block, 'i') + subpacket(block, 'h'), 200},
        {"sent again from a lower offset",
         offer + binary_header(10, 0) + subpacket(block, 'h') + binary_header(10, 30) + subpacket(block.substr(0, 50), 'h'),
         100},
        {"and then beyond where it had got",
         offer + binary_header(10, 0) + subpacket(block, 'h') + binary_header(10, 30) + subpacket(block, 'h'), 130},
        {"the same stretch sent three times",
         offer + binary_header(10, 0) + subpacket(block, 'h') + binary_header(10, 0) + subpacket(block, 'h')
             + binary_header(10, 0) + subpacket(block, 'h'),
         100},
        {"a resumed file counts from where it resumed", offer + binary_header(10, 5000) + subpacket(block, 'h'), 100},
        {"end of file sends nothing", offer + binary_header(10, 0) + subpacket(block, 'h') + binary_header(11, 100), 100},
        {"two files add up",
         offer + binary_header(10, 0) + subpacket(block, 'h') + binary_header(11, 100) + file_offer(std::string("b\0", 2))
             + binary_header(10, 0) + subpacket(block.substr(0, 20), 'h'),
         120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZmodemSenderWatch whole;
        whole.feed(c.stream);
        EXPECT_EQ(whole.new_data(), c.new_data);
        ZmodemSenderWatch bytewise;
        for (char byte : c.stream)
            bytewise.feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.new_data(), c.new_data);
    }
}

// An X/YMODEM sender's block as lrzsz frames it, under a CRC-16.
std::string xy_block(unsigned char number, std::string data)
{
    // This is the XMODEM CRC: polynomial 0x1021, start value 0, highest bit first. It covers the
    // data alone, not the three bytes in front.
    std::uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= std::uint16_t(c << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    // The first byte tells the data's length, 0x01 for 128 and 0x02 for 1024, so data must have
    // one of these two sizes. The number is followed by its complement, 1 by 0xfe for example, and
    // the CRC goes high byte first.
    return std::string{char(data.size() == 128 ? 0x01 : 0x02), char(number), char(0xff - number)} + data
           + char(crc >> 8) + char(crc & 0xff);
}

std::string xy_data(unsigned char number, char fill = 'x') { return xy_block(number, std::string(128, fill)); }
std::string ymodem_header(const std::string& name)
{
    // The NUL is added as a char because a string literal would end at it. The rest of the 128
    // bytes is filled with NULs, and a name too long for them would be cut along with its size.
    std::string data = name + '\0' + "300";
    data.resize(128, '\0');
    return xy_block(0, data);
}

// A block sent again because no answer came is not new: a sender that
// repeats itself to a far side that is gone makes no progress.
TEST(YmodemWatch, CountsEachBlockOnce)
{
    struct Case {
        const char* name;
        std::string stream;
        unsigned long long blocks;
    };
    const std::string eot = "\x04";
    // A block counts when its number differs from the one before, so 1, 2, 2, 3 gives 3, and 0
    // after 255 is the next block and not a repeated header. A YMODEM header counts as a block
    // too: two files of one data block each give 4. The bad block keeps its length of 133, but two
    // data bytes are changed and no longer fit the CRC. The last case is ACK, NAK, 'C' and CAN,
    // which go the other way.
    const Case cases[] = {
        {"XMODEM blocks in turn", xy_data(1) + xy_data(2) + xy_block(3, std::string(1024, 'y')), 3},
        {"the same block again and again", xy_data(1) + xy_data(1) + xy_data(1), 1},
        {"again, then on", xy_data(1) + xy_data(2) + xy_data(2) + xy_data(3), 3},
        {"numbers wrap after 255", xy_data(255) + xy_data(0) + xy_data(1), 3},
        {"YMODEM: a header, then its data", ymodem_header("a.bin") + xy_data(1) + xy_data(2), 3},
        {"YMODEM: the header sent again", ymodem_header("a.bin") + ymodem_header("a.bin") + ymodem_header("a.bin"), 1},
        {"YMODEM: each file starts at block 0",
         ymodem_header("a.bin") + xy_data(1) + eot + ymodem_header("b.bin") + xy_data(1) + eot, 4},
        {"a block with a bad check is not one", xy_data(1).substr(0, 100) + "zz" + xy_data(1).substr(102), 0},
        {"nothing but answers", std::string("\x06\x15" "C\x06\x18\x18", 6), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YmodemWatch whole;
        whole.feed(c.stream);
        EXPECT_EQ(whole.blocks(), c.blocks);
        YmodemWatch bytewise;
        for (char byte : c.stream)
            bytewise.feed(std::string_view(&byte, 1));
        EXPECT_EQ(bytewise.blocks(), c.blocks);
    }
}

TEST(LrzszMessages, ReadsProgressNamesAndOutcomes)
{
    LrzszMessages messages;
    // The waiting message and the first name share one line with no break between them, and
    // progress lines end in a carriage return alone, so both kinds of line end have to be read.
    std::string stream = "rz waiting to receive.Receiving: FILE.ZIP\n\r"
                         "Bytes received:   99328/ 300000   BPS:286134 ETA 00:00  \r"
                         "Bytes received:  300000/ 300000   BPS:286134 ETA 00:00  \r\n"
                         "\r\nTransfer complete\r\n"
                         "file exists, skipped: notes.txt\n"
                         "Retry 0: Got TIMEOUT\n"
                         "something else";
    for (size_t at = 0; at < stream.size(); at += 7)
        messages.feed(std::string_view(stream).substr(at, 7));
    // The last line has no line end, so finish has to say that nothing more is coming before the
    // report is read.
    messages.finish();
    const LrzszReport& report = messages.report();
    EXPECT_EQ(report.file, "FILE.ZIP");
    EXPECT_EQ(report.files, std::vector<std::string>{"FILE.ZIP"});
    // The later progress line replaces the 99328 of the earlier one.
    EXPECT_EQ(report.position, 300000);
    EXPECT_EQ(report.total, 300000);
    EXPECT_EQ(report.completed, 1);
    EXPECT_EQ(report.skipped, std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(report.problem, "Retry 0: Got TIMEOUT");
    // Text of no known form is kept as the last line but does not replace the problem found before
    // it.
    EXPECT_EQ(report.last_line, "something else");
}

TEST(LrzszMessages, BlockCountersOfTheOlderProtocols)
{
    struct Case {
        std::string line;
        long long position;
        long long blocks;
    };
    // The position comes from the sectors of 128 bytes, not from the rounded kbytes: 999 * 128 is
    // 127872, while 124k would be 126976. A bare count of blocks sets blocks and leaves the
    // position at -1, as no byte count is told.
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
    // In these lines -g sets streaming, -rr sets both resume and verify, and an m in the same word
    // sets speedup_m as well. Without the word "speed" the speed stays empty and is not given a
    // default.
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
        // The message is evaluated only when the check fails, so std::get<ParseError> does not
        // throw on a good parse. On a bad one the ASSERT leaves before std::get<Request> could
        // throw.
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


// A name told by the line holds line breaks and lrzsz's own phrases: it is
// read as one name, never as a count, another file or a skip.
TEST(LrzszMessages, ANameCannotPassForLrzszLines)
{
    const std::string name = "a\nBytes received: 8888/8888\nReceiving: fake2.exe\rfile exists, skipped: b";
    // The true lines after the name give a count of 6 and one completed transfer. The second
    // file's name was not announced and itself starts like an lrzsz line, but after "Receiving: "
    // it is still read as a name.
    const std::string stream = "rb waiting to receive.Receiving: " + name + "\nBlocks received: 1\r"
                               "\rBytes received:       6/      6   BPS:2   \r\n\r\nTransfer complete\n"
                               "Receiving: Sending: c\n";
    for (size_t piece : {1, 5, 4096}) {
        SCOPED_TRACE(piece);
        LrzszMessages messages;
        // The name has to be known before the stream is fed, because its own line breaks can't
        // otherwise be told from the end of the line.
        messages.expect_name(name);
        for (size_t at = 0; at < stream.size(); at += piece)
            messages.feed(std::string_view(stream).substr(at, piece));
        messages.finish();
        const LrzszReport& report = messages.report();
        EXPECT_EQ(report.files, (std::vector<std::string>{name, "Sending: c"}));
        EXPECT_EQ(report.position, -1);  // the last file's count is not told
        // The name's last part, after its carriage return, reads just like a skip message.
        EXPECT_TRUE(report.skipped.empty());
        EXPECT_EQ(report.completed, 1);
    }
}

// A skipped name as the command line gave it, line break and all, is one
// skipped name, in either end's words.
TEST(LrzszMessages, ASkippedNameIsReadWhole)
{
    const std::string name = "./nl\nBytes received: 8888";
    for (const std::string line : {"skipped: ", "file exists, skipped: "}) {
        SCOPED_TRACE(line);
        LrzszMessages messages;
        // "-q" is expected but does not turn up in the stream, which must not keep the next
        // expected name from being found.
        messages.expect_name("-q");
        messages.expect_name(name);
        // The second skipped name was not announced, so it is read up to its line end, which also
        // shows that reading picks up again right after the long name.
        messages.feed(line + name + "\r\nskipped: ./b.bin\n");
        messages.finish();
        EXPECT_EQ(messages.report().skipped, (std::vector<std::string>{name, "./b.bin"}));
        // The name's second line looks like a byte count and must not set the position.
        EXPECT_EQ(messages.report().position, -1);
    }
}

} // namespace
} // namespace daxi::transfer
