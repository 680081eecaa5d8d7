// The rules for received names: the names kept from the work folder, the
// sender's names refused, and the YMODEM headers they are read from,
// arriving in pieces.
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

// A YMODEM block: start byte, number, its complement, data, two CRC bytes.
std::string block(unsigned char number, const std::string& data, size_t size = 128)
{
    std::string bytes(1, size == 128 ? '\x01' : '\x02');
    bytes += char(number);
    bytes += char(255 - number);
    std::string padded = data;
    padded.resize(size, '\0');
    return bytes + padded + "cc";
}

TEST(YmodemNameWatch, ReadsEachHeaderInPiecesOfAnySize)
{
    std::string stream = block(0, std::string("first.bin\0" "300 0 100644", 22));
    stream += stream;  // sent again, its answer lost: still one file
    for (int n = 1; n <= 256; ++n)  // a long file: its block numbers wrap to 0
        stream += block(static_cast<unsigned char>(n), std::string(1024, '\x01'), 1024);
    stream += "\x04\x04";
    stream += block(0, std::string("../second\0" "5", 11), 1024);
    stream += block(1, "tail");
    stream += "\x04";
    stream += block(0, "");
    for (size_t piece : {size_t(1), size_t(7), size_t(133), stream.size()}) {
        SCOPED_TRACE(piece);
        YmodemNameWatch watch;
        for (size_t at = 0; at < stream.size(); at += piece)
            watch.feed(std::string_view(stream).substr(at, piece));
        EXPECT_EQ(watch.names(), (std::vector<std::string>{"first.bin", "../second", ""}));
    }
}

// A YMODEM sender's name twice in one batch (lrzsz's receiver would crash
// on the second), a different name in a header sent again, and a file that
// is empty, with no data blocks between its header and the next.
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
        {"retried_under_another_name", a + block(0, "../evil") + data, "../evil"},
        {"empty_then_same", block(0, std::string("e\0" "0", 3)) + "\x04" + block(0, std::string("e\0" "0", 3)), "e"},
        {"two_files", a + data + block(0, std::string("b.bin\0" "1", 7)) + data + block(0, ""), std::nullopt},
    };
    ZmodemSenderWatch zmodem;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NameGuard guard(Protocol::ymodem, zmodem);
        bool stopped = false;
        for (char byte : c.stream)
            stopped = guard.feed(std::string_view(&byte, 1)) || stopped;
        EXPECT_EQ(stopped, c.refused.has_value());
        EXPECT_EQ(guard.refusal() ? std::optional<std::string>(guard.refusal()->name) : std::nullopt, c.refused);
    }
}

} // namespace
} // namespace daxi::transfer
