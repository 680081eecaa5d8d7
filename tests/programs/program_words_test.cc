// --help and --version as a user types them at a terminal: every program
// answers them alone and exits 0 without touching the directory it runs in;
// with anything beside them the menu and the setup program go on as ever.
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <filesystem>

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;       // what it calls itself
    std::string path;
};

std::ostream& operator<<(std::ostream& out, const Program& program)
{
    return out << program.name;
}

const Program programs[] = {
    {"daxi", bin_path("daxi")},
    {"daxiset", bin_path("daxiset")},
    {"dsz", bin_path("dsz")},
    {"gsz", bin_path("gsz")},
    {"daxi-workdir", bin_path("daxi-workdir")},
    {"command", libexec_path("command")},
    {"daxim", libexec_path("daxim.kvd")},
    {"daxis", libexec_path("daxis.kvd")},
    {"help", libexec_path("help.kvd")},
    {"author", libexec_path("author.kvd")},
};

class ProgramWords : public ::testing::TestWithParam<Program> {
protected:
    // The program run alone with words in an empty directory; its screen.
    std::string answer(const std::vector<std::string>& words, std::string* first_rows = nullptr)
    {
        std::vector<std::string> argv{GetParam().path};
        argv.insert(argv.end(), words.begin(), words.end());
        PtySession session({argv, default_env(), m_dir.str(), 100, 25});
        EXPECT_EQ(session.wait_exit(), 0) << session.screen_text();
        EXPECT_TRUE(files_in(m_dir.path()).empty()) << "it wrote into the directory";
        if (first_rows)
            *first_rows = session.row_text(1) + "|" + session.row_text(2);
        return session.screen_text();
    }

    TempDir m_dir;
};

TEST_P(ProgramWords, HelpGivesTheUsage)
{
    const std::string screen = answer({"--help"});
    EXPECT_EQ(screen.rfind("Usage: " + std::string(GetParam().name), 0), 0u) << screen;
}

TEST_P(ProgramWords, VersionGivesNameAndVersion)
{
    std::string rows;
    answer({"--version"}, &rows);
    EXPECT_EQ(rows, std::string(GetParam().name) + " " DAXI_VERSION "|");
}

INSTANTIATE_TEST_SUITE_P(Every, ProgramWords, ::testing::ValuesIn(programs),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(InterpreterWords, SlashQuestionMarkGivesTheUsage)
{
    TempDir dir;
    PtySession session({{libexec_path("command"), "/?"}, default_env(), dir.str(), 100, 25});
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.screen_text().rfind("Usage: command [-c LINE | /c LINE]", 0), 0u) << session.screen_text();
}

// The menu and the setup program take no arguments: beside anything else
// the two words are ignored like any other.
TEST(IgnoredWords, MenuAndSetupRunAsEver)
{
    TempDir dir;
    PtySession menu({{bin_path("daxi"), "--help", "now"}, default_env(), dir.str(), 80, 25});
    ASSERT_TRUE(menu.wait_for_text("Error, status file not found!")) << menu.screen_text();
    EXPECT_EQ(menu.quit_with_f4(), 1);

    PtySession setup({{bin_path("daxiset"), "--version", "--version"}, default_env(), dir.str(), 80, 25});
    ASSERT_TRUE(setup.wait_for_text("Enter DL path :")) << setup.screen_text();
    setup.send("/dl/\004");
    EXPECT_EQ(setup.wait_exit(), 0) << setup.screen_text();
    EXPECT_EQ(read_file(dir.path() / "daxi.dat"), "/dl/\r\n\r\r\n\r\r\n\r\r\n\r");
}

// Started by hand with nothing to do, the transfer program says how to use
// it and ends at once: no "Press a key" to wait through.
TEST(TransferWords, NoWordsEndsAtOnceWithTheUsage)
{
    TempDir dir;
    for (const char* name : {"dsz", "gsz"}) {
        SCOPED_TRACE(name);
        auto env = default_env();
        env["DAXI_HOLD_SECONDS"] = "3600";
        PtySession session({{bin_path(name)}, env, dir.str(), 100, 25});
        EXPECT_EQ(session.wait_exit(), 1);
        EXPECT_EQ(session.screen_text().rfind("Usage: " + std::string(name) + " [port P]", 0), 0u)
            << session.screen_text();
        EXPECT_EQ(session.screen_text().find("Press a key"), std::string::npos);
    }
}

} // namespace
} // namespace daxi::test
