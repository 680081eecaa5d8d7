// The platform layer at a real terminal: the console probe in a pty, its
// screen read through libvterm. Positions, keys as terminals send them,
// line input with the terminal's editing and end keys, and the terminal's
// mode (stty -g) given back on every way out, around children and across
// job control.
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using daxi::test::read_file;
using daxi::test::Key;
using daxi::test::KeyForm;
using daxi::test::PtySession;
using namespace std::chrono_literals;

namespace {

const std::string probe_path = std::string(DAXI_BUILD_ROOT) + "/tests/console_probe";
const std::string job_parent_path = std::string(DAXI_BUILD_ROOT) + "/tests/job_parent";

// What `stty FLAG` says of a terminal device.
std::string stty_of(const std::string& device, const char* flag = "-g")
{
    const std::string command = std::string("stty ") + flag + " < " + device + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The probe in a pty of 80 x 25 (or as given), in a scratch directory, with
// /bin/sh as COMSPEC so that steps can run commands.
class Probe {
public:
    explicit Probe(std::vector<std::string> steps, int columns = 80, bool as_job = false)
    {
        daxi::test::SessionOptions options;
        if (as_job)
            options.argv = {job_parent_path, m_dir / "job"};
        options.argv.push_back(probe_path);
        options.argv.insert(options.argv.end(), steps.begin(), steps.end());
        options.env = daxi::test::default_env();
        options.env["COMSPEC"] = "/bin/sh";
        options.cwd = m_dir.str();
        options.columns = columns;
        m_pty = std::make_unique<PtySession>(options);
        // Held open, the terminal keeps its mode after the program ends, so
        // that mode can be looked at.
        const char* name = ptsname(m_pty->master_fd());
        m_device = name ? name : "";
        m_held = open(m_device.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Probe()
    {
        m_pty.reset();
        if (m_held != -1)
            close(m_held);
    }

    PtySession& pty() { return *m_pty; }
    std::string stty() const { return stty_of(m_device); }
    fs::path file(const std::string& name) const { return m_dir.path() / name; }

    // Waits until a step has written the file (a command's output).
    std::string wait_for_file(const std::string& name)
    {
        std::string text;
        pty().wait_until([&] {
            text = read_file(file(name));
            return !text.empty() && text.back() == '\n';
        });
        return text;
    }
    // Waits until the program is in a key read (no canonical input) or a
    // line read (Ctrl+Z ends the line): input typed earlier would have been
    // taken in the mode before.
    bool wait_for_key_read()
    {
        return pty().wait_until([&] { return stty_of(m_device, "-a").find("-icanon") != std::string::npos; });
    }
    bool wait_for_line_read()
    {
        return pty().wait_until([&] { return stty_of(m_device, "-a").find("eol = ^Z") != std::string::npos; });
    }
    // Waits until the terminal's mode is (or is no longer) `mode`.
    bool wait_for_mode(const std::string& mode, bool equal)
    {
        return pty().wait_until([&] { return (stty() == mode) == equal; });
    }

private:
    daxi::test::TempDir m_dir;
    std::unique_ptr<PtySession> m_pty;
    std::string m_device;
    int m_held = -1;
};

std::string blank(int width) { return std::string(static_cast<std::size_t>(width), ' '); }

// ---- the screen ----

TEST(ConsoleScreen, PositionsTextAndIgnoresPositionsOffTheScreen)
{
    Probe probe({"text:junk\\n\\njunk", "clear", "move:5,20", "text:X", "move:81,20", "text:Y",
                 "move:3,26", "text:Z", "move:0,3", "move:3,0", "text:W", "move:80,25", "text:E",
                 "move:1,1", "text:a\\nb\\rc", "key"});
    auto& pty = probe.pty();
    ASSERT_TRUE(pty.wait_until([&] { return pty.cursor() == std::make_pair(2, 2); }))
        << pty.screen_text();
    EXPECT_EQ(pty.row_text(1), "a");
    EXPECT_EQ(pty.row_text(2), "c");
    EXPECT_EQ(pty.text_at(1, 20, 9), "    XYZW ");
    EXPECT_EQ(pty.text_at(80, 25, 1), "E");
    for (int row : {3, 4, 19, 21, 24})
        EXPECT_EQ(pty.row_text(row), "") << "row " << row;
    EXPECT_EQ(pty.screen_text().find("junk"), std::string::npos);
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(ConsoleScreen, ClearBlanksEveryRowAndHomesTheCursor)
{
    std::vector<std::string> steps;
    for (int row = 1; row <= 25; ++row) {
        steps.push_back("move:1," + std::to_string(row));
        steps.push_back("text:" + std::string(80, '#'));
    }
    steps.push_back("move:40,12");
    steps.push_back("text:\x1b[7mreverse");
    steps.push_back("clear");
    steps.push_back("key");
    Probe probe(steps);
    auto& pty = probe.pty();
    ASSERT_TRUE(pty.wait_until([&] {
        return pty.raw_output().find("reverse") != std::string::npos && pty.screen_text() == std::string(25, '\n');
    })) << pty.screen_text();
    EXPECT_EQ(pty.cursor(), std::make_pair(1, 1));
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(pty.text_at(1, row, 80), blank(80));
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

// A narrower terminal: positions beyond its width leave the cursor where it was.
TEST(ConsoleScreen, WidthIsTheTerminals)
{
    Probe probe({"clear", "move:10,2", "move:41,3", "text:A", "move:40,4", "text:B", "key"}, 40);
    auto& pty = probe.pty();
    ASSERT_TRUE(pty.wait_for_text("B")) << pty.screen_text();
    EXPECT_EQ(pty.text_at(10, 2, 1), "A");
    EXPECT_EQ(pty.text_at(40, 4, 1), "B");
    EXPECT_EQ(pty.row_text(3), "");
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

// Everything written before a command is on the screen before it starts;
// the command's output follows in order.
TEST(ConsoleScreen, OutputBeforeAndAfterACommandKeepsItsOrder)
{
    Probe probe({"text:before|", "run:printf 'child|'", "text:after", "key"});
    auto& pty = probe.pty();
    ASSERT_TRUE(pty.wait_for_text("after")) << pty.screen_text();
    EXPECT_EQ(pty.row_text(1), "before|child|(run=0)after");
    pty.send("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

// ---- keys ----

struct KeyStream {
    const char* name;
    std::string bytes;
    std::string shown;  // what the probe writes for the codes read
};

std::ostream& operator<<(std::ostream& out, const KeyStream& k) { return out << k.name; }

std::string all_keys(KeyForm form, int modifier = 1)
{
    std::string bytes;
    for (Key key : {Key::f1, Key::f2, Key::f3, Key::f4, Key::f5, Key::f6, Key::f7, Key::f8, Key::f9,
                    Key::f10, Key::f11, Key::f12, Key::up, Key::down, Key::left, Key::right, Key::home,
                    Key::end, Key::page_up, Key::page_down, Key::insert, Key::del})
        bytes += daxi::test::key_bytes(key, form, modifier);
    return bytes;
}

const std::string plain_codes =
    "<0><59><0><60><0><61><0><62><0><63><0><64><0><65><0><66><0><67><0><68><0><133><0><134>"
    "<0><72><0><80><0><75><0><77><0><71><0><79><0><73><0><81><0><82><0><83>";

const KeyStream key_streams[] = {
    {"Xterm", all_keys(KeyForm::xterm), plain_codes},
    {"LinuxConsole", all_keys(KeyForm::linux_console), plain_codes},
    {"Rxvt", all_keys(KeyForm::rxvt), plain_codes},
    {"XtermCtrl", all_keys(KeyForm::xterm, 5),
     "<0><94><0><95><0><96><0><97><0><98><0><99><0><100><0><101><0><102><0><103><0><137><0><138>"
     "<0><141><0><145><0><115><0><116><0><119><0><117><0><132><0><118><0><146><0><147>"},
    {"XtermAlt", all_keys(KeyForm::xterm, 3),
     "<0><104><0><105><0><106><0><107><0><108><0><109><0><110><0><111><0><112><0><113><0><139><0><140>"
     "<0><152><0><160><0><155><0><157><0><151><0><159><0><153><0><161><0><162><0><163>"},
    // Signal, flow-control and line keys are plain codes while a key is read.
    {"ControlKeys", "\x03\x1a\x13\x11\x19\x1c\x04\r\x7f\t", "<3><26><19><17><25><28><4><13><8><9>"},
    {"AltLetters", daxi::test::alt('x') + daxi::test::alt('y') + daxi::test::alt('g') + daxi::test::alt('z') +
                       daxi::test::alt('r') + daxi::test::alt('7'),
     "<0><45><0><21><0><34><0><44><0><19><0><126>"},
    {"UnknownSequenceIsOneKey", "\x1b[99;9~a", "<0><255><97>"},
    // An overlong NUL is not a 0 that would make the '>' after it read as F4.
    {"InvalidUtf8IsItsBytes", "\xe0\x80\x80>", "<224><128><128><62>"},
};

class ConsoleKeys : public testing::TestWithParam<KeyStream> {};

// The keys are read without echo: the screen shows only what the probe wrote.
TEST_P(ConsoleKeys, ReadAsPcCodesWithoutEcho)
{
    const KeyStream& stream = GetParam();
    const std::size_t codes = static_cast<std::size_t>(std::count(stream.shown.begin(), stream.shown.end(), '<'));
    Probe probe({"keys:" + std::to_string(codes), "text:|done"});
    auto& pty = probe.pty();
    ASSERT_TRUE(probe.wait_for_key_read());
    pty.send(stream.bytes);
    // The codes fill more than a row: the rows read as one text.
    const auto shown = [&] {
        std::string text;
        for (int row = 1; row <= 25; ++row)
            text += pty.row_text(row);
        return text;
    };
    ASSERT_TRUE(pty.wait_until([&] { return shown().find("|done") != std::string::npos; })) << pty.screen_text();
    EXPECT_EQ(shown(), stream.shown + "|done");
    EXPECT_EQ(pty.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, ConsoleKeys, testing::ValuesIn(key_streams),
                         [](const auto& info) { return std::string(info.param.name); });

// Esc alone is Esc once the short wait has passed; a key typed later is a
// key of its own.
TEST(ConsoleKeysTimed, LoneEscThenALaterKey)
{
    Probe probe({"key", "key", "key", "text:|done"});
    auto& pty = probe.pty();
    ASSERT_TRUE(probe.wait_for_key_read());
    pty.send("\x1b");
    ASSERT_TRUE(pty.wait_for_text("<27>")) << pty.screen_text();
    ASSERT_TRUE(probe.wait_for_key_read());
    pty.send("O");
    ASSERT_TRUE(pty.wait_for_text("<27><79>")) << pty.screen_text();
    ASSERT_TRUE(probe.wait_for_key_read());
    pty.send("P");
    ASSERT_TRUE(pty.wait_for_text("<27><79><80>|done")) << pty.screen_text();
    EXPECT_EQ(pty.wait_exit(), 0);
}

// The second code of an extended key waits for the next read, which may
// come after other work.
TEST(ConsoleKeysTimed, PendingScanCodeComesWithTheNextRead)
{
    Probe probe({"key", "text:|between|", "key", "text:|done"});
    auto& pty = probe.pty();
    ASSERT_TRUE(probe.wait_for_key_read());
    pty.send(daxi::test::key_bytes(Key::f1));
    ASSERT_TRUE(pty.wait_for_text("<0>|between|<59>|done")) << pty.screen_text();
    EXPECT_EQ(pty.wait_exit(), 0);
}

// ---- lines ----

struct Typed {
    std::string bytes;
    std::string then_shown;  // on the screen once the program took it
};

struct LineSteps {
    const char* name;
    std::vector<std::string> steps;
    std::vector<Typed> typed;  // each sent once the program waits in a line read
    std::string screen;        // the screen at the end, rows trimmed, blank rows dropped
};

std::ostream& operator<<(std::ostream& out, const LineSteps& l) { return out << l.name; }

const LineSteps line_cases[] = {
    {"EnterEndsTheLineWithEcho", {"line:20"}, {{"hello world\r", "|done"}},
     "hello world\n{line:hello world}|done\n"},
    {"TerminalLineEditing", {"line:20"}, {{"helxz\x7f\x7flo\r", "|done"}}, "hello\n{line:hello}|done\n"},
    {"EofKeyAtTheStartStoresNothingAndInputGoesOn", {"line:20", "text:|", "line:20"},
     {{"\x04", "{ended:old}|"}, {"next\r", "|done"}}, "{ended:old}|next\n{line:next}|done\n"},
    {"EofKeyAfterCharactersIsTheLineAndTheEnd", {"line:20", "text:|", "line:20", "text:|", "line:20"},
     {{"abc\x04", "|done"}}, "abc{line:abc}|{ended:abc}|{ended:abc}|done\n"},
    {"CtrlZAfterCharactersIsTheLineAndTheEnd", {"line:20", "text:|", "line:20"}, {{"name\x1a", "|done"}},
     "name^Z{line:name}|{ended:name}|done\n"},
    {"CtrlZAloneStoresNothingAndInputGoesOn", {"line:20", "text:|", "line:20"},
     {{"\x1a", "{ended:old}|"}, {"x\r", "|done"}}, "^Z{ended:old}|x\n{line:x}|done\n"},
    {"OverLongLineIsReportedAndItsRestDiscarded", {"line:3", "text:|", "line:3"},
     {{"abcdef\r", "{too_long:old}|"}, {"ab\r", "|done"}}, "abcdef\n{too_long:old}|ab\n{line:ab}|done\n"},
    {"CtrlCIsNotAKeyHereButTheOperatingSystems", {"line:20"}, {{"ab", "ab"}, {"\x03", "^C"}}, "ab^C\n"},
};

std::string visible_rows(const PtySession& pty)
{
    std::string rows;
    for (int row = 1; row <= 25; ++row)
        if (!pty.row_text(row).empty())
            rows += pty.row_text(row) + "\n";
    return rows;
}

class ConsoleLines : public testing::TestWithParam<LineSteps> {};

TEST_P(ConsoleLines, ReadWithTheTerminalsEditing)
{
    const LineSteps& c = GetParam();
    std::vector<std::string> steps = c.steps;
    steps.push_back("text:|done");
    Probe probe(steps);
    auto& pty = probe.pty();
    for (const Typed& typed : c.typed) {
        ASSERT_TRUE(probe.wait_for_line_read()) << pty.screen_text();
        pty.send(typed.bytes);
        ASSERT_TRUE(pty.wait_for_text(typed.then_shown)) << pty.screen_text();
    }
    EXPECT_TRUE(pty.wait_exit().has_value());
    EXPECT_EQ(visible_rows(pty), c.screen);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleLines, testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the terminal's mode ----

struct Ending {
    const char* name;
    std::vector<std::string> steps;  // after the snapshot of the mode
    std::function<void(PtySession&)> end;
    int status;
};

std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.name; }

const Ending endings[] = {
    {"KeyThenReturn", {"key"}, [](PtySession& pty) { pty.send("a"); }, 0},
    {"EndProgram", {"key", "end:7"}, [](PtySession& pty) { pty.send("a"); }, 7},
    {"SigtermDuringKeyRead", {"key"}, [](PtySession& pty) { kill(pty.pid(), SIGTERM); }, 128 + SIGTERM},
    {"SighupDuringKeyRead", {"key"}, [](PtySession& pty) { kill(pty.pid(), SIGHUP); }, 128 + SIGHUP},
    {"SigintDuringKeyRead", {"key"}, [](PtySession& pty) { kill(pty.pid(), SIGINT); }, 128 + SIGINT},
    {"SigtermDuringLineRead", {"line:10"}, [](PtySession& pty) { kill(pty.pid(), SIGTERM); }, 128 + SIGTERM},
    {"CtrlCDuringLineRead", {"line:10"}, [](PtySession& pty) { pty.send("ab\x03"); }, 128 + SIGINT},
    {"CtrlBackslashDuringLineRead", {"line:10"}, [](PtySession& pty) { pty.send("ab\x1c"); }, 128 + SIGQUIT},
};

class ConsoleMode : public testing::TestWithParam<Ending> {};

// The mode the program found is the mode it leaves, however it ends.
TEST_P(ConsoleMode, GivenBackAsFound)
{
    const Ending& ending = GetParam();
    // SIGQUIT would leave a core file behind.
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    core.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);
    std::vector<std::string> steps{"run:stty -g > before"};
    steps.insert(steps.end(), ending.steps.begin(), ending.steps.end());
    Probe probe(steps);
    const std::string before = probe.wait_for_file("before");
    ASSERT_FALSE(before.empty());
    // The read has set its own mode before the program is ended.
    ASSERT_TRUE(probe.wait_for_mode(before, false)) << "the read never changed the mode";
    ending.end(probe.pty());
    EXPECT_EQ(probe.pty().wait_exit(), ending.status);
    EXPECT_EQ(probe.stty(), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, ConsoleMode, testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

// A child gets the user's mode, and whatever mode it leaves is undone.
TEST(ConsoleModeChildren, ChildLeavingRawModeIsUndone)
{
    Probe probe({"run:stty -g > before", "run:stty raw -echo", "run:stty -g > after", "key"});
    const std::string before = probe.wait_for_file("before");
    EXPECT_EQ(probe.wait_for_file("after"), before);
    ASSERT_TRUE(probe.wait_for_mode(before, false));
    probe.pty().send("a");
    EXPECT_EQ(probe.pty().wait_exit(), 0);
    EXPECT_EQ(probe.stty(), before);
}

TEST(ConsoleModeChildren, ChildDuringAKeyProgramSeesTheUsersMode)
{
    Probe probe({"run:stty -g > before", "key", "run:stty -g > during", "key"});
    const std::string before = probe.wait_for_file("before");
    ASSERT_TRUE(probe.wait_for_mode(before, false));
    probe.pty().send("a");
    EXPECT_EQ(probe.wait_for_file("during"), before);
    ASSERT_TRUE(probe.wait_for_mode(before, false));
    probe.pty().send("b");
    EXPECT_EQ(probe.pty().wait_exit(), 0);
}

// Stopped by job control the terminal is the user's; continued, the read
// takes its mode again and goes on.
TEST(ConsoleModeJobControl, StopAndContinueDuringAKeyRead)
{
    if (daxi::test::under_valgrind())
        GTEST_SKIP() << "valgrind handles job-control stops its own way";
    Probe probe({"run:stty -g > before", "key", "text:|done"}, 80, true);
    const std::string before = probe.wait_for_file("before");
    const pid_t job = std::atoi(probe.wait_for_file("job").c_str());
    ASSERT_GT(job, 0);
    ASSERT_TRUE(probe.wait_for_mode(before, false));

    kill(job, SIGTSTP);
    ASSERT_TRUE(probe.pty().wait_for_text("[stopped]")) << probe.pty().screen_text();
    EXPECT_EQ(probe.stty(), before);

    kill(job, SIGCONT);
    EXPECT_TRUE(probe.wait_for_mode(before, false)) << "the read did not take its mode back";
    probe.pty().send("k");
    ASSERT_TRUE(probe.pty().wait_for_text("<107>|done")) << probe.pty().screen_text();
    EXPECT_EQ(probe.pty().wait_exit(), 0);
    EXPECT_EQ(probe.stty(), before);
}

} // namespace
