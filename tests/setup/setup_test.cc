// daxiset as a user meets it: in a terminal, with the real interpreter and
// the real form companion in a work directory, writing a real daxi.dat.
#include "pty_mode.hh"
#include "pty_session.hh"
#include "setup_form.hh"
#include "terminal_controls.hh"
#include "temp_dir.hh"
#include "test_files.hh"
#include "menu_screen.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace daxi::test;

namespace {

constexpr std::string_view example_bytes = "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz";
const std::vector<std::string> example_answers = {"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"};

const std::string too_long_notice = "That answer is longer than 99 characters: please type it again.";
const std::string not_saved = "Saving...Not saved! The earlier settings were kept.";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One work directory as a user sets it up: the form companion in it, and
// an interpreter that notes each line it is handed, with the companion's
// names present at that moment, before it hands the line to the real one.
class SetupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(work());
        fs::copy_file(libexec_path("daxis.kvd"), work() / "daxis.kvd");
        write_file(m_root / "recording-command",
                   "#!/bin/sh\n"
                   "printf '%s|%s\\n' \"$2\" \"$(ls daxis.* 2>/dev/null | tr '\\n' ' ')\" >> '"
                       + (m_root / "commands").string() + "'\n"
                   "exec '" + libexec_path("command") + "' \"$@\"\n");
        fs::permissions(m_root / "recording-command", fs::perms(0755));
    }

    fs::path work() const { return m_root / "work"; }
    fs::path settings_file() const { return work() / "daxi.dat"; }

    SessionOptions options(std::vector<std::string> argv = {}) const
    {
        SessionOptions o;
        o.argv = argv.empty() ? std::vector<std::string>{bin_path("daxiset")} : argv;
        // A row below the form, where daxiset leaves the cursor at its end:
        // on a terminal of the form's height that line end scrolls it.
        o.rows = 26;
        o.env = default_env();
        o.env["COMSPEC"] = (m_root / "recording-command").string();
        o.cwd = work().string();
        return o;
    }

    // Each line handed to the interpreter, with the daxis files there then.
    std::vector<std::string> commands() const { return lines_of(read_file(m_root / "commands")); }

    std::vector<std::string> work_entries() const { return files_in(work()); }

    // Answers all five questions in turn.
    static void answer_all(PtySession& session, const std::vector<std::string>& answers)
    {
        for (std::size_t i = 0; i < answers.size(); ++i) {
            ASSERT_TRUE(asked(session, i));
            session.send(answers[i] + "\r");
        }
    }

    static std::string at(const PtySession& session, int column, int row, std::string_view text)
    {
        return session.text_at(column, row, static_cast<int>(text.size()));
    }

    // daxiset has ended well, its questions still on the screen, and saved
    // exactly bytes.
    void ended_and_saved(PtySession& session, std::string_view bytes) const
    {
        ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
        session.wait_quiet();
        for (const auto& p : prompts)
            EXPECT_EQ(at(session, p.column, p.row, p.text), p.text);
        EXPECT_EQ(at(session, 2, 10, "Saving...Done!"), "Saving...Done!");
        EXPECT_EQ(read_file(settings_file()), bytes);
    }

    TempDir m_temp{fs::perms(0755)};
    const fs::path m_root = m_temp.path();
};

TEST_F(SetupRun, TheExampleAnswersGiveTheThirtyOneByteFile)
{
    PtySession session(options());
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(asked(session, i));
        // The form is shown under its program name while it is in use.
        EXPECT_EQ(work_entries(), std::vector<std::string>{"daxis.com"});
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(at(session, 2, prompts[j].row, prompts[j].text + example_answers[j]),
                      prompts[j].text + example_answers[j]);
        session.send(example_answers[i] + "\r");
    }
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();

    EXPECT_EQ(read_file(settings_file()), example_bytes);
    EXPECT_EQ(work_entries(), (std::vector<std::string>{"daxi.dat", "daxis.kvd"}));
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "rename daxis.kvd daxis.com|daxis.kvd ",
                              "daxis|daxis.com ",
                              "rename daxis.com daxis.kvd|daxis.com ",
                          }));
    // The form stays on the screen with the answers and the save message.
    session.wait_quiet();
    EXPECT_EQ(at(session, 2, 10, "Saving...Done!"), "Saving...Done!");
    EXPECT_EQ(session.cursor(), std::pair(1, 26)) << "the shell's prompt comes under the form";
    for (std::size_t j = 0; j < 5; ++j)
        EXPECT_EQ(at(session, 2, prompts[j].row, prompts[j].text + example_answers[j]),
                  prompts[j].text + example_answers[j]);
}

TEST_F(SetupRun, WithoutComspecTheBundledInterpreterRunsTheForm)
{
    auto o = options();
    o.env.erase("COMSPEC");
    PtySession session(o);
    answer_all(session, example_answers);
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    EXPECT_EQ(read_file(settings_file()), example_bytes);
    EXPECT_EQ(work_entries(), (std::vector<std::string>{"daxi.dat", "daxis.kvd"}));
}

TEST_F(SetupRun, AnswersAreStoredExactlyAsTyped)
{
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        std::string bytes;
    };
    const Case cases[] = {
        {"every answer empty", {"", "", "", "", ""}, "\r\n\r\r\n\r\r\n\r\r\n\r"},
        {"blanks inside and around kept",
         {" C:\\My Files\\ ", "C:\\UL", "  300", "1 ", "d s z"},
         " C:\\My Files\\ \r\n\rC:\\UL\r\n\r  300\r\n\r1 \r\n\rd s z"},
        {"case, signs and any transfer program name",
         {"/home/u/dl/", "%s%n", "115200", "COM1", "Whatever"},
         "/home/u/dl/\r\n\r%s%n\r\n\r115200\r\n\rCOM1\r\n\rWhatever"},
        {"an answer of 99 characters is taken whole",
         {std::string(99, 'd'), "u", "s", "c", "x"},
         std::string(99, 'd') + "\r\n\ru\r\n\rs\r\n\rc\r\n\rx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(settings_file(), ignored);
        PtySession session(options());
        answer_all(session, c.answers);
        ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
        EXPECT_EQ(read_file(settings_file()), c.bytes);
    }
}

TEST_F(SetupRun, AnAnswerOverTheLimitIsAskedAgain)
{
    PtySession session(options());
    ASSERT_TRUE(asked(session, 0));
    session.send("C:\\DL\\\r");
    ASSERT_TRUE(asked(session, 1));
    session.send("C:\\UL\\\r");
    ASSERT_TRUE(asked(session, 2));
    session.send(std::string(150, '9') + "\r");

    // The form is painted afresh, with the answers so far, and the same
    // question comes again with nothing of the long answer left.
    ASSERT_TRUE(session.wait_for_text(too_long_notice)) << session.screen_text();
    ASSERT_TRUE(asked(session, 2));
    EXPECT_EQ(session.screen_text().find("9999"), std::string::npos) << session.screen_text();
    EXPECT_EQ(at(session, 2, 3, "Enter DL path : C:\\DL\\"), "Enter DL path : C:\\DL\\");
    EXPECT_EQ(at(session, 2, 4, "Enter UL path : C:\\UL\\"), "Enter UL path : C:\\UL\\");
    EXPECT_EQ(at(session, 2, 9, too_long_notice), too_long_notice);

    // One over the limit: its echo shows, then the repaint takes it away.
    session.send(std::string(100, '8') + "\r");
    ASSERT_TRUE(session.wait_for_text(std::string(50, '8')));
    ASSERT_TRUE(session.wait_until([&] { return session.screen_text().find("8888") == std::string::npos; }));
    ASSERT_TRUE(asked(session, 2));
    session.send("300\r");
    ASSERT_TRUE(asked(session, 3));
    // Answered, the question takes its notice away.
    EXPECT_EQ(session.row_text(9), "");
    session.send("1\r");
    ASSERT_TRUE(asked(session, 4));
    session.send("dsz\r");
    ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();

    EXPECT_EQ(read_file(settings_file()), example_bytes);
    auto lines = commands();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "daxis|daxis.com ");
    EXPECT_EQ(lines[3], "daxis|daxis.com ");
}

// Answers that would act on the terminal are kept exactly, and the repaint
// after a long answer shows them with '?' for what would act, in a UTF-8
// locale and in one taking a byte a character.
TEST_F(SetupRun, TheRepaintShowsEarlierAnswersWithoutTheirControls)
{
    const std::string title = "\x1b]0;PWNED\a", csi = "c1\x9b" "2J";
    for (const std::string lang : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(lang);
        std::error_code ignored;
        fs::remove(settings_file(), ignored);
        auto o = options();
        o.env["LANG"] = lang;
        PtySession session(o);
        ASSERT_TRUE(asked(session, 0));
        session.send(title + "\r");
        ASSERT_TRUE(asked(session, 1));
        session.send(csi + "\r");
        ASSERT_TRUE(asked(session, 2));
        session.send(std::string(150, '9') + "\r");
        ASSERT_TRUE(session.wait_for_text(too_long_notice)) << session.screen_text();
        ASSERT_TRUE(asked(session, 2));
        EXPECT_EQ(at(session, 2, 3, "Enter DL path : ?]0;PWNED?"), "Enter DL path : ?]0;PWNED?");
        EXPECT_EQ(at(session, 2, 4, "Enter UL path : c1?2J"), "Enter UL path : c1?2J");
        // What came after the long answer's echo is the repaint's.
        const std::string& raw = session.raw_output();
        const size_t echo_end = raw.rfind(std::string(100, '9'));
        ASSERT_NE(echo_end, std::string::npos);
        const auto stray = stray_controls(std::string_view(raw).substr(echo_end), lang != "C", "HJKlhm");  // the form has colours
        EXPECT_TRUE(stray.empty()) << testing::PrintToString(stray);
        session.send("300\r");
        ASSERT_TRUE(asked(session, 3));
        session.send("1\r");
        ASSERT_TRUE(asked(session, 4));
        session.send("dsz\r");
        ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
        EXPECT_EQ(read_file(settings_file()), title + "\r\n\r" + csi + "\r\n\r300\r\n\r1\r\n\rdsz");
    }
}

// The end of input typed at a question: with characters before it, the
// rest of the run reads nothing more; alone, it leaves just that answer
// empty. Either way the file is written with the values as they stand.
TEST_F(SetupRun, EndOfInputTypedAtAQuestion)
{
    struct Step {
        std::size_t question;
        std::string bytes;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string bytes;
    };
    const std::string eof = ctrl('d'), dos_eof = ctrl('z');
    const Case cases[] = {
        {"an answer ended by Ctrl+D ends the input", {{0, "C:\\DL\\" + eof}},
         "C:\\DL\\\r\n\r\r\n\r\r\n\r\r\n\r"},
        {"an answer ended by Ctrl+Z ends the input", {{0, "a\r"}, {1, "b" + dos_eof}},
         "a\r\n\rb\r\n\r\r\n\r\r\n\r"},
        {"Ctrl+D as a whole answer leaves it empty",
         {{0, "a\r"}, {1, eof}, {2, "c\r"}, {3, "d\r"}, {4, "e\r"}}, "a\r\n\r\r\n\rc\r\n\rd\r\n\re"},
        {"Ctrl+Z as a whole answer leaves it empty",
         {{0, dos_eof}, {1, "b\r"}, {2, "c\r"}, {3, "d\r"}, {4, dos_eof}}, "\r\n\rb\r\n\rc\r\n\rd\r\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session(options());
        for (const auto& step : c.steps) {
            ASSERT_TRUE(asked(session, step.question));
            // Ctrl+Z is line input only while a line is read; typed ahead
            // of that it would be the terminal's suspend key.
            ASSERT_TRUE(session.wait_until([&] { return in_line_read(session); }));
            session.send(step.bytes);
        }
        ASSERT_NO_FATAL_FAILURE(ended_and_saved(session, c.bytes));
    }
}

// Standard input from a file: questions past its end are written, not
// waited for, and left empty.
TEST_F(SetupRun, InputFromAShortFileLeavesTheRestEmpty)
{
    struct Case {
        const char* what;
        std::string input;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"two lines", "C:\\DL\\\nC:\\UL\\\n", "C:\\DL\\\r\n\rC:\\UL\\\r\n\r\r\n\r\r\n\r"},
        {"a last line without its end", "a\nb\nc", "a\r\n\rb\r\n\rc\r\n\r\r\n\r"},
        {"nothing at all", "", "\r\n\r\r\n\r\r\n\r\r\n\r"},
        {"0x1A ends the input inside a line", "a\nb\x1A" "c\nd\n", "a\r\n\rb\r\n\r\r\n\r\r\n\r"},
        {"more lines than questions", "1\n2\n3\n4\n5\n6\n", "1\r\n\r2\r\n\r3\r\n\r4\r\n\r5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(m_root / "answers", c.input);
        PtySession session(options({"/bin/sh", "-c", "exec \"$0\" < \"$1\"", bin_path("daxiset"),
                                    (m_root / "answers").string()}));
        ASSERT_NO_FATAL_FAILURE(ended_and_saved(session, c.bytes));
        EXPECT_EQ(work_entries(), (std::vector<std::string>{"daxi.dat", "daxis.kvd"}));
    }
}

TEST_F(SetupRun, ASecondRunReplacesTheFirstFile)
{
    {
        PtySession session(options());
        answer_all(session, {std::string(90, 'a'), std::string(90, 'b'), "c", "d", "e"});
        ASSERT_EQ(session.wait_exit(), 0);
    }
    PtySession session(options());
    answer_all(session, example_answers);
    ASSERT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(read_file(settings_file()), example_bytes);
}

TEST_F(SetupRun, AReadOnlyFileIsKeptByteForByte)
{
    const std::string before = "kept\r\n\rkept\r\n\r1\r\n\r2\r\n\rgsz";
    write_file(settings_file(), before);
    ::chmod(settings_file().c_str(), 0444);
    PtySession session(options());
    answer_all(session, example_answers);
    EXPECT_EQ(session.wait_exit(), 1);
    session.wait_quiet();
    EXPECT_EQ(read_file(settings_file()), before);
    EXPECT_EQ(at(session, 2, 10, not_saved), not_saved);
    const std::string reason = " daxi.dat is read-only";
    EXPECT_EQ(at(session, 1, 11, reason + "  "), reason + "  ");
    // Nothing of the form's rule is left beside it, up to the last column.
    EXPECT_EQ(session.row_text(11), reason) << session.screen_text();
    EXPECT_EQ(work_entries(), (std::vector<std::string>{"daxi.dat", "daxis.kvd"}));
}

// Saves that fail on the way: the earlier file stays byte for byte, the
// reason is shown and the exit status says so.
TEST_F(SetupRun, AFailedSaveKeepsTheEarlierFile)
{
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(const fs::path& work)> command;
        std::string reason;
    };
    const std::string daxiset = bin_path("daxiset");
    const Case cases[] = {
        {"the file size limit stops the write, as a full disk does",
         [&](const fs::path&) {
             return std::vector<std::string>{"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\"", daxiset};
         },
         " cannot write daxi.dat: File too large"},
        {"the directory cannot be written",
         [&](const fs::path& work) {
             ::chmod(work.c_str(), 0555);
             if (::geteuid() != 0)
                 return std::vector<std::string>{daxiset};
             // Root writes anywhere: run as nobody instead.
             return std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups", daxiset};
         },
         " cannot create the new daxi.dat: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = "kept\r\n\rkept\r\n\r1\r\n\r2\r\n\rgsz";
        fs::permissions(work(), fs::perms(0755));
        write_file(settings_file(), before);
        ::chmod(settings_file().c_str(), 0666);
        PtySession session(options(c.command(work())));
        // The form may not be there (a directory that cannot be written
        // cannot rename it): the questions are asked all the same.
        answer_all(session, example_answers);
        EXPECT_EQ(session.wait_exit(), 1) << session.screen_text();
        session.wait_quiet();
        EXPECT_EQ(read_file(settings_file()), before);
        EXPECT_EQ(at(session, 2, 10, not_saved), not_saved);
        EXPECT_EQ(at(session, 1, 11, c.reason), c.reason) << session.screen_text();
        fs::permissions(work(), fs::perms(0755));
        std::vector<std::string> entries = work_entries();
        EXPECT_TRUE(entries == (std::vector<std::string>{"daxi.dat", "daxis.kvd"})) << entries.size();
    }
}

// Without the form the questions are still asked and the answers saved.
// The status tells whether the last rename could be handed over at all.
TEST_F(SetupRun, WhenTheFormCannotBeShownTheAnswersAreStillSaved)
{
    struct Case {
        const char* what;
        bool form_there;
        std::optional<std::string> comspec;     // nullopt: the recording interpreter
        int status;
    };
    const Case cases[] = {
        {"no form in the directory", false, std::nullopt, 0},
        {"an empty COMSPEC runs nothing", true, std::string(""), 255},
        {"a COMSPEC that cannot be started runs nothing", true, std::string("/nonexistent/command"), 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove(settings_file(), ignored);
        fs::remove(work() / "daxis.kvd", ignored);
        if (c.form_there)
            fs::copy_file(libexec_path("daxis.kvd"), work() / "daxis.kvd");
        auto o = options();
        if (c.comspec)
            o.env["COMSPEC"] = *c.comspec;
        PtySession session(o);
        answer_all(session, example_answers);
        // Under valgrind the spawn of a COMSPEC that cannot start looks handed over.
        const bool spawn_failed = c.comspec && !c.comspec->empty();
        EXPECT_EQ(session.wait_exit(), spawn_failed && under_valgrind() ? 0 : c.status)
            << session.screen_text();
        session.wait_quiet();
        EXPECT_EQ(at(session, 2, 10, "Saving...Done!"), "Saving...Done!");
        EXPECT_EQ(read_file(settings_file()), example_bytes);
    }
}

// The settings reach the menu only through the file: daxi started in the
// same directory afterwards shows each value at its place.
TEST_F(SetupRun, TheMenuShowsWhatWasSaved)
{
    const std::vector<std::string> answers = {"/srv/dl/", "/srv/ul/", "38400", "loop", "gsz"};
    {
        PtySession session(options());
        answer_all(session, answers);
        ASSERT_EQ(session.wait_exit(), 0) << session.screen_text();
    }
    fs::copy_file(libexec_path("daxim.kvd"), work() / "daxim.kvd");
    auto o = options({bin_path("daxi")});
    PtySession menu(o);
    struct Place {
        int column;
        int row;
        std::string value;
    };
    const Place places[] = {
        {51, 13, "loop"}, {48, 15, "38400"}, {50, 17, "/srv/dl/"}, {50, 19, "/srv/ul/"}, {51, 21, "gsz"},
    };
    bool shown = menu.wait_until([&] {
        for (const auto& p : places)
            if (at(menu, p.column, p.row, p.value) != p.value)
                return false;
        return menu.cursor() == menu_key_cursor;
    });
    EXPECT_TRUE(shown) << menu.screen_text();
    EXPECT_EQ(menu.quit_with_f4(), 1);
}

#ifdef __linux__
// A file system that is really full: a tmpfs just big enough for the form,
// mounted over the work directory in a mount namespace of its own, and
// filled up. The namespace ends with the run, so the check of the earlier
// file is made inside it. Needs the right to mount.
TEST_F(SetupRun, AFullFileSystemKeepsTheEarlierFile)
{
    const std::string before = "kept\r\n\rkept\r\n\r1\r\n\r2\r\n\rgsz";
    write_file(m_root / "before", before);
    auto size = fs::file_size(libexec_path("daxis.kvd")) + 64 * 1024;
    const std::string script =
        "mount -t tmpfs -o size=" + std::to_string(size) + " tmpfs \"$1\" && cd \"$1\" "
        "&& cp \"$2\" daxis.kvd && cp \"$4\" daxi.dat || exit 77\n"
        "cat /dev/zero > filler 2>/dev/null\n"
        "\"$3\"; status=$?\n"
        "cmp -s daxi.dat \"$4\" && echo kept > \"$5\"\n"
        "ls -a > \"$5.entries\"\n"
        "exit $status\n";
    PtySession session(options({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", script, "sh",
                                work().string(), libexec_path("daxis.kvd"), bin_path("daxiset"),
                                (m_root / "before").string(), (m_root / "report").string()}));
    // Unable to mount, the script ends before asking anything.
    bool first_asked = session.wait_until([&] {
        return at(session, 2, 3, prompts[0].text) == prompts[0].text || session.wait_exit(20ms).has_value();
    });
    ASSERT_TRUE(first_asked) << session.screen_text();
    if (auto status = session.wait_exit(20ms); status.has_value())
        GTEST_SKIP() << "cannot mount a small file system here (status " << *status << ")";
    answer_all(session, example_answers);
    EXPECT_EQ(session.wait_exit(), 1) << session.screen_text();
    session.wait_quiet();
    EXPECT_EQ(at(session, 2, 10, not_saved), not_saved);
    const std::string reason = " cannot write daxi.dat: No space left on device";
    EXPECT_EQ(at(session, 1, 11, reason), reason) << session.screen_text();
    EXPECT_EQ(read_file(m_root / "report"), "kept\n");
    EXPECT_EQ(read_file(m_root / "report.entries"), ".\n..\ndaxi.dat\ndaxis.kvd\nfiller\n");
}
#endif

} // namespace
