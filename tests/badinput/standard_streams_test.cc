// Standard input and output as a shell may hand them over: input closed,
// at its end, a file, a directory, /dev/null; output a file, a pipe,
// /dev/null or closed. Neither program may spin, crash or lose the
// settings, and the terminal is left as found.
#include "badinput_support.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

const std::string farewell = "Thank you for using DAXI!";
const std::vector<std::string> menu_entries = {"author.kvd", "daxi.dat", "daxim.kvd", "daxis.kvd", "dsz.com",
                                               "help.kvd"};

// A transfer program in the work directory that notes its arguments.
void put_transfer_recorder(const WorkDir& dir)
{
    dir.write("dsz.com", "#!/bin/sh\necho \"$*\" >> '" + dir.outside("transfers").string() + "'\n");
    fs::permissions(dir / "dsz.com", fs::perms(0755));
}

std::size_t count_of(const std::string& text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Keys the menu reads from standard input when it is not the terminal.
struct MenuInput {
    const char* name;
    std::string shell_line;     // $0 is daxi, $1 a file beside the work directory
    std::string file;           // what that file holds
    std::size_t wrong_keys;
    std::vector<std::string> transfers;
};

std::ostream& operator<<(std::ostream& out, const MenuInput& c) { return out << c.name; }

class MenuStandardInput : public testing::TestWithParam<MenuInput> {};

// When the keys run out the menu ends by its quit steps, once.
TEST_P(MenuStandardInput, EndsByItsQuitStepsWhenNoKeyCanCome)
{
    const MenuInput& c = GetParam();
    WorkDir dir;
    put_transfer_recorder(dir);
    const fs::path input = dir.outside("input");
    write_file(input, c.file);
    PtySession session(options_in(dir, {"/bin/sh", "-c", c.shell_line, bin_path("daxi"), input.string()},
                                  dir.env()));
    ASSERT_EQ(session.wait_exit(), 1) << session.screen_text();
    EXPECT_EQ(count_of(session.raw_output(), farewell), 1u) << session.screen_text();
    EXPECT_EQ(count_of(session.raw_output(), "Error, wrong key!"), c.wrong_keys);
    EXPECT_EQ(dir.menu_paints(), static_cast<int>(c.wrong_keys + c.transfers.size() + 1));
    EXPECT_EQ(dir.last_line(), "rename daxim.com daxim.kvd");
    EXPECT_EQ(file_lines(dir.outside("transfers")), c.transfers);
    EXPECT_EQ(dir.entries(), menu_entries);
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuStandardInput,
    testing::Values(
        MenuInput{"closed", "exec \"$0\" <&-", "", 0, {}},
        MenuInput{"a_directory", "exec \"$0\" < /", "", 0, {}},
        MenuInput{"a_file_already_read_to_its_end", "{ cat >/dev/null; exec \"$0\"; } < \"$1\"", "q\x1bOS", 0, {}},
        MenuInput{"a_file_of_keys_ending_in_f4", "exec \"$0\" < \"$1\"", "q1\x1bOS" "never read", 2, {}},
        MenuInput{"a_file_of_keys_and_a_name", "exec \"$0\" < \"$1\"", "\x1a" "FILE.ZIP\n" "\x1b" "z", 0,
                  {"port 1 sz -rr C:\\UL\\FILE.ZIP", "port 1 speed 300 rz C:\\DL\\"}},
        MenuInput{"a_file_cut_inside_a_key", "exec \"$0\" < \"$1\"", "\x1b[1", 1, {}},
        MenuInput{"a_pipe_from_a_program_that_ended", "true | \"$0\"", "", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers daxiset reads from standard input when it is not the terminal.
struct SetupInput {
    const char* name;
    std::string shell_line;     // $0 is daxiset
    int status;
    std::string settings;       // daxi.dat afterwards
    std::string shown;          // on the screen at the end
};

std::ostream& operator<<(std::ostream& out, const SetupInput& c) { return out << c.name; }

class SetupStandardInput : public testing::TestWithParam<SetupInput> {};

TEST_P(SetupStandardInput, AsksEveryQuestionAndNeverWaits)
{
    const SetupInput& c = GetParam();
    WorkDir dir;
    const auto entries = dir.entries();
    PtySession session(options_in(dir, shell_around(c.shell_line, bin_path("daxiset")), dir.env()));
    ASSERT_EQ(session.wait_exit(), c.status) << session.screen_text();
    EXPECT_NE(session.screen_text().find(c.shown), std::string::npos) << session.screen_text();
    EXPECT_EQ(dir.read("daxi.dat"), c.settings);
    EXPECT_EQ(dir.entries(), entries);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

const std::string all_empty = "\r\n\r\r\n\r\r\n\r\r\n\r";
const std::string saved = "Saving...Done!";
const std::string kept = "Saving...Not saved! The earlier settings were kept.\n"
                         " the answers cannot be read: standard input is closed or unreadable";

INSTANTIATE_TEST_SUITE_P(
    Table, SetupStandardInput,
    testing::Values(
        // The end of input: every answer empty, as a file of no lines gives.
        SetupInput{"dev_null", "exec \"$0\" </dev/null", 0, all_empty, saved},
        SetupInput{"a_file_already_read_to_its_end", "{ cat >/dev/null; exec \"$0\"; } < /etc/hostname", 0,
                   all_empty, saved},
        SetupInput{"a_pipe_from_a_program_that_ended", "true | \"$0\"", 0, all_empty, saved},
        // No input at all: no answers, and the settings stay.
        SetupInput{"closed", "exec \"$0\" <&-", 1, std::string(example_settings), kept},
        SetupInput{"a_directory", "exec \"$0\" < /", 1, std::string(example_settings), kept}),
    [](const auto& info) { return std::string(info.param.name); });


// Standard output somewhere other than the terminal, the keyboard still
// the terminal: the programs run as usual, and what they write goes where
// the output was sent, or nowhere.
struct Output {
    const char* name;
    std::string shell_line;     // $0 is the program, $1 a file beside the work directory
    bool text_kept;             // what was written can be read in $1 afterwards
};

std::ostream& operator<<(std::ostream& out, const Output& c) { return out << c.name; }

const Output outputs[] = {
    {"a_file", "exec \"$0\" >\"$1\"", true},
    {"a_pipe", "{ \"$0\"; echo $? >\"$1.status\"; } | cat >\"$1\"; exit $(cat \"$1.status\")", true},
    {"dev_null", "exec \"$0\" >/dev/null", false},
    {"closed", "exec \"$0\" >&-", false},
};

class MenuStandardOutput : public testing::TestWithParam<Output> {};

TEST_P(MenuStandardOutput, KeysStillComeFromTheTerminal)
{
    const Output& c = GetParam();
    WorkDir dir;
    const fs::path output = dir.outside("output");
    PtySession session(options_in(dir, {"/bin/sh", "-c", c.shell_line, bin_path("daxi"), output.string()},
                                  dir.env()));
    const auto waits_for_key = [&](int paints) {
        return session.wait_until([&] {
            return dir.menu_paints() == paints && dir.last_line() == "daxim" && in_key_read(session);
        });
    };
    ASSERT_TRUE(waits_for_key(1)) << session.screen_text();
    session.send("x");
    ASSERT_TRUE(waits_for_key(2)) << session.screen_text();
    ASSERT_EQ(session.quit_with_f4(), 1) << session.screen_text();

    if (c.text_kept) {
        const std::string written = read_file(output);
        EXPECT_EQ(count_of(written, "Error, wrong key!"), 1u);
        EXPECT_EQ(count_of(written, farewell), 1u);
    }
    EXPECT_EQ(session.screen_text().find(farewell), std::string::npos) << "nothing of it on the terminal";
    EXPECT_EQ(dir.last_line(), "rename daxim.com daxim.kvd");
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(Table, MenuStandardOutput, testing::ValuesIn(outputs),
                         [](const auto& info) { return std::string(info.param.name); });

class SetupStandardOutput : public testing::TestWithParam<Output> {};

TEST_P(SetupStandardOutput, AnswersStillComeFromTheTerminal)
{
    const Output& c = GetParam();
    WorkDir dir;
    dir.write("daxi.dat", "old");
    const fs::path output = dir.outside("output");
    PtySession session(options_in(dir, {"/bin/sh", "-c", c.shell_line, bin_path("daxiset"), output.string()},
                                  dir.env()));
    // Typed ahead: nothing but daxiset reads the terminal, which stays in
    // line mode throughout.
    session.send("C:\\DL\\\rC:\\UL\\\r300\r1\rdsz\r");
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    EXPECT_EQ(dir.read("daxi.dat"), example_settings);
    if (c.text_kept) {
        const std::string written = read_file(output);
        for (const char* prompt : {"Enter DL path : ", "Enter UL path : ", "Enter modem speed : ",
                                   "Enter com port : ", "Which, DSZ/GSZ : ", "Saving...", "Done!"})
            EXPECT_EQ(count_of(written, prompt), 1u) << prompt;
    }
    EXPECT_EQ(terminal_mode(session.master_fd()), fresh_terminal_mode());
}

INSTANTIATE_TEST_SUITE_P(Table, SetupStandardOutput, testing::ValuesIn(outputs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace daxi::test
