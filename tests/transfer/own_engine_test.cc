// What the transfer program does with its own engine, as a user meets it on
// the loopback (lrzsz the far side) and on a pty line: batches of any size,
// MAXBYTES on a receive, verified recovery that never writes over a file
// that differs, the protocol actually used, the log's fields, and a kill
// at any moment leaving a true prefix that -rr completes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <regex>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Batch, TenThousandFilesInOneSend)
{
    TempDir work;
    make_folder(work / "up");
    // Under valgrind each file costs much more; what it checks there is memory.
    const int files = under_valgrind() ? 1'000 : 10'000;
    for (int i = 0; i < files; ++i)
        write_file(work / ("up/f" + std::to_string(i)), std::to_string(i));
    auto result = run_dsz({{"port", "loop", "sz", work / "up/"}, {}, work.path()}, 120s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find("Sent " + std::to_string(files) + " files"), std::string::npos) << result.screen;
    ASSERT_EQ(files_in(work / "remote/inbox").size(), size_t(files));
    for (int i : {0, files / 2, files - 1})
        EXPECT_EQ(read_file(work / ("remote/inbox/f" + std::to_string(i))), std::to_string(i));
}

// A file the kernel makes as it is read says it is empty: it is sent as
// far as it reads, and the summary says how much that was.
TEST(Send, AFileThatSaysItIsEmptyIsSentAsItReads)
{
    TempDir work;
    auto result = run_dsz({{"port", "loop", "sz", "/proc/self/status"}, {}, work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    std::smatch sent;
    ASSERT_TRUE(std::regex_search(result.screen, sent, std::regex("Sent status \\(([0-9]+) bytes\\)"))) << result.screen;
    EXPECT_GT(std::stoul(sent[1]), 0u);
    EXPECT_EQ(read_file(work / "remote/inbox/status").size(), std::stoul(sent[1]));
}

// ZMODEM skips each file that would pass the limit and goes on; YMODEM,
// which cannot skip, ends the batch there.
TEST(MaxBytes, AReceiveTakesFilesWhileTheyFit)
{
    struct Case {
        const char* command;
        std::vector<std::string> arrive;
        std::string said;
    };
    const Case cases[] = {
        {"rz", {"a.bin", "c.bin"}, "b-big.bin skipped: it would pass MAXBYTES (1000 bytes)"},
        {"rb", {"a.bin"}, "b-big.bin skipped: it would pass MAXBYTES (1000 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        std::map<std::string, std::string> sent{{"a.bin", write_random_file(work / "remote/outbox/a.bin", 400, 1)},
                                                {"b-big.bin", write_random_file(work / "remote/outbox/b-big.bin", 5000, 2)},
                                                {"c.bin", write_random_file(work / "remote/outbox/c.bin", 400, 3)}};
        DszRun run({"port", "loop", c.command, work / "dl/"}, {{"MAXBYTES", "1000"}}, work.path());
        run.columns = 300;
        auto result = run_dsz(run, 30s);
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_EQ(files_in(work / "dl"), c.arrive) << result.screen;
        for (const auto& name : c.arrive)
            EXPECT_EQ(read_file(work / ("dl/" + name)), sent[name]);
        EXPECT_NE(result.screen.find(c.said), std::string::npos) << result.screen;
    }
}

// A resume over a local file that differs, longer or of the same length:
// the file here stays as it was, the new one arrives whole under a fresh
// name, said in a line.
TEST(VerifiedRecovery, NeverWritesOverAFileThatDiffers)
{
    struct Case {
        const char* name;
        std::string here;   // the download folder's r.txt
        std::string sent;   // the far side's
        std::string said;
    };
    const Case cases[] = {
        {"longer_here", "IMPORTANT LOCAL DATA, 31 bytes.", "new\n",
         "the file r.txt here is longer than the one sent, so it was received whole as r-2.txt"},
        {"same_length_different", "XXXXXXXXXXXX", "new\nnew\nnew\n",
         "the file r.txt here differs from the one sent, so it was received whole as r-2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        write_file(work / "dl/r.txt", c.here);
        write_file(work / "remote/outbox/r.txt", c.sent);
        DszRun run({"port", "loop", "rz", "-rrm", work / "dl/"}, {}, work.path());
        run.columns = 300;
        auto result = run_dsz(run, 30s);
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_EQ(read_file(work / "dl/r.txt"), c.here);
        EXPECT_EQ(read_file(work / "dl/r-2.txt"), c.sent);
        EXPECT_EQ(read_file(work / "remote/outbox/r.txt"), c.sent);
        EXPECT_NE(result.screen.find(c.said), std::string::npos) << result.screen;
    }
}

// A resumed send over a longer far file of that name leaves the far file as
// it was, and says the file was skipped, never "Sent".
TEST(VerifiedRecovery, ASendNeverWritesOverALongerFarFile)
{
    TempDir work;
    make_folder(work / "upload");
    make_folder(work / "remote/inbox");
    write_file(work / "upload/notes.txt", "new\n");
    write_file(work / "remote/inbox/notes.txt", "old old old\n");
    DszRun run({"port", "loop", "sz", "-rr", work / "upload/notes.txt"}, {}, work.path());
    run.columns = 300;
    auto result = run_dsz(run, 30s);
    EXPECT_EQ(result.status, 1) << result.screen;
    EXPECT_EQ(read_file(work / "remote/inbox/notes.txt"), "old old old\n");
    EXPECT_EQ(files_in(work / "remote/inbox"), std::vector<std::string>{"notes.txt"});
    EXPECT_NE(result.screen.find("already has notes.txt and skipped it"), std::string::npos) << result.screen;
    EXPECT_EQ(result.screen.find("Sent notes.txt"), std::string::npos) << result.screen;
}

// A ZMODEM send to a receiver that answers only as a YMODEM one (its 'C')
// goes as YMODEM, and the summary and the log say so.
TEST(ProtocolUsed, AZmodemSendTakenByAYmodemReceiver)
{
    TempDir work;
    make_folder(work / "far");
    std::string bytes = write_random_file(work / "f.bin", 5000, 9);
    FarLine peer;
    peer.start({"rb"}, work / "far");
    const std::string log = work / "dsz.log";
    auto result = run_dsz({{"port", peer.device(), "sz", work / "f.bin"}, {{"DAXI_LOCK_DIR", work.path()}, {"DSZLOG", log}},
                           work.path()}, 60s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find("by YMODEM in"), std::string::npos) << result.screen;
    EXPECT_EQ(read_file(work / "far/f.bin"), bytes);
    auto lines = file_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("S   5000 ", 0), 0u) << lines[0];
}

// Every file of a batch gets its line: the skipped one an E, with the
// counts the engine kept; no serial number from lrzsz, so -1.
TEST(Log, EveryFileOfABatch)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    write_random_file(work / "remote/outbox/a.bin", 3000, 1);
    write_random_file(work / "remote/outbox/b.bin", 2000, 2);
    write_file(work / "dl/b.bin", "mine");
    const std::string log = work / "dsz.log";
    auto result = run_dsz({{"port", "loop", "rz", work / "dl/"}, {{"DSZLOG", log}}, work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    auto lines = file_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("Z   3000     0 bps 9999 cps   0 errors     0 +[0-9]+ .*/dl/a\\.bin -1")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("E      0     0 bps 9999 cps   0 errors     0 +[0-9]+ .*/dl/b\\.bin -1")))
        << lines[1];
}

// A kill -9 at random moments of a paced download: each time the file
// holds a true prefix of the one sent, and -rr then completes it.
TEST(KilledDownload, TwentyKillsLeaveTruePrefixesThatRecoveryCompletes)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::string bytes = write_random_file(work / "remote/outbox/big.bin", 2'000'000, 11);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> wait_ms(0, 400);
    const std::vector<std::string> words{"port", "loop", "speed", "921600", "rz", "-rr", work / "dl/"};
    const int runs = under_valgrind() ? 5 : 20;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto session = start_dsz({words, {}, work.path()});
        ASSERT_TRUE(session->wait_for_text("Ctrl+C cancels", 10s)) << session->screen_text();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms(random)));
        ::kill(session->pid(), SIGKILL);
        ASSERT_TRUE(session->wait_exit(10s).has_value());
        std::error_code error;
        if (!fs::exists(work / "dl/big.bin"))
            continue;
        std::string kept = read_file(work / "dl/big.bin");
        ASSERT_LE(kept.size(), bytes.size());
        ASSERT_EQ(bytes.compare(0, kept.size(), kept), 0) << "not a prefix at " << kept.size();
    }
    auto result = run_dsz({{"port", "loop", "rz", "-rr", work / "dl/"}, {}, work.path()}, 60s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(read_file(work / "dl/big.bin") == bytes);
    EXPECT_EQ(files_in(work / "dl"), std::vector<std::string>{"big.bin"});
}

} // namespace
} // namespace daxi::test
