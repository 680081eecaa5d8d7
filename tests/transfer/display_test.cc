// What dsz and gsz show while a file comes from a far side on a line: the
// counts never pass the file's size, and every line fits the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include <sys/stat.h>

#include "transfer_fixture.hh"

using namespace daxi::test;

namespace {

// Every count the screen output showed: "N bytes" and "N/M bytes".
std::vector<long long> counts_shown(const std::string& output)
{
    std::vector<long long> counts;
    // The XMODEM summary's note on padding is no count.
    const std::string text = std::regex_replace(output, std::regex("multiple of 128 bytes"), "");
    static const std::regex count("([0-9]+)(/[0-9]+)? bytes");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator(); ++it)
        counts.push_back(std::stoll((*it)[1]));
    return counts;
}

struct HeldDownload {
    const char* name;
    std::string program;
    std::vector<std::string> sender;  // on the far side, file last
    std::string command;
    size_t size;
    size_t held;                      // line bytes let through before the hold
    long long shown_at_hold;          // the count the screen must show then
    long long on_disk;                // XMODEM pads to a multiple of 128
};

void PrintTo(const HeldDownload& c, std::ostream* out) { *out << c.name; }

class DownloadCounts : public testing::TestWithParam<HeldDownload> {};

TEST_P(DownloadCounts, NeverPassTheSize)
{
    const HeldDownload& c = GetParam();
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    write_random_file(work / "far/f.bin", c.size, 21);
    FarLine peer;
    peer.hold_after(c.held);
    std::vector<std::string> sender = c.sender;
    sender.push_back("f.bin");
    peer.start(sender, work / "far");
    DszRun run({"port", peer.device(), "speed", "115200", c.command, work / "dl/"}, {{"DAXI_LOCK_DIR", work.path()}},
               work.path());
    run.program = c.program;
    run.columns = 100;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= c.held; }, 20s));
    const std::string at_hold = std::to_string(c.shown_at_hold) + (c.command == "rb" ? "/" : " ");
    EXPECT_TRUE(session->wait_for_text(at_hold, 10s)) << session->screen_text();
    peer.release();
    ASSERT_EQ(session->wait_exit(30s), 0) << session->screen_text();
    auto counts = counts_shown(session->raw_output());
    ASSERT_FALSE(counts.empty());
    for (long long shown : counts)
        EXPECT_LE(shown, c.on_disk);
    const std::string size_shown = std::string("(").append(std::to_string(c.on_disk)).append(" bytes)");
    EXPECT_NE(session->screen_text().find(size_shown), std::string::npos)
        << session->screen_text();
}

// An XMODEM block on the line is 133 bytes with the CRC our receiver asks
// for; YMODEM's header and data, 133 too.
const HeldDownload held_downloads[] = {
    {"xmodem_dsz", "dsz", {"sx"}, "rx", 300'000, 2343 * 133, 2343 * 128, 300'032},
    {"xmodem_gsz", "gsz", {"sx"}, "rx", 300'000, 2343 * 133, 2343 * 128, 300'032},
    {"ymodem_small_dsz", "dsz", {"sb"}, "rb", 6, 2 * 133, 6, 6},
    {"ymodem_small_gsz", "gsz", {"sb"}, "rb", 6, 2 * 133, 6, 6},
    {"ymodem_dsz", "dsz", {"sb", "-k"}, "rb", 300'000, 133 + 100 * 1029, 100 * 1024, 300'000},
};
INSTANTIATE_TEST_SUITE_P(Line, DownloadCounts, testing::ValuesIn(held_downloads),
                         [](const auto& info) { return std::string(info.param.name); });

struct Width {
    const char* name;
    std::string program;
    int columns;
    std::string lang;
};

void PrintTo(const Width& c, std::ostream* out) { *out << c.name; }

class NarrowTerminal : public testing::TestWithParam<Width> {};

// A long name mid-file: the line fits, the name keeps its start and end,
// the counts are whole; the summary wraps at blanks onto cleared lines.
TEST_P(NarrowTerminal, LinesFitAndNumbersStayWhole)
{
    const Width& c = GetParam();
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    const std::string name = "a-rather-long-report-name-for-the-whole-year-of-work-in-the-office-" + std::string(40, 'x')
                             + "-final.pdf";
    write_random_file(work / ("far/" + name), 300'000, 22);
    FarLine peer;
    peer.hold_after(133 + 50 * 1029);
    peer.start({"sb", "-k", name}, work / "far");
    // Junk on the screen first, as a menu would leave it.
    const std::string wrapper = work / "wrapper";
    write_file(wrapper, "#!/bin/sh\ni=0; while [ $i -lt 30 ]; do printf '%0" + std::to_string(c.columns) + "d' 0 | tr 0 X; i=$((i+1)); done\n"
                        "printf '\\033[H'\nexec \"" + bin_path(c.program) + "\" \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    DszRun run({"port", peer.device(), "speed", "115200", "rb", work / "dl/"},
               {{"DAXI_LOCK_DIR", work.path()}, {"LANG", c.lang}}, work.path());
    run.wrapper = wrapper;
    run.columns = c.columns;
    auto session = start_dsz(run);
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= 133 + 50 * 1029; }, 20s));
    const std::string mark = c.lang == "C" ? "..." : "\u2026";
    const std::string count = std::to_string(50 * 1024) + "/300000 bytes";
    EXPECT_TRUE(session->wait_for_text(count, 10s)) << session->screen_text();
    EXPECT_TRUE(session->wait_for_text(mark, 10s)) << session->screen_text();
    EXPECT_TRUE(session->wait_for_text("a-ra", 10s)) << session->screen_text();
    EXPECT_TRUE(session->wait_for_text(".pdf", 10s)) << session->screen_text();
    peer.release();
    ASSERT_EQ(session->wait_exit(30s), 0) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    // The rows from the first to the summary's last hold no junk, and the
    // summary's words are whole on its rows.
    int first = 1;
    while (first <= 25 && session->row_text(first).find("Received") == std::string::npos)
        ++first;
    ASSERT_LE(first, 25) << session->screen_text();
    std::string summary;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = session->row_text(row);
        // A run of them: the temporary folder's random name may hold an X.
        const bool junk = text.find("XXXXXXXX") != std::string::npos;
        if (row >= first && (junk || text.empty()))
            break;
        EXPECT_FALSE(junk) << row << "\n" << session->screen_text();
        if (row >= first)
            summary += (summary.empty() ? "" : " ") + text;
    }
    // A word longer than a row is broken inside it: compared without blanks.
    auto solid = [](std::string text) { return std::regex_replace(text, std::regex(" "), ""); };
    EXPECT_NE(solid(summary).find(solid("Received " + name + " (300000 bytes) into " + work / "dl/")),
              std::string::npos)
        << session->screen_text();
}

const Width widths[] = {
    {"dsz_60", "dsz", 60, "C.UTF-8"},
    {"dsz_80", "dsz", 80, "C.UTF-8"},
    {"dsz_60_without_utf8", "dsz", 60, "C"},
    {"gsz_60", "gsz", 60, "C.UTF-8"},
};
INSTANTIATE_TEST_SUITE_P(Widths, NarrowTerminal, testing::ValuesIn(widths),
                         [](const auto& info) { return std::string(info.param.name); });

struct Summary {
    const char* name;
    std::string program;
    int columns, rows;
};

void PrintTo(const Summary& c, std::ostream* out) { *out << c.name; }

class ManyFiles : public testing::TestWithParam<Summary> {};

// Thousands of files offered, all already here: the summary names the first
// few, says how many more, and stays a few lines.
TEST_P(ManyFiles, TheSummaryNamesAFewAndCountsTheRest)
{
    const Summary& c = GetParam();
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    constexpr int files = 3000;
    for (int i = 0; i < files; ++i) {
        const std::string name = "file-" + std::to_string(i) + ".txt";
        write_file(work / ("remote/outbox/" + name), "x");
        write_file(work / ("dl/" + name), "kept");
    }
    DszRun run({"port", "loop", "rz", work / "dl/"}, {}, work.path());
    run.program = c.program;
    run.columns = c.columns;
    run.rows = c.rows;
    auto session = start_dsz(run);
    ASSERT_EQ(session->wait_exit(60s), 1) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    std::string joined = session->screen_text();
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(joined.find("and " + std::to_string(files - 5) + " more already exist in"), std::string::npos)
        << session->screen_text();
    // Five names in the summary, then the count.
    const size_t from = joined.find("nothing received: "), to = joined.find(" more already exist");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << session->screen_text();
    const std::string listed = joined.substr(from, to - from);
    size_t names = 0;
    for (size_t at = 0; (at = listed.find("file-", at)) != std::string::npos; ++at)
        ++names;
    EXPECT_EQ(names, 5u) << listed;
    // A few lines, not one of tens of kilobytes.
    const size_t start = joined.find("Transfer failed"), end = joined.find("not overwritten");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << session->screen_text();
    EXPECT_LT(end - start, 4u * 80) << session->screen_text();
}

const Summary summaries[] = {
    {"dsz", "dsz", 80, 25},
    {"gsz", "gsz", 80, 25},
};
INSTANTIATE_TEST_SUITE_P(Loopback, ManyFiles, testing::ValuesIn(summaries),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal of one row has no room for gsz's panel: it shows the summary,
// cut and marked so at the end of the row.
TEST(OneRow, GszShowsTheSummary)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    write_random_file(work / "remote/outbox/FILE.ZIP", 30'000, 23);
    DszRun run({"port", "loop", "rz", work / "dl/"}, {}, work.path());
    run.program = "gsz";
    run.columns = 60;
    run.rows = 1;
    auto session = start_dsz(run);
    ASSERT_EQ(session->wait_exit(30s), 0) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    const std::string row = session->row_text(1);
    EXPECT_EQ(row.rfind("Received FILE.ZIP (30000 bytes)", 0), 0u) << row;
    EXPECT_NE(row.find("\u2026"), std::string::npos) << row;
}

} // namespace

// A name or a folder thousands of bytes long takes its start and end in the
// summary, as in the progress line, not a screenful of rows.
TEST(LongNames, TheSummaryFitsThemAsTheProgressLineDoes)
{
    TempDir work;
    std::string deep = "dl";
    while (deep.size() < 3600)
        deep += "/" + std::string(190, 'f');
    make_folder(work / deep);
    make_folder(work / "remote/outbox");
    const std::string long_name = std::string(120, 'n') + std::string(120, 'm') + ".bin";
    struct Case {
        const char* what;
        std::string name;  // in the outbox
        std::string starts, ends;
        int rows;  // at 200 columns: the name whole, the folder on one row
    };
    const Case cases[] = {
        {"a folder of 3,600 bytes", "b.bin", "Received b.bin (600 bytes) into", "fff/ by ZMODEM in ", 3},
        {"and a name of 244 bytes in it", long_name, "Received", "fff/ by ZMODEM in ", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_random_file(work / ("remote/outbox/" + c.name), 600, 62);
        auto result = run_dsz({{"port", "loop", "rz", deep + "/"}, {}, work.path()}, 30s);
        std::filesystem::remove(work / ("remote/outbox/" + c.name));
        ASSERT_EQ(result.status, 0) << result.screen;
        // From the row it starts on, its rows joined.
        std::string summary;
        int rows_taken = 0;
        std::istringstream rows(result.screen);
        for (std::string line; std::getline(rows, line);) {
            if (summary.empty() && !line.starts_with(c.starts))
                continue;
            if (line.empty())
                break;
            summary += line;
            ++rows_taken;
        }
        ASSERT_FALSE(summary.empty()) << result.screen;
        EXPECT_NE(summary.find("\u2026"), std::string::npos) << summary;
        EXPECT_NE(summary.find(c.ends), std::string::npos) << summary;
        EXPECT_LE(rows_taken, c.rows) << result.screen;
    }
}
