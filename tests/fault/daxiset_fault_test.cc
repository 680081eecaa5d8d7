// daxiset when the system refuses it, at each call of the form and of the
// save: the reason on the form in place of "Done!", a non-zero status, the
// earlier daxi.dat byte for byte, the form companion stored back, nothing
// left beside them, and the terminal as it was found.
#include "fault_session.hh"
#include "setup_form.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace daxi::test {
namespace {

// daxi.dat before the run: the example settings.
const std::string earlier(example_settings);
const std::vector<std::string> answers = {"/srv/dl/", "/srv/ul/", "9600", "loop", "gsz"};
const std::string answered = settings_file(answers);
// What the work directory holds after a run: the form companion stored back.
const std::vector<std::string> stored_back = {"daxi.dat", "daxis.kvd", "fault.log"};

struct SetupOutcome {
    std::optional<int> status;
    std::string screen;
    std::string row10;      // the save message
    std::string row11;      // the reason under it
    std::string mode_after;
    std::vector<std::string> log;
};

// One run in a fresh work directory holding the form companion and the
// earlier settings; program names where the faults go (daxiset, or the
// interpreter it starts).
SetupOutcome run_setup(const TempDir& dir, const std::string& program, const std::string& rules,
                       bool answer_at_prompts = true)
{
    write_file(dir / "daxis.kvd", read_file(libexec_path("daxis.kvd")));
    ::chmod((dir / "daxis.kvd").c_str(), 0755);
    write_file(dir / "daxi.dat", earlier);
    auto env = default_env();
    env["COMSPEC"] = faultable_command();
    SessionOptions options = fault_options({bin_path("daxiset")}, dir.path(), program, rules, env);
    options.rows = 26;  // a row below the form, where daxiset ends
    PtySession session(options);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // A form that could not be painted or a screen that takes nothing
        // shows no prompt: the answers are typed blind, as a user would.
        if (answer_at_prompts)
            EXPECT_TRUE(asked(session, i));
        else
            session.wait_quiet();
        session.send(answers[i] + "\r");
    }
    SetupOutcome outcome;
    outcome.status = session.wait_exit();
    outcome.screen = session.screen_text();
    outcome.row10 = session.row_text(10);
    outcome.row11 = session.row_text(11);
    outcome.mode_after = terminal_mode(session.master_fd());
    outcome.log = injected(fault_log(dir.path()));
    return outcome;
}

TEST(DaxisetFaults, AFailedSaveKeepsTheEarlierSettings)
{
    struct Case {
        const char* rules;
        const char* reason;
    };
    const Case cases[] = {
        {"open@daxi.dat:1:ENOSPC", "cannot create the new daxi.dat: No space left on device"},
        {"open@daxi.dat:1:EACCES", "cannot create the new daxi.dat: Permission denied"},
        {"write@daxi.dat:1:ENOSPC", "cannot write daxi.dat: No space left on device"},
        {"write@daxi.dat:1:short,write@daxi.dat:2:EIO", "cannot write daxi.dat: Input/output error"},
        {"fsync@daxi.dat:1:EIO", "cannot write daxi.dat to disk: Input/output error"},
        {"close@daxi.dat:1:EDQUOT", "cannot write daxi.dat: Disk quota exceeded"},
        {"rename@daxi.dat:1:EIO", "cannot replace daxi.dat: Input/output error"},
    };
    const std::string fresh = fresh_terminal_mode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        TempDir dir;
        auto outcome = run_setup(dir, "daxiset", c.rules);
        EXPECT_EQ(outcome.status, 1) << outcome.screen;
        EXPECT_NE(outcome.row10.find("Saving...Not saved! The earlier settings were kept."), std::string::npos)
            << outcome.screen;
        EXPECT_EQ(outcome.screen.find("Done!"), std::string::npos) << outcome.screen;
        EXPECT_NE(outcome.row11.find(c.reason), std::string::npos) << outcome.screen;
        EXPECT_FALSE(outcome.log.empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), earlier);
        EXPECT_EQ(files_in(dir.path()), stored_back);
        EXPECT_EQ(outcome.mode_after, fresh);
    }
}

// Faults that the save rides out: the answers reach the file whole.
TEST(DaxisetFaults, SavesWholeThroughFaultsItCanRideOut)
{
    struct Case {
        const char* what;
        const char* program;
        const char* rules;
        bool prompts_shown;
        int status;
    };
    const Case cases[] = {
        {"short writes of the file", "daxiset", "write@daxi.dat:1+:short", true, 0},
        {"an interrupted write of the file", "daxiset", "write@daxi.dat:1:EINTR", true, 0},
        {"interrupted reads of the answers", "daxiset", "read#0:1:EINTR,read#0:9:EINTR", true, 0},
        {"the line mode refused", "daxiset", "tcsetattr:1+:EIO", true, 0},
        {"the line mode's restore refused", "daxiset", "tcsetattr:2:EIO", true, 0},
        {"a screen that takes nothing", "daxiset", "write#1:1+:EIO", false, 0},
        // 255: the rename back was not handed over to the interpreter.
        {"no process for the interpreter", "daxiset", "fork:1+:EAGAIN", false, 255},
        {"the interpreter cannot start", "daxiset", "exec:1+:ENOEXEC", false, 255},
        // The interpreter says why in its own words; daxiset carries on.
        {"the form cannot be unhidden", "command", "rename@daxis.kvd:1:EIO", false, 0},
    };
    const std::string fresh = fresh_terminal_mode();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto outcome = run_setup(dir, c.program, c.rules, c.prompts_shown);
        EXPECT_EQ(outcome.status, c.status) << outcome.screen;
        EXPECT_FALSE(outcome.log.empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), answered) << outcome.screen;
        EXPECT_EQ(files_in(dir.path()), stored_back);
        EXPECT_EQ(outcome.mode_after, fresh);
        if (std::string(c.program) == "command") {
            EXPECT_NE(outcome.screen.find("Rename failed - Input/output error"), std::string::npos)
                << outcome.screen;
        }
    }
}

} // namespace
} // namespace daxi::test
