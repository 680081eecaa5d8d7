// ZMODEM's frames: what the encoder makes, what the reader finds, fed whole,
// in pieces and a byte at a time, against frames real programs sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_hosts.hh"
#include "test_files.hh"
#include "zmodem_frames.hh"

namespace {

using namespace daxi::protocol::zmodem;
using daxi::protocol::Bytes;

std::string text(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes bytes(const std::string& s) { return {reinterpret_cast<const unsigned char*>(s.data()), s.size()}; }

struct Found {
    Event event;
    std::string data;
};

// Everything a reader finds in stream, fed piece bytes at a time (0: whole);
// after a header of a type that carries data it reads that data.
std::vector<Found> read_all(const std::string& stream, std::size_t piece = 0)
{
    Reader reader;
    std::vector<Found> found;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t count = piece == 0 ? stream.size() - at : std::min(piece, stream.size() - at);
        Bytes chunk = bytes(stream).subspan(at, count);
        std::size_t used = 0;
        while (used < chunk.size()) {
            Event event;
            used += reader.parse(chunk.subspan(used), event);
            if (event.kind == Event::Kind::none)
                continue;
            Found f{event, {}};
            if (event.kind == Event::Kind::data)
                f.data.assign(reinterpret_cast<const char*>(reader.data().data()), reader.data().size());
            found.push_back(std::move(f));
        }
        at += count;
    }
    return found;
}

TEST(ZmodemFrames, HexHeadersAreTheOnesRealProgramsSend)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.hex_header(out, Header::flags(Type::rinit, 0x23));
    EXPECT_EQ(text(out), std::string("**\x18" "B0100000023be50\r\x8a\x11"));
    out.clear();
    encoder.hex_header(out, Header::flags(Type::rqinit, 0));
    EXPECT_EQ(text(out), std::string("**\x18" "B00000000000000\r\x8a\x11"));
    out.clear();
    encoder.hex_header(out, Header::at(Type::fin, 0));
    EXPECT_EQ(text(out), std::string("**\x18" "B0800000000022d\r\x8a"));  // no XON after ZFIN
}

TEST(ZmodemFrames, BinaryHeadersCarryTheirCrcAsTheReferenceSays)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.binary_header(out, Header::flags(Type::file, 0), true);
    EXPECT_EQ(text(out), std::string("*\x18" "C\x04\x00\x00\x00\x00\xdd\x51\xa2\x33", 12));
    for (bool crc32 : {false, true}) {
        for (std::uint32_t position : {0u, 1u, 0x18u, 0x11131018u, 0xffffffffu}) {
            out.clear();
            encoder.binary_header(out, Header::at(Type::data, position), crc32);
            auto found = read_all(text(out));
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].event.kind, Event::Kind::header);
            EXPECT_EQ(found[0].event.form, crc32 ? Form::bin32 : Form::bin16);
            EXPECT_EQ(found[0].event.header.position(), position);
        }
    }
}

TEST(ZmodemFrames, FlagsAndPositionsCountFromOppositeEnds)
{
    Header header = Header::flags(Type::rinit, 0x23);
    EXPECT_EQ(header.p[3], 0x23);
    EXPECT_EQ(Header::at(Type::rpos, 0x01020304).p[0], 0x04);
}

// Every byte value, each escape setting, each CRC, through the reader.
TEST(ZmodemFrames, SubpacketsRoundTripEveryByteValue)
{
    std::string data = daxi::test::every_byte(4096);
    for (bool controls : {false, true}) {
        for (bool crc32 : {false, true}) {
            for (End end : {End::crce, End::crcg, End::crcq, End::crcw}) {
                Encoder encoder(controls);
                std::vector<unsigned char> out;
                encoder.binary_header(out, Header::at(Type::data, 0), crc32);
                for (std::size_t at = 0; at < data.size(); at += 1024)
                    encoder.subpacket(out, bytes(data).subspan(at, 1024),
                                      at + 1024 == data.size() ? end : End::crcg, crc32);
                std::string stream = text(out);
                if (controls) {
                    // All but the XON that follows a ZCRCW.
                    for (std::size_t i = 0; i + (end == End::crcw) < stream.size(); ++i) {
                        unsigned char c = (unsigned char)stream[i];
                        EXPECT_TRUE((c & 0x60) != 0 || c == dle) << "a bare control at " << i;
                    }
                }
                for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(1000)}) {
                    auto found = read_all(stream, piece);
                    ASSERT_EQ(found.size(), 5u);
                    std::string got;
                    for (std::size_t i = 1; i < found.size(); ++i) {
                        ASSERT_EQ(found[i].event.kind, Event::Kind::data);
                        got += found[i].data;
                    }
                    EXPECT_EQ(got, data);
                    EXPECT_EQ(found.back().event.end, end);
                }
            }
        }
    }
}

TEST(ZmodemFrames, TheReaderSplitsAStreamAtEveryByteAlike)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.hex_header(out, Header::flags(Type::rinit, 0x23));
    encoder.binary_header(out, Header::at(Type::data, 5), false);
    std::string data = daxi::test::every_byte(300);
    encoder.subpacket(out, bytes(data), End::crcw, false);
    encoder.binary_header(out, Header::at(Type::eof, 305), true);
    std::string stream = text(out);
    auto whole = read_all(stream);
    ASSERT_EQ(whole.size(), 4u);
    for (std::size_t split = 1; split < stream.size(); ++split) {
        Reader reader;
        std::vector<Event> events;
        for (auto part : {bytes(stream).first(split), bytes(stream).subspan(split)}) {
            std::size_t used = 0;
            while (used < part.size()) {
                Event event;
                used += reader.parse(part.subspan(used), event);
                if (event.kind != Event::Kind::none)
                    events.push_back(event);
            }
        }
        ASSERT_EQ(events.size(), 4u) << "split at " << split;
        EXPECT_EQ(events[3].header.position(), 305u);
    }
}

// What sz and rz sent each other, read back: every header good, and the
// data adds up to the files they sent.
TEST(ZmodemFrames, CapturedExchangesReadCleanly)
{
    struct Case {
        const char* name;
        std::size_t data_bytes;
    } cases[] = {{"two_files", 6700}, {"crc16_window", 6000}, {"skip_first", 700}, {"resume", 6000}};
    for (const Case& c : cases) {
        std::string dir = std::string(DAXI_SOURCE_ROOT) + "/tests/transfer/zmodem/";
        for (const char* side : {".sender", ".receiver"}) {
            std::string stream = daxi::test::read_file(dir + c.name + side);
            ASSERT_FALSE(stream.empty()) << c.name << side;
            for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(13)}) {
                // Each file's furthest byte, added up.
                std::size_t data = 0, file_end = 0, at = 0;
                bool in_file_data = false;
                for (const Found& f : read_all(stream, piece)) {
                    EXPECT_TRUE(f.event.kind == Event::Kind::header || f.event.kind == Event::Kind::data)
                        << c.name << side << " piece " << piece;
                    if (f.event.kind == Event::Kind::header) {
                        in_file_data = f.event.header.type == Type::data;
                        at = f.event.header.position();
                        if (f.event.header.type == Type::file)
                            data += file_end, file_end = 0;
                    }
                    if (f.event.kind == Event::Kind::data && in_file_data) {
                        at += f.data.size();
                        file_end = std::max(file_end, at);
                    }
                }
                data += file_end;
                if (std::string(side) == ".sender") {
                    EXPECT_EQ(data, c.data_bytes) << c.name;
                }
            }
        }
    }
}

TEST(ZmodemFrames, FlowControlAndParityInHeadersAreReadAsTheReferenceSays)
{
    struct Case {
        const char* what;
        std::string stream;
        Event::Kind kind;
    } cases[] = {
        {"plain", std::string("**\x18" "B0100000023be50\r\n"), Event::Kind::header},
        {"ZPAD with its eighth bit", std::string("\xaa\xaa\x18" "B0100000023be50\r\n"), Event::Kind::header},
        {"XON and XOFF among the digits", std::string("**\x18" "B01\x11" "000\x13" "00023\x91" "be50\r\n"),
         Event::Kind::header},
        {"digits with parity", std::string("**\x18" "B\xb0\xb1" "00000023be50\r\n"), Event::Kind::header},
        {"a wrong CRC", std::string("**\x18" "B0100000023be51\r\n"), Event::Kind::bad_header},
        {"a bad digit", std::string("**\x18" "B01000x0023be50\r\n"), Event::Kind::bad_header},
        {"binary with XON inside", std::string("*\x18" "C\x04\x00\x11\x00\x00\x00\xdd\x51\xa2\x33", 13),
         Event::Kind::header},
        {"binary, a flipped byte", std::string("*\x18" "C\x04\x01\x00\x00\x00\xdd\x51\xa2\x33", 12),
         Event::Kind::bad_header},
        {"a garbage prefix", std::string(1, '\0') + "\xffgarbage*\x18q**\x18" "B0100000023be50\r\n", Event::Kind::header},
    };
    for (const Case& c : cases) {
        auto found = read_all(c.stream);
        ASSERT_FALSE(found.empty()) << c.what;
        EXPECT_EQ(found.back().event.kind, c.kind) << c.what;
        if (c.kind == Event::Kind::header && found.back().event.header.type == Type::rinit) {
            EXPECT_EQ(found.back().event.header.flag(f0), 0x23) << c.what;
        }
    }
}

TEST(ZmodemFrames, FiveCansCancelAnywhereAndFourDoNot)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.binary_header(out, Header::at(Type::data, 0), true);
    encoder.subpacket(out, bytes("some data"), End::crcg, true);
    std::string stream = text(out);
    for (std::size_t at : {std::size_t(0), std::size_t(5), stream.size() - 3, stream.size()}) {
        std::string five = stream.substr(0, at) + std::string(5, '\x18') + stream.substr(at);
        auto found = read_all(five);
        bool cancelled = false;
        for (auto& f : found)
            cancelled |= f.event.kind == Event::Kind::cancelled;
        EXPECT_TRUE(cancelled) << "at " << at;
    }
    std::string four = stream + std::string(4, '\x18') + "x";
    for (auto& f : read_all(four)) {
        EXPECT_NE(f.event.kind, Event::Kind::cancelled);
    }
}

TEST(ZmodemFrames, BadSubpacketsAreFoundNotTaken)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.binary_header(out, Header::at(Type::data, 0), true);
    std::size_t header_end = out.size();
    encoder.subpacket(out, bytes(std::string(100, 'a')), End::crcg, true);
    std::string good = text(out);
    std::string flipped = good;
    flipped[header_end + 10] ^= 1;
    std::string bad_escape = good;
    bad_escape.insert(header_end + 3, "\x18\x01");
    std::string oversized;
    {
        std::vector<unsigned char> big;
        Encoder e;
        e.binary_header(big, Header::at(Type::data, 0), true);
        e.subpacket(big, bytes(std::string(Reader::max_data + 1, 'b')), End::crcg, true);
        oversized = text(big);
    }
    for (const std::string& stream : {flipped, bad_escape, oversized}) {
        auto found = read_all(stream);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[1].event.kind, Event::Kind::bad_data);
    }
}

TEST(ZmodemFrames, ACrAfterAnAtIsEscaped)
{
    Encoder encoder;
    std::vector<unsigned char> out;
    encoder.subpacket(out, bytes("@\r x\r"), End::crce, false);
    EXPECT_EQ(text(out).substr(0, 6), std::string("@\x18\x4d x\r"));
}

} // namespace
