// The rules for received names: the names kept from the work folder and
// the sender's names refused.
#include <gtest/gtest.h>

#include "fresh_name.hh"
#include "sender_names.hh"

namespace daxi::transfer {
namespace {

TEST(WorkFolderNames, AndWhatTheyBecome)
{
    for (const std::string name : {"daxi.dat", "DAXI.DAT", "help.kvd", "DSZ.BAT", "help.com", "Run.Exe", "x.Com"}) {
        EXPECT_TRUE(is_work_folder_name(name)) << name;
        EXPECT_FALSE(is_work_folder_name(defused_name(name, 2))) << name;
    }
    for (const std::string name : {"note.txt", "daxi.dat.txt", "com", ".com", "bat", "mydaxi.dat", "x.comx"})
        EXPECT_FALSE(is_work_folder_name(name)) << name;
    EXPECT_EQ(defused_name("DSZ.BAT", 2), "DSZ.BAT-2");
    EXPECT_EQ(defused_name(std::string(251, 'c') + ".com", 2).size(), 255u);
    EXPECT_FALSE(is_work_folder_name(defused_name(std::string(251, 'c') + ".com", 2)));
}

TEST(SenderNames, AbsoluteAndParentNamesAreRefused)
{
    struct Case {
        const char* name;
        bool refused;
    };
    const Case cases[] = {
        {"plain.txt", false}, {"sub/f.bin", false}, {"a..b", false}, {"..x/y", false}, {".hidden", false},
        {"/etc/passwd", true}, {"../evil", true},   {"..", true},     {"a/../../b", true}, {"a/..", true},
        {"sub/..", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused_name(c.name).has_value(), c.refused) << c.name;
}

// A YMODEM block as a sender sends it: start byte, number, its
// complement, the data padded, and the data's CRC-16.
std::string block(unsigned char number, const std::string& data, size_t size = 128)
{
    std::string padded = data;
    padded.resize(size, '\0');
    unsigned crc = 0;
    for (unsigned char c : padded) {
        crc ^= unsigned(c) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    std::string bytes(1, size == 128 ? '\x01' : '\x02');
    bytes += char(number);
    bytes += char(255 - number);
    return bytes + padded + char(crc >> 8) + char(crc & 0xFF);
}

// lrzsz's YMODEM receiver crashes on a name sent twice in one batch; a
// header sent again before its data (its answer lost) is one file, and
// the names are checked whatever pieces the bytes come in.
TEST(NameGuard, RefusesAYmodemNameSentTwice)
{
    struct Case {
        const char* name;
        std::string stream;
        std::optional<std::string> refused;
    };
    const std::string a = block(0, std::string("a.bin\0" "1", 7));
    const std::string data = block(1, "x") + "\x04";
    const Case cases[] = {
        {"twice", a + data + a, "a.bin"},
        {"retried", a + a + data, std::nullopt},
        {"empty_then_same", block(0, std::string("e\0" "0", 3)) + "\x04" + block(0, std::string("e\0" "0", 3)), "e"},
        {"parent_in_a_later_file", a + data + block(0, "../evil") + data, "../evil"},
        {"two_files", a + data + block(0, std::string("b.bin\0" "1", 7)) + data + block(0, ""), std::nullopt},
    };
    for (size_t piece : {size_t(1), size_t(7), size_t(133), size_t(100000)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            ZmodemSenderWatch zmodem;
            YmodemWatch ymodem;
            NameGuard guard(Protocol::ymodem, zmodem, ymodem);
            int stops = 0;
            for (size_t at = 0; at < c.stream.size(); at += piece) {
                ymodem.feed(std::string_view(c.stream).substr(at, piece));
                stops += guard.check();
            }
            EXPECT_EQ(stops, c.refused ? 1 : 0);
            EXPECT_EQ(guard.refusal() ? std::optional<std::string>(guard.refusal()->name) : std::nullopt, c.refused);
        }
    }
}

} // namespace
} // namespace daxi::transfer
