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

} // namespace
} // namespace daxi::transfer
