// The menu's tables and rules on their own: command lines from their parts, the
// two halves of the key table, how values fit their line, which names and
// settings may reach a command line.
#include <gtest/gtest.h>

#include "menu_keys.hh"
#include "started_environment.hh"
#include "transfer_rules.hh"
#include "transfer_kinds.hh"
#include "value_display.hh"

namespace daxi {
namespace {

const Settings example{"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"};

TEST(TransferKinds, EmptyValuesKeepTheirBlanks)
{
    const Settings empty{"", "", "", "", ""};
    EXPECT_EQ(build_command_line(transfer_kind(1), empty, "").text, " port  speed  sx ");
    EXPECT_EQ(build_command_line(transfer_kind(4), empty, "A").text, " port  sz -rr A");
    EXPECT_EQ(build_command_line(transfer_kind(7), empty, "unused").text, " port  speed  rb -g ");
}

TEST(TransferKinds, PercentInAValueIsPlainText)
{
    const Settings odd{"%s\\", "%s%s", "%d", "%s", "%n"};
    EXPECT_EQ(build_command_line(transfer_kind(1), odd, "%s").text, "%n port %s speed %d sx %s%s%s");
    EXPECT_EQ(build_command_line(transfer_kind(9), odd, "unused").text, "%n port %s speed %d rz -rrm %s\\");
}

TEST(TransferKinds, LineIsNeverCutShort)
{
    const std::string v(setting_limit, 'v');
    const Settings longest{v, v, v, v, v};
    const std::string n(file_name_limit, 'n');
    EXPECT_EQ(build_command_line(transfer_kind(1), longest, n).text,
              v + " port " + v + " speed " + v + " sx " + v + n);
}

TEST(KeyTable, HalvesAreKeptApart)
{
    struct Case {
        int code;
        bool extended;
        MenuAction action;
        int kind;
    };
    const Case cases[] = {
        {24, false, MenuAction::transfer, 1}, {25, false, MenuAction::transfer, 2},
        {7, false, MenuAction::transfer, 3},  {26, false, MenuAction::transfer, 4},
        {45, true, MenuAction::transfer, 5},  {21, true, MenuAction::transfer, 6},
        {34, true, MenuAction::transfer, 7},  {44, true, MenuAction::transfer, 8},
        {19, true, MenuAction::transfer, 9},  {59, true, MenuAction::help, 0},
        {60, true, MenuAction::dos_shell, 0}, {61, true, MenuAction::author, 0},
        {62, true, MenuAction::quit, 0},
        // The same numbers in the other half mean nothing.
        {24, true, MenuAction::wrong_key, 0}, {59, false, MenuAction::wrong_key, 0},
        {45, false, MenuAction::wrong_key, 0}, {62, false, MenuAction::wrong_key, 0},
        {3, false, MenuAction::wrong_key, 0}, {0, true, MenuAction::wrong_key, 0},
        {63, true, MenuAction::wrong_key, 0}, {24 + 256, false, MenuAction::wrong_key, 0},
    };
    for (const Case& c : cases) {
        const KeyChoice choice = c.extended ? look_up_extended(c.code) : look_up_ordinary(c.code);
        EXPECT_EQ(choice.action, c.action) << c.code << (c.extended ? " extended" : " ordinary");
        EXPECT_EQ(choice.transfer_kind, c.kind) << c.code;
    }
}

TEST(ValueDisplay, FitsTheLineAndMarksACut)
{
    struct Case {
        std::string value;
        int column;
        bool utf8;
        std::string shown;
    };
    // Column 51 leaves 27 columns before the settings box's right side.
    const std::string room(27, 'a');
    const Case cases[] = {
        {"C:\\DL\\", 50, true, "C:\\DL\\"},
        {room, 51, true, room},                                          // exactly to column 77
        {room + "b", 51, true, std::string(26, 'a') + "\u2026"},
        {room + "b", 51, false, std::string(26, 'a') + ">"},
        {"x\033[2Jy\a", 50, true, "x?[2Jy?"},                             // the terminal acts on none
        {"x\xc2\x9b" "2Jy\xc2\x85", 50, true, "x?2Jy?"},                   // nor on C1 ones in UTF-8
        {"x\x9b" "2Jy\x85\xe9", 50, false, "x?2Jy?\xe9"},                 // nor as bytes
        {"x\x9b" "2J", 50, true, "x?2J"},                                     // a stray continuation byte
        {std::string(26, 'z') + "\u00e9", 51, true, std::string(26, 'z') + "\u00e9"},   // é in column 77
        {std::string(27, 'z') + "\u00e9", 51, true, std::string(26, 'z') + "\u2026"},
        {"\u00e9\u00e9", 77, true, "\u2026"},
        {"\u00e9", 77, true, "\u00e9"},
        {"x", 78, true, ""},                                             // past the box: nothing
        {"", 48, true, ""},
        {"%s%n", 48, true, "%s%n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown_value(c.value, c.column, ValueDisplay{c.utf8}), c.shown) << c.value;
}

TEST(TransferRules, UnusableNames)
{
    struct Case {
        std::string name;
        bool usable;
    };
    const Case cases[] = {
        {"", true}, {"FILE.ZIP", true}, {"dir\\file", true}, {"*.zip", true}, {"A?.ZIP", true},
        {"%s.zip", true}, {"\u00e9t\u00e9.txt", true}, {std::string(93, 'n'), true},
        {std::string(94, 'n'), false},   // 124 with kind 1's 30
        {"a<b", false}, {"a>b", false}, {"a|b", false}, {"a&b", false}, {"a^b", false},
        {"a;b", false}, {"a`b", false}, {"a$b", false}, {"a(b", false}, {"a)b", false},
        {"a\"b", false}, {"a'b", false}, {"a\nb", false}, {"a\tb", false}, {"a\x7f" "b", false},
        {std::string(100, 'n'), false},
        // A blank would make the transfer program send a second name from
        // outside the upload folder.
        {"MY FILE.ZIP", false}, {"my secret.txt", false}, {" LEAD.ZIP", false}, {"TRAIL.ZIP ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!reason_name_unusable(c.name, build_command_line(transfer_kind(1), example, c.name)), c.usable) << c.name;
}

TEST(TransferRules, SettingsTheKindUsesMustBeSafeAndTheLineShort)
{
    EXPECT_FALSE(reason_not_to_run(build_command_line(transfer_kind(1), example, "FILE.ZIP")));
    Settings bad_upload = example;
    bad_upload.ul_path = "a;b";
    EXPECT_TRUE(reason_not_to_run(build_command_line(transfer_kind(4), bad_upload, "")));
    EXPECT_FALSE(reason_not_to_run(build_command_line(transfer_kind(8), bad_upload, ""))) << "downloads do not use it";

    Settings bad_speed = example;
    bad_speed.speed = "$(x)";
    EXPECT_TRUE(reason_not_to_run(build_command_line(transfer_kind(1), bad_speed, "")));
    EXPECT_FALSE(reason_not_to_run(build_command_line(transfer_kind(3), bad_speed, ""))) << "kind 3 carries no speed";

    Settings long_dl = example;
    long_dl.dl_path = std::string(99, 'd');
    EXPECT_FALSE(reason_not_to_run(build_command_line(transfer_kind(8), long_dl, ""))) << "123 runs";
    EXPECT_TRUE(reason_not_to_run(build_command_line(transfer_kind(9), long_dl, ""))) << "128 does not";
}

TEST(TransferRules, ChecksNameTheSettingsInTheirLineOrder)
{
    Settings two_bad = example;
    two_bad.com_port = "a|b";
    two_bad.ul_path = "c;d";
    const auto reason = reason_not_to_run(build_command_line(transfer_kind(4), two_bad, ""));
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "the com port setting holds '|', which a command interpreter acts on.");
    const CommandLine line = build_command_line(transfer_kind(1), example, "F");
    ASSERT_EQ(line.settings.size(), 4u);
    EXPECT_EQ(line.text_of(line.settings[3]), "C:\\UL\\") << "the name glued on is not the setting's";
}

TEST(StartedEnvironment, WhatTheMenuHandsOn)
{
    using Changes = EnvironmentChanges;
    EXPECT_EQ(environment_for_programs(example, nullptr), (Changes{{"DIRRX", "C:\\DL\\"}}));
    EXPECT_EQ(environment_for_programs(example, ""), (Changes{{"DIRRX", "C:\\DL\\"}})) << "empty is unset";
    EXPECT_EQ(environment_for_programs(example, "/mine"), Changes{});
    EXPECT_EQ(environment_for_transfer(example, "/mine"),
              (Changes{{"DAXI_SPEED", "300"}, {"DAXI_RETURNS_TO_MENU", "1"}}));
    const Settings empty{"", "", "", "", ""};
    EXPECT_EQ(environment_for_transfer(empty, nullptr), (Changes{{"DAXI_RETURNS_TO_MENU", "1"}}));
}

} // namespace
} // namespace daxi
