// The hold after the summary: "Press a key to return (N s)" counting down on
// a terminal, ended by a key (used up whole) or by the count; no wait at all
// when standard input or output is not a terminal, when it is turned off, or
// when no menu started the program (DAXI_RETURNS_TO_MENU unset).
#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "hold_prompt.hh"
#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// dsz's words run by a shell that, once dsz has ended, reads the next byte
// typed: so a test sees both dsz's status and what it left unread.
DszRun held_run(const TempDir& work, const std::string& program, std::vector<std::string> words,
                const std::string& seconds)
{
    std::vector<std::string> shell{"-c",
                                   "\"$0\" \"$@\"; s=$?; stty -icanon -echo min 1 time 0; "
                                   "k=$(dd bs=1 count=1 2>/dev/null); echo \"status $s, then [$k]\"",
                                   bin_path(program)};
    shell.insert(shell.end(), words.begin(), words.end());
    DszRun run(shell, {{"DAXI_HOLD_SECONDS", seconds}, {"DAXI_RETURNS_TO_MENU", "1"}}, work.path());
    run.wrapper = "/bin/sh";
    return run;
}

struct Ending {
    const char* name;
    std::string program;
    std::vector<std::string> words;
    std::string key;       // ends the hold
    std::string last_line; // what the hold keeps on the screen
    int status;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class HoldEnding : public testing::TestWithParam<Ending> {};

TEST_P(HoldEnding, AKeyEndsItEarlyAndIsUsedUp)
{
    const Ending& c = GetParam();
    TempDir work;
    make_folder(work / "up");
    write_random_file(work / "up/a.bin", 3000, 50);
    auto session = start_dsz(held_run(work, c.program, c.words, "60"));
    ASSERT_TRUE(session->wait_until([&] {
        std::string screen = session->screen_text();
        return screen.find(c.last_line) != std::string::npos
               && screen.find("Press a key to return (60 s)") != std::string::npos;
    }, 20s)) << session->screen_text();
    int prompt_row = session->cursor().second;
    EXPECT_EQ(session->row_text(prompt_row), "Press a key to return (60 s)");

    session->send(c.key + "z");
    std::string after = "status " + std::to_string(c.status) + ", then [z]";
    ASSERT_TRUE(session->wait_for_text(after, 10s)) << session->screen_text();
    EXPECT_EQ(session->screen_text().find("Press a key"), std::string::npos) << "the prompt is wiped";
    EXPECT_NE(session->screen_text().find(c.last_line), std::string::npos) << session->screen_text();
}

const Ending endings[] = {
    {"dsz_letter", "dsz", {"port", "loop", "sz", "up/a.bin"}, "x", "Sent a.bin (3000 bytes) to loop", 0},
    {"dsz_function_key", "dsz", {"port", "loop", "sz", "up/a.bin"}, "\x1bOP", "Sent a.bin (3000 bytes)", 0},
    {"dsz_enter", "dsz", {"port", "loop", "sz", "up/a.bin"}, "\r", "Sent a.bin (3000 bytes)", 0},
    {"dsz_ctrl_c_just_returns", "dsz", {"port", "loop", "sz", "up/a.bin"}, "\x03", "Sent a.bin (3000 bytes)", 0},
    {"gsz_under_the_panel", "gsz", {"port", "loop", "sz", "up/a.bin"}, "\x1b[B", "Sent a.bin (3000 bytes)", 0},
    {"an_error_is_held_too", "dsz", {"port", "loop", "sz", "up/none.bin"}, "x", "dsz: ", 1},
};

INSTANTIATE_TEST_SUITE_P(Keys, HoldEnding, testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a key the count goes down a second at a time to 0 and ends it.
TEST(Hold, TheCountEndsIt)
{
    for (const std::string seconds : {"1", "2"}) {
        SCOPED_TRACE(seconds);
        TempDir work;
        make_folder(work / "up");
        write_random_file(work / "up/a.bin", 3000, 51);
        auto session = start_dsz(held_run(work, "dsz", {"port", "loop", "sz", "up/a.bin"}, seconds));
        for (int left = std::stoi(seconds); left > 0; --left)
            ASSERT_TRUE(session->wait_for_text("Press a key to return (" + std::to_string(left) + " s)", 10s))
                << session->screen_text();
        ASSERT_TRUE(session->wait_until([&] { return session->screen_text().find("Press a key") == std::string::npos; },
                                        10s))
            << session->screen_text();
        // dsz has ended by itself: the shell now waits for its byte.
        session->send("q");
        EXPECT_TRUE(session->wait_for_text("status 0, then [q]", 10s)) << session->screen_text();
    }
}

// No prompt and no wait: each case would otherwise hold for a minute.
TEST(Hold, NoWaitWithoutATerminalOrWhenTurnedOff)
{
    struct Case {
        const char* name;
        std::string seconds;
        std::string redirect;  // of dsz's standard streams
        std::string menu = "1";
    };
    const Case cases[] = {
        {"turned off", "0", ""},
        {"input not a terminal", "60", "</dev/null"},
        {"output not a terminal", "60", ">out.txt"},
        {"started from a plain shell", "60", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "up");
        write_random_file(work / "up/a.bin", 3000, 52);
        DszRun run({"-c", "\"$0\" \"$@\" " + c.redirect + "; echo \"status $?\"", bin_path("dsz"), "port", "loop", "sz",
                    "up/a.bin"},
                   {{"DAXI_HOLD_SECONDS", c.seconds}, {"DAXI_RETURNS_TO_MENU", c.menu}}, work.path());
        run.wrapper = "/bin/sh";
        auto session = start_dsz(run);
        ASSERT_TRUE(session->wait_for_text("status 0", 20s)) << session->screen_text();
        EXPECT_EQ(session->raw_output().find("Press a key"), std::string::npos) << session->screen_text();
        EXPECT_EQ(read_file(work / "out.txt").find("Press a key"), std::string::npos);
    }
}

// A transfer told to stop by SIGTERM or SIGHUP (the menu that started it
// is stopping and waits for it) ends without the hold; Ctrl+C's SIGINT is
// the user's own and keeps it.
TEST(Hold, NoneWhenTheTransferIsToldToStop)
{
    struct Case {
        const char* name;
        int signal;
        bool holds;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}, {"SIGINT", SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "dl");
        FarLine silent_line;
        DszRun run({"port", silent_line.device(), "rz", work / "dl/"},
                   {{"DAXI_HOLD_SECONDS", "3600"}, {"DAXI_RETURNS_TO_MENU", "1"}, {"DAXI_LOCK_DIR", work.path()}},
                   work.path());
        auto session = start_dsz(run);
        // The keys' hint shows once the transfer runs: the signal comes during it.
        ASSERT_TRUE(session->wait_for_text("Ctrl+C cancels, Alt+F skips the file", 10s)) << session->screen_text();
        ASSERT_EQ(::kill(session->pid(), c.signal), 0);
        ASSERT_TRUE(session->wait_for_text("Transfer failed: cancelled by", 10s)) << session->screen_text();
        if (c.holds) {
            ASSERT_TRUE(session->wait_for_text("Press a key to return (3600 s)", 10s)) << session->screen_text();
            session->send("x");
        }
        EXPECT_EQ(session->wait_exit(5s), 1) << session->screen_text();
        EXPECT_EQ(session->raw_output().find("Press a key") != std::string::npos, c.holds) << session->screen_text();
    }
}

TEST(Hold, SecondsFromTheEnvironment)
{
    struct Case {
        std::optional<std::string> setting;
        int seconds;
    };
    const Case cases[] = {
        {std::nullopt, 5}, {"", 5},    {"0", 0},     {"1", 1},     {"12", 12},   {"0012", 12}, {"3600", 3600},
        {"3601", 5},       {"-1", 5},  {"+3", 5},    {" 3", 5},    {"3 ", 5},    {"1.5", 5},   {"abc", 5},
        {"99999", 5},      {"1e3", 5}, {"\xd9\xa3", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer::hold_seconds(c.setting), c.seconds) << c.setting.value_or("(unset)");
}

// A value that is no number of seconds waits the default 5.
TEST(Hold, ABadValueWaitsTheDefault)
{
    TempDir work;
    make_folder(work / "up");
    write_random_file(work / "up/a.bin", 3000, 53);
    auto session = start_dsz(held_run(work, "dsz", {"port", "loop", "sz", "up/a.bin"}, "soon"));
    ASSERT_TRUE(session->wait_for_text("Press a key to return (5 s)", 20s)) << session->screen_text();
    session->send("xz");
    EXPECT_TRUE(session->wait_for_text("status 0, then [z]", 10s)) << session->screen_text();
}

} // namespace
} // namespace daxi::test
