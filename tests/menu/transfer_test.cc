// The nine transfers through the menu: the command lines handed to the
// interpreter byte for byte, the upload prompt and its re-prompt, and the
// transfers that are refused with a reason on the screen.
#include <gtest/gtest.h>

#include "menu_session.hh"

namespace daxi::test {
namespace {

struct Transfer {
    const char* name;
    std::string key;
    bool upload;
    std::string line;
};

std::ostream& operator<<(std::ostream& out, const Transfer& transfer)
{
    return out << transfer.name;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        const auto end = line.find(' ', at);
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The transfer program's arguments: the line's words after its name.
std::vector<std::string> arguments_of(const std::string& line)
{
    auto words = words_of(line);
    words.erase(words.begin());
    return words;
}

class ExampleTable : public ::testing::TestWithParam<Transfer> {};

TEST_P(ExampleTable, BuildsTheCommandLineByteForByte)
{
    const Transfer& transfer = GetParam();
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    auto& pty = menu.pty();
    pty.send(transfer.key);
    if (transfer.upload) {
        ASSERT_EQ(menu.wait_for_name_prompt(), 2) << pty.screen_text();
        // A cleared screen with nothing but the prompt.
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(pty.row_text(row), row == 2 ? "Filename:" : "") << "row " << row;
        EXPECT_EQ(pty.text_at(1, 2, 10), "Filename: ");
        EXPECT_EQ(menu.line_texts().size(), 2u) << "nothing runs before the name is typed";
        pty.send("FILE.ZIP\r");
    }
    ASSERT_TRUE(menu.wait_for_menu(2)) << pty.screen_text();
    const auto lines = menu.line_texts();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], transfer.line);
    EXPECT_EQ(lines[3], "daxim");
    ASSERT_EQ(menu.transfers().size(), 1u);
    EXPECT_EQ(menu.transfers()[0], arguments_of(transfer.line));
    // The upload lines name no speed: the speed setting comes beside them.
    const std::vector<std::string> handed{"DAXI_SPEED=300", "DIRRX=C:\\DL\\", "DAXI_RETURNS_TO_MENU=1"};
    ASSERT_EQ(menu.transfer_variables().size(), 1u);
    EXPECT_EQ(menu.transfer_variables()[0], handed);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExampleTable,
    ::testing::Values(
        Transfer{"kind1_ctrl_x", ctrl('x'), true, "dsz port 1 speed 300 sx C:\\UL\\FILE.ZIP"},
        Transfer{"kind2_ctrl_y", ctrl('y'), true, "dsz port 1 speed 300 sb C:\\UL\\FILE.ZIP"},
        Transfer{"kind3_ctrl_g", ctrl('g'), true, "dsz port 1 sb -g C:\\UL\\FILE.ZIP"},
        Transfer{"kind4_ctrl_z", ctrl('z'), true, "dsz port 1 sz -rr C:\\UL\\FILE.ZIP"},
        Transfer{"kind5_alt_x", alt('x'), false, "dsz port 1 speed 300 rx C:\\DL\\"},
        Transfer{"kind6_alt_y", alt('y'), false, "dsz port 1 speed 300 rb C:\\DL\\"},
        Transfer{"kind7_alt_g", alt('g'), false, "dsz port 1 speed 300 rb -g C:\\DL\\"},
        Transfer{"kind8_alt_z", alt('z'), false, "dsz port 1 speed 300 rz C:\\DL\\"},
        Transfer{"kind9_alt_r", alt('r'), false, "dsz port 1 speed 300 rz -rrm C:\\DL\\"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferVariables, UsersDownloadFolderStands)
{
    MenuSession menu;
    menu.set_variable("DIRRX", "/elsewhere/");
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send(alt('z'));
    ASSERT_TRUE(menu.wait_for_menu(2)) << menu.pty().screen_text();
    const std::vector<std::string> handed{"DAXI_SPEED=300", "DIRRX=/elsewhere/", "DAXI_RETURNS_TO_MENU=1"};
    ASSERT_EQ(menu.transfer_variables().size(), 1u);
    EXPECT_EQ(menu.transfer_variables()[0], handed);
}

// An upload by Ctrl+Z with what is typed at each prompt; the line it ran.
class Uploads : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_menu.start();
        ASSERT_TRUE(m_menu.wait_for_menu(1));
    }

    // Types each answer at the prompt it is meant for; the last one is
    // answered with a usable name or an end of input.
    void upload(const std::vector<std::string>& answers)
    {
        const int paints = m_menu.menu_paints();
        m_menu.pty().send(ctrl('z'));
        int row = 0;
        for (const std::string& answer : answers) {
            const auto prompt = m_menu.wait_for_name_prompt(row);
            ASSERT_TRUE(prompt) << m_menu.pty().screen_text();
            row = *prompt;
            m_menu.pty().send(answer);
        }
        ASSERT_TRUE(m_menu.wait_for_menu(paints + 1)) << m_menu.pty().screen_text();
    }

    std::string last_transfer_line() const
    {
        const auto lines = m_menu.line_texts();
        return lines.size() >= 2 ? lines[lines.size() - 2] : "";
    }

    MenuSession m_menu;
};

TEST_F(Uploads, EmptyNameEndsTheLineWithTheUploadDirectory)
{
    upload({"\r"});
    EXPECT_EQ(last_transfer_line(), "dsz port 1 sz -rr C:\\UL\\");
}

// The transfer program expands a pattern within the upload folder.
TEST_F(Uploads, PatternIsTakenAsTyped)
{
    upload({"*.ZIP\r"});
    EXPECT_EQ(last_transfer_line(), "dsz port 1 sz -rr C:\\UL\\*.ZIP");
}

TEST_F(Uploads, EndOfInputKeepsThePreviousName)
{
    upload({"\004"});
    EXPECT_EQ(last_transfer_line(), "dsz port 1 sz -rr C:\\UL\\") << "empty before the first name";
    upload({"FILE.ZIP\r"});
    const int paints = m_menu.menu_paints();
    m_menu.pty().send(ctrl('z'));
    const auto prompt = m_menu.wait_for_name_prompt();
    ASSERT_TRUE(prompt);
    m_menu.pty().send("\004");
    // The prompt shows the name it reuses.
    EXPECT_TRUE(m_menu.pty().wait_until([&] { return m_menu.pty().row_text(*prompt) == "Filename: FILE.ZIP"; }))
        << m_menu.pty().screen_text();
    ASSERT_TRUE(m_menu.wait_for_menu(paints + 1));
    EXPECT_EQ(last_transfer_line(), "dsz port 1 sz -rr C:\\UL\\FILE.ZIP");
    EXPECT_EQ(m_menu.transfers().size(), 3u);
}

TEST(UploadInput, NameEndedByEndOfInputServesEveryLaterUpload)
{
    // Ctrl+D (the terminal's end-of-input key) or Ctrl+Z after the name.
    for (const char* end : {"\004", "\032"}) {
        SCOPED_TRACE(end[0] == 4 ? "ctrl_d" : "ctrl_z");
        MenuSession menu;
        menu.start();
        ASSERT_TRUE(menu.wait_for_menu(1));
        menu.pty().send(ctrl('z'));
        ASSERT_TRUE(menu.wait_for_name_prompt());
        menu.pty().send(std::string("LAST.ZIP") + end);
        ASSERT_TRUE(menu.wait_for_menu(2)) << menu.pty().screen_text();

        // Input has ended for lines: the prompt is written, nothing awaited.
        const std::size_t prompts = menu.output_count("Filename: ");
        menu.pty().send(ctrl('x'));
        ASSERT_TRUE(menu.wait_for_menu(3)) << menu.pty().screen_text();
        EXPECT_EQ(menu.output_count("Filename: "), prompts + 1);
        const std::vector<std::string> expected{"dsz port 1 sz -rr C:\\UL\\LAST.ZIP",
                                                "dsz port 1 speed 300 sx C:\\UL\\LAST.ZIP"};
        const auto lines = menu.line_texts();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ((std::vector<std::string>{lines[2], lines[4]}), expected);
    }
}

TEST_F(Uploads, DownloadTakesNoPartOfAnEarlierName)
{
    upload({"FILE.ZIP\r"});
    m_menu.pty().send(alt('z'));
    ASSERT_TRUE(m_menu.wait_for_menu(3));
    EXPECT_EQ(last_transfer_line(), "dsz port 1 speed 300 rz C:\\DL\\");
}

struct Unusable {
    const char* name;
    std::string typed;
};

std::ostream& operator<<(std::ostream& out, const Unusable& unusable)
{
    return out << unusable.name;
}

class UnusableNames : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableNames, AreAskedForAgain)
{
    MenuSession menu;
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    auto& pty = menu.pty();
    pty.send(ctrl('x'));
    ASSERT_EQ(menu.wait_for_name_prompt(), 2);
    pty.send(GetParam().typed + "\r");

    const auto again = menu.wait_for_name_prompt(2);
    ASSERT_TRUE(again) << pty.screen_text();
    EXPECT_EQ(pty.text_at(1, *again, 10), "Filename: ") << "the same prompt as the first";
    EXPECT_EQ(pty.cursor(), std::make_pair(11, *again));
    EXPECT_EQ(pty.row_text(*again - 1), "Error: invalid parameter");
    EXPECT_EQ(menu.line_texts().size(), 2u) << "nothing ran";

    pty.send("GOOD.ZIP\r");
    ASSERT_TRUE(menu.wait_for_menu(2)) << pty.screen_text();
    EXPECT_EQ(menu.line_texts().at(2), "dsz port 1 speed 300 sx C:\\UL\\GOOD.ZIP");
}

std::vector<Unusable> unusable_names()
{
    std::vector<Unusable> names;
    const std::pair<const char*, char> characters[] = {
        {"less", '<'}, {"greater", '>'}, {"pipe", '|'}, {"ampersand", '&'}, {"caret", '^'},
        {"semicolon", ';'}, {"backquote", '`'}, {"dollar", '$'}, {"open_paren", '('},
        {"close_paren", ')'}, {"double_quote", '"'}, {"single_quote", '\''},
        {"tab", '\t'}, {"ctrl_a", '\001'}, {"escape", '\033'}};
    for (const auto& [name, c] : characters)
        names.push_back({name, std::string("A") + c + "B.ZIP"});
    names.push_back({"blank", "my secret.txt"});
    names.push_back({"over_99_characters", std::string(100, 'n')});
    // "dsz port 1 speed 300 sx C:\UL\" is 30 characters: 94 more make 124.
    names.push_back({"line_over_123", std::string(94, 'n')});
    return names;
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnusableNames, ::testing::ValuesIn(unusable_names()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uploads, NameMakingExactly123CharactersRuns)
{
    const std::string name(93, 'n');
    m_menu.pty().send(ctrl('x'));
    ASSERT_TRUE(m_menu.wait_for_name_prompt());
    m_menu.pty().send(name + "\r");
    ASSERT_TRUE(m_menu.wait_for_menu(2)) << m_menu.pty().screen_text();
    EXPECT_EQ(last_transfer_line(), "dsz port 1 speed 300 sx C:\\UL\\" + name);
    EXPECT_EQ(last_transfer_line().size(), 123u);
}

TEST_F(Uploads, NameOf99CharactersIsTakenWhereTheLineAllows)
{
    const std::string name(99, 'n');
    upload({name + "\r"});   // kind 4's line without a name is 24 characters
    EXPECT_EQ(last_transfer_line(), "dsz port 1 sz -rr C:\\UL\\" + name);
}

struct Refusal {
    const char* name;
    std::vector<std::string> settings;
    std::string key;
    std::string reason;   // a piece of the message the user reads
};

std::ostream& operator<<(std::ostream& out, const Refusal& refusal)
{
    return out << refusal.name;
}

class RefusedTransfers : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedTransfers, SayWhyAndWaitForAKey)
{
    const Refusal& refusal = GetParam();
    MenuSession menu;
    menu.write_settings(settings_file(refusal.settings));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    auto& pty = menu.pty();
    pty.send(refusal.key);
    ASSERT_TRUE(pty.wait_until([&] {
        return pty.screen_text().find("Press a key to return to the menu.") != std::string::npos
            && in_key_read(menu.pty());
    })) << pty.screen_text();

    const std::string screen = pty.screen_text();
    EXPECT_NE(screen.find("The transfer was not started"), std::string::npos) << screen;
    EXPECT_NE(screen.find(refusal.reason), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Filename"), std::string::npos) << "no name is asked for";
    EXPECT_EQ(menu.line_texts().size(), 2u);

    // An extended key is taken whole: no scan code is left to act as a key.
    pty.send(alt('o'));
    ASSERT_TRUE(menu.wait_for_menu(2)) << pty.screen_text();
    EXPECT_TRUE(menu.transfers().empty());
    EXPECT_EQ(menu.line_texts().size(), 3u);
}

const std::string long_path = "/srv/" + std::string(94, 'p');

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTransfers,
    ::testing::Values(
        Refusal{"port_with_semicolon", {"C:\\DL\\", "C:\\UL\\", "300", "1;x", "dsz"}, alt('z'),
                "the com port setting holds ';'"},
        Refusal{"program_with_dollar", {"C:\\DL\\", "C:\\UL\\", "300", "1", "$dsz"}, ctrl('z'),
                "the transfer program setting holds '$'"},
        Refusal{"upload_dir_with_pipe", {"C:\\DL\\", "a|b", "300", "1", "dsz"}, ctrl('x'),
                "the upload directory setting holds '|'"},
        Refusal{"download_dir_with_control", {"a\001b", "C:\\UL\\", "300", "1", "dsz"}, alt('r'),
                "the download directory setting holds Ctrl+A"},
        Refusal{"speed_with_backquote", {"C:\\DL\\", "C:\\UL\\", "3`0", "1", "dsz"}, alt('x'),
                "the modem speed setting holds '`'"},
        Refusal{"download_line_too_long", {long_path, "C:\\UL\\", "115200", "1", "dsz"}, alt('z'),
                "would be 126 characters long"},
        Refusal{"upload_line_too_long_without_a_name", {"C:\\DL\\", long_path, "115200", "1", "dsz"},
                ctrl('y'), "would be 126 characters long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Transfers, UnusedSettingDoesNotStopAKind)
{
    // A bad upload directory plays no part in a download.
    MenuSession menu;
    menu.write_settings(settings_file({"C:\\DL\\", "a|b", "300", "1", "dsz"}));
    menu.start();
    ASSERT_TRUE(menu.wait_for_menu(1));
    menu.pty().send(alt('y'));
    ASSERT_TRUE(menu.wait_for_menu(2));
    EXPECT_EQ(menu.line_texts().at(2), "dsz port 1 speed 300 rb C:\\DL\\");
}

} // namespace
} // namespace daxi::test
