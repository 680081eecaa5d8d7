// Names a sender chooses, built to act on the terminal, through real lrzsz
// senders on the loopback: dsz and gsz show each with '?' for what would
// act, in the progress and in the summary, and nothing of them reaches the
// terminal raw, in a UTF-8 locale and in one taking a byte a character. A
// file is kept with '_' for each control character of its name.
#include <gtest/gtest.h>

#include <algorithm>

#include "terminal_controls.hh"
#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

struct HostileName {
    const char* what;
    std::string name;
    std::string shown_utf8;  // as a UTF-8 terminal is to show it
    std::string shown_bytes; // as a terminal a byte a character is
    std::string kept_as;     // the name in the folder
};

const HostileName hostile_names[] = {
    {"escape sequence", "esc\x1b[6nX", "esc?[6nX", "esc?[6nX", "esc_[6nX"},
    {"OSC title", "osc\x1b]0;PWNED\a", "osc?]0;PWNED?", "osc?]0;PWNED?", "osc_]0;PWNED_"},
    {"raw CSI byte", "raw\x9b" "2J", "raw?2J", "raw?2J", "raw\x9b" "2J"},
    {"UTF-8 CSI", "u\xc2\x9b" "2J", "u?2J", "u\xc2?2J", "u\xc2\x9b" "2J"},
    {"invalid UTF-8", "bad\xff\xfe", "bad??", "bad\xff\xfe", "bad\xff\xfe"},
    {"line break", "nl\nBytes:8888", "nl?Bytes:8888", "nl?Bytes:8888", "nl_Bytes:8888"},
    {"a C1 byte inside valid UTF-8", "ok\xc4\x9bx", "ok\xc4\x9bx", "ok\xc4?x", "ok\xc4\x9bx"},
};

struct Case {
    const char* name;
    std::string program;
    std::string command;
    std::string lang;
    // One name a run, which the summary names; or all in one run, each in
    // the progress as it goes by (a YMODEM file takes a second or two).
    bool one_at_a_time;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HostileNames : public testing::TestWithParam<Case> {
protected:
    // Receives these names from the loopback's sender and checks what the
    // terminal got.
    void receive(const std::vector<const HostileName*>& names)
    {
        const Case& c = GetParam();
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        for (const auto* hostile : names)
            write_random_file(work / ("remote/outbox/" + hostile->name), 3000, 7);
        DszRun run({"port", "loop", c.command, work / "dl/"}, {{"LANG", c.lang}}, work.path());
        run.program = c.program;
        auto session = start_dsz(run);
        ASSERT_EQ(session->wait_exit(60s), 0) << session->screen_text();
        session->wait_quiet(50ms, 500ms);

        const bool utf8 = c.lang != "C";
        const std::string& raw = session->raw_output();
        const auto stray = stray_controls(raw, utf8);
        EXPECT_TRUE(stray.empty()) << testing::PrintToString(stray) << "\n" << session->screen_text();

        // Every name was shown, whole: in the progress as it went by, or in
        // the summary, whose rows are read joined where it wrapped at blanks.
        std::string joined = session->screen_text();
        joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
        for (const auto* hostile : names) {
            const std::string& shown = utf8 ? hostile->shown_utf8 : hostile->shown_bytes;
            EXPECT_TRUE(raw.find(shown) != std::string::npos || joined.find(shown) != std::string::npos)
                << hostile->what << "\n" << session->screen_text();
            // What was kept has the sender's name, its controls made '_'.
            EXPECT_EQ(read_file(work / ("dl/" + hostile->kept_as)).size(), 3000u) << hostile->what;
        }
    }
};

TEST_P(HostileNames, ShowNothingTheTerminalWouldActOn)
{
    std::vector<const HostileName*> all;
    for (const auto& hostile : hostile_names)
        all.push_back(&hostile);
    if (!GetParam().one_at_a_time) {
        receive(all);
        return;
    }
    for (const auto* hostile : all) {
        SCOPED_TRACE(hostile->what);
        receive({hostile});
    }
}

const Case cases[] = {
    {"dsz_zmodem_utf8", "dsz", "rz", "C.UTF-8", true},
    {"dsz_zmodem_bytes", "dsz", "rz", "C", true},
    {"gsz_zmodem_utf8", "gsz", "rz", "C.UTF-8", true},
    {"gsz_zmodem_bytes", "gsz", "rz", "C", true},
    {"dsz_ymodem_utf8", "dsz", "rb", "C.UTF-8", false},
    {"dsz_ymodem_bytes", "dsz", "rb", "C", false},
    {"gsz_ymodem_utf8", "gsz", "rb", "C.UTF-8", false},
    {"gsz_ymodem_bytes", "gsz", "rb", "C", false},
};
INSTANTIATE_TEST_SUITE_P(Loopback, HostileNames, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace daxi::test
