// What a download leaves in its folder can be trusted: a part received is
// kept however the sender ends, names that are taken or too long still
// arrive, a full disk says so, and received files are data, never programs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer_fixture.hh"
#include "descriptor.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The entries of a folder that are not private receiving folders, and
// whether any of those is left.
std::vector<std::string> visible_files(const std::string& folder, bool* private_left = nullptr)
{
    std::vector<std::string> names;
    for (const auto& name : files_in(folder)) {
        if (name.rfind(".dsz-", 0) == 0) {
            if (private_left)
                *private_left = true;
            continue;
        }
        names.push_back(name);
    }
    return names;
}

// Every file under a folder with its bytes, and every folder.
std::map<std::string, std::string> snapshot_of(const std::string& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        found[name] = entry.is_regular_file() ? read_file(entry.path()) : "folder";
    }
    return found;
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

struct SenderEnd {
    const char* name;
    std::vector<std::string> receive;  // the command and its options
    bool cancel_bytes;                 // else the sender is told to stop
    size_t held = 150'000;             // bytes of the sender's let through first
};

// Whole YMODEM blocks of 128 bytes (with their start, number and CRC), so
// that the receiver waits for the next one.
constexpr size_t ymodem_blocks = 133 * 1128;

void PrintTo(const SenderEnd& c, std::ostream* out) { *out << c.name; }

const SenderEnd sender_ends[] = {
    {"cancel_bytes", {"rz"}, true},
    {"cancel_bytes_resuming", {"rz", "-r"}, true},
    {"cancel_bytes_recovering", {"rz", "-rrm"}, true},
    {"sender_stopped", {"rz"}, false},
    {"sender_stopped_resuming", {"rz", "-r"}, false},
    {"ymodem_cancel_bytes", {"rb"}, true, ymodem_blocks},
};

class SenderEnds : public testing::TestWithParam<SenderEnd> {};

// The part received stays, and is a true prefix of the file.
TEST_P(SenderEnds, KeepThePartReceived)
{
    const SenderEnd& c = GetParam();
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string bytes = write_random_file(work / "far/big.bin", 400'000, 61);
    FarLine peer;
    peer.hold_after(c.held);
    peer.start({c.receive.front() == "rb" ? "sb" : "sz", "big.bin"}, work / "far");
    std::vector<std::string> words{"port", peer.device()};
    words.insert(words.end(), c.receive.begin(), c.receive.end());
    words.push_back(work / "dl");
    auto session = start_dsz({words, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= c.held; }, 10s)) << session->screen_text();
    if (c.cancel_bytes) {
        const std::string cancel(8, '\x18');
        ASSERT_EQ(::write(peer.far_fd(), cancel.data(), cancel.size()), ssize_t(cancel.size()));
    } else {
        ::kill(peer.pid(), SIGTERM);
        peer.release();
    }
    ASSERT_EQ(session->wait_exit(20s), 1) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    std::string screen = session->screen_text();
    EXPECT_EQ(screen.find("removed"), std::string::npos) << screen;
    EXPECT_NE(screen.find("partial file kept: " + work / "dl/big.bin"), std::string::npos) << screen;
    ASSERT_TRUE(fs::exists(work / "dl/big.bin")) << screen;
    std::string kept = read_file(work / "dl/big.bin");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), bytes.size());
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SenderEnds, testing::ValuesIn(sender_ends),
                         [](const auto& info) { return std::string(info.param.name); });


const std::string long_stem(251, 'l');  // with ".bin", the longest name a folder takes

struct Arrival {
    const char* name;
    std::vector<std::string> command;                         // after "port loop"; the folder is added
    // The download folder before: "-> T" is a link to T, a name ending in
    // "/" a folder.
    std::map<std::string, std::string> here;
    std::map<std::string, std::string> sent;                  // the loopback's outbox
    std::map<std::string, std::string> after;                 // the download folder after
    std::string summary;
};

void PrintTo(const Arrival& c, std::ostream* out) { *out << c.name; }

const Arrival arrivals[] = {
    {"ymodem_name_that_is_taken",
     {"rb"},
     {{"plain", "mine"}},
     {{"plain", "theirs"}, {"zz", "second"}},
     {{"plain", "mine"}, {"plain-2", "theirs"}, {"zz", "second"}},
     "the name plain was taken in "},
    {"longest_name_taken_by_a_link",
     {"rz"},
     {{long_stem + ".bin", "-> elsewhere"}},
     {{long_stem + ".bin", "theirs"}},
     {{long_stem + ".bin", "-> elsewhere"}, {long_stem.substr(0, 249) + "-2.bin", "theirs"}},
     "so it was kept as " + long_stem.substr(0, 249) + "-2.bin"},
    {"longest_name_taken_by_a_folder",
     {"rz"},
     {{long_stem + ".bin/", ""}},
     {{long_stem + ".bin", "theirs"}},
     {{long_stem + ".bin", "folder"}, {long_stem.substr(0, 249) + "-2.bin", "theirs"}},
     "so it was kept as " + long_stem.substr(0, 249) + "-2.bin"},
    {"ymodem_hidden_name_that_is_taken",
     {"rb"},
     {{".hidden", "mine"}},
     {{".hidden", "theirs"}},
     {{".hidden", "mine"}, {".hidden-2", "theirs"}},
     "so it was kept as .hidden-2"},
    {"zmodem_longest_name_new",
     {"rz"},
     {},
     {{long_stem + ".bin", "theirs"}},
     {{long_stem + ".bin", "theirs"}},
     "Received " + long_stem + ".bin (6 bytes)"},
};

class Arrivals : public testing::TestWithParam<Arrival> {};

// Every file sent arrives, under a fresh name where its own is taken, and
// nothing is left in a private folder.
TEST_P(Arrivals, EveryFileArrives)
{
    const Arrival& c = GetParam();
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    for (const auto& [name, bytes] : c.here) {
        if (bytes.rfind("-> ", 0) == 0)
            fs::create_symlink(bytes.substr(3), work / ("dl/" + name));
        else if (name.back() == '/')
            make_folder(work / ("dl/" + name));
        else
            write_file(work / ("dl/" + name), bytes);
    }
    for (const auto& [name, bytes] : c.sent)
        write_file(work / ("remote/outbox/" + name), bytes);
    std::vector<std::string> words{"port", "loop"};
    words.insert(words.end(), c.command.begin(), c.command.end());
    words.push_back(work / "dl");
    DszRun run(words, {}, work.path());
    run.columns = 2000;  // the summary whole, long names, long TMPDIR and all
    auto result = run_dsz(run, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find(c.summary), std::string::npos) << result.screen;
    bool private_left = false;
    std::map<std::string, std::string> found;
    for (const auto& name : visible_files(work / "dl", &private_left)) {
        std::string path = work / ("dl/" + name);
        found[name] = fs::is_symlink(path)     ? "-> " + fs::read_symlink(path).string()
                      : fs::is_directory(path) ? "folder"
                                               : read_file(path);
    }
    EXPECT_EQ(found, c.after);
    EXPECT_FALSE(private_left);
}

INSTANTIATE_TEST_SUITE_P(Loopback, Arrivals, testing::ValuesIn(arrivals),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty file sent by XMODEM is acknowledged by lrzsz like any other:
// it is kept and the transfer is a success.
TEST(XmodemDownload, AnEmptyFileIsReceived)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    write_file(work / "remote/outbox/empty", "");
    auto result = run_dsz({{"port", "loop", "rx", work / "dl"}, {}, work.path()}, 60s);
    ASSERT_EQ(result.status, 0) << result.screen;
    auto names = visible_files(work / "dl");
    ASSERT_EQ(names.size(), 1u) << result.screen;
    EXPECT_EQ(read_file(work / ("dl/" + names.front())), "");
    EXPECT_NE(result.screen.find("Received " + names.front() + " (0 bytes)"), std::string::npos) << result.screen;
}

// A file named "-" is that file, not the program's standard input.
TEST(Upload, AFileNamedDashIsSentAsItself)
{
    TempDir work;
    write_file(work / "-", "dash\n");
    auto result = run_dsz({{"port", "loop", "sz", "-"}, {}, work.path()}, 20s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "remote/inbox/-"), "dash\n");
    EXPECT_NE(result.screen.find("Sent - (5 bytes)"), std::string::npos) << result.screen;
}

// Received files are data: the sender's set-user-ID, set-group-ID, sticky,
// run and world-writable bits never arrive; the modes are those of a new
// file (0666) or folder (0777) less the umask.
class ReceivedModes : public testing::Test {
protected:
    void SetUp() override { m_old_mask = ::umask(027); }
    void TearDown() override { ::umask(m_old_mask); }
    mode_t m_old_mask = 022;
};

TEST_F(ReceivedModes, AreThoseOfNewData)
{
    const std::map<std::string, mode_t> sent{{"suid", 04755}, {"sgid", 02775}, {"open", 0777}, {"sticky", 01644}};
    for (const std::string kind : {"rz", "rb"}) {
        SCOPED_TRACE(kind);
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        for (const auto& [name, mode] : sent) {
            write_file(work / ("remote/outbox/" + name), name);
            ASSERT_EQ(::chmod((work / ("remote/outbox/" + name)).c_str(), mode), 0);
        }
        auto result = run_dsz({{"port", "loop", kind, work / "dl"}, {}, work.path()}, 30s);
        ASSERT_EQ(result.status, 0) << result.screen;
        for (const auto& [name, mode] : sent)
            EXPECT_EQ(mode_of(work / ("dl/" + name)), mode_t(0640)) << name;
    }
}

TEST_F(ReceivedModes, ASendersFolderAndAResumedFile)
{
    TempDir work;
    make_folder(work / "far/sub");
    make_folder(work / "dl");
    std::string inner = write_random_file(work / "far/sub/f.bin", 3000, 62);
    std::string resumed = write_random_file(work / "far/big.bin", 200'000, 63);
    ASSERT_EQ(::chmod((work / "far/sub/f.bin").c_str(), 06755), 0);
    ASSERT_EQ(::chmod((work / "far/big.bin").c_str(), 04777), 0);
    write_file(work / "dl/big.bin", resumed.substr(0, 50'000));
    ASSERT_EQ(::chmod((work / "dl/big.bin").c_str(), 0600), 0);
    FarLine peer;
    peer.start({"sz", "-q", "-r", "-f", "sub/f.bin", "big.bin"}, work / "far");
    auto result = run_dsz({{"port", peer.device(), "rz", "-r", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "dl/sub/f.bin"), inner);
    EXPECT_EQ(read_file(work / "dl/big.bin"), resumed);
    EXPECT_EQ(mode_of(work / "dl/sub"), mode_t(0750));
    EXPECT_EQ(mode_of(work / "dl/sub/f.bin"), mode_t(0640));
    EXPECT_EQ(mode_of(work / "dl/big.bin"), mode_t(0640));
}

// Received into the work folder, a file the programs would read or run
// there (their settings, a screen, a program or a batch file, in any
// letter case) never takes that name, and those already there are neither
// skipped into nor resumed.
TEST(WorkFolder, ReceivedFilesNeverTakeTheNamesOfItsPrograms)
{
    TempDir work;
    make_folder(work / "wd");
    make_folder(work / "remote/outbox");
    write_file(work / "wd/daxi.dat", "settings");
    write_file(work / "wd/help.kvd", "screen");
    const std::vector<std::string> sent{"DSZ.BAT", "help.com", "daxi.dat", "help.kvd", "Run.Exe", "note.txt"};
    for (const auto& name : sent) {
        write_file(work / ("remote/outbox/" + name), "sent " + name);
        ::chmod((work / ("remote/outbox/" + name)).c_str(), 0755);
    }
    auto result = run_dsz({{"port", "loop", "rz", "-r", "."}, {{"DAXI_LOOP_DIR", work / "remote"}}, work / "wd"}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "wd/daxi.dat"), "settings");
    EXPECT_EQ(read_file(work / "wd/help.kvd"), "screen");
    for (const auto& name : sent) {
        std::string kept_as = name == "note.txt" ? name : name + "-2";
        EXPECT_EQ(read_file(work / ("wd/" + kept_as)), "sent " + name) << kept_as;
    }
    EXPECT_EQ(visible_files(work / "wd").size(), sent.size() + 2);
    EXPECT_NE(result.screen.find("DSZ.BAT is a name the programs read or run in ., so it was kept as DSZ.BAT-2"),
              std::string::npos)
        << result.screen;
}

#ifdef __linux__
// A really full disk: a 2 MB file system (a tmpfs, mounted in a mount
// namespace of the run's own) as the download folder, and 5 MB sent. What
// was written stays, and the summary says why the rest did not. Needs the
// right to mount.
TEST(FullDisk, SaysSoAndKeepsWhatWasWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "copy");
    make_folder(work / "remote/outbox");
    std::string bytes = write_random_file(work / "remote/outbox/big.bin", 5'000'000, 64);
    // The file system ends with the run: what it held is copied out first.
    write_file(work / "in-namespace",
               "#!/bin/sh\n"
               "mount -t tmpfs -o size=2m tmpfs \"$DL\" || exit 77\n"
               "\"$DSZ\" \"$@\"; status=$?\n"
               "cp -a \"$DL/.\" \"$COPY\"\n"
               "exit $status\n");
    ASSERT_EQ(::chmod((work / "in-namespace").c_str(), 0755), 0);
    write_file(work / "wrapper", "#!/bin/sh\nexec /usr/bin/unshare --mount \"$WORK/in-namespace\" \"$@\"\n");
    ASSERT_EQ(::chmod((work / "wrapper").c_str(), 0755), 0);
    DszRun run({"port", "loop", "rz", work / "dl"},
               {{"DL", work / "dl"}, {"COPY", work / "copy"}, {"DSZ", bin_path("dsz")}, {"WORK", work.path()}},
               work.path());
    run.wrapper = work / "wrapper";
    auto result = run_dsz(run, 60s);
    if (result.status == 77)
        GTEST_SKIP() << "cannot mount a small file system here";
    ASSERT_EQ(result.status, 1) << result.screen;
    EXPECT_NE(result.screen.find("Transfer failed: No space left on device; partial file kept: " + work / "dl/big.bin"),
              std::string::npos)
        << result.screen;
    EXPECT_EQ(result.screen.find("free()"), std::string::npos) << result.screen;
    EXPECT_EQ(files_in(work / "copy"), std::vector<std::string>{"big.bin"});
    std::string kept = read_file(work / "copy/big.bin");
    EXPECT_GT(kept.size(), 1'000'000u);
    EXPECT_LT(kept.size(), 2'100'000u);
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
}
#endif

// A run killed outright at any moment leaves, under the file's own name, a
// true prefix of what was sent: data is written only once its CRC checked.
// The next run resumes it, verified, and ends with the very file.
TEST(KilledRun, LeavesATruePrefixThatTheNextRunCompletes)
{
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string bytes = write_random_file(work / "far/big.bin", 400'000, 65);
    {
        FarLine peer;
        peer.hold_after(150'000);
        peer.start({"sz", "big.bin"}, work / "far");
        auto session = start_dsz({{"port", peer.device(), "rz", "-rr", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}},
                                  work.path()});
        ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= 150'000; }, 10s)) << session->screen_text();
        ASSERT_TRUE(wait_for([&] { return fs::exists(work / "dl/big.bin") && fs::file_size(work / "dl/big.bin") > 0; },
                             10s));
        ::kill(session->pid(), SIGKILL);
        ASSERT_TRUE(session->wait_exit(10s).has_value());
    }
    EXPECT_EQ(visible_files(work / "dl"), std::vector<std::string>{"big.bin"});
    std::string kept = read_file(work / "dl/big.bin");
    ASSERT_GT(kept.size(), 0u);
    ASSERT_LT(kept.size(), bytes.size());
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);

    FarLine again;
    again.start({"sz", "big.bin"}, work / "far");
    auto result = run_dsz({{"port", again.device(), "rz", "-rr", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "dl/big.bin"), bytes);
    EXPECT_NE(result.screen.find("big.bin resumed at byte " + std::to_string(kept.size())), std::string::npos)
        << result.screen;
}

struct RefusedName {
    const char* name;
    std::string sender;  // sz or sb
    bool absolute;       // else ../evil.txt
};

void PrintTo(const RefusedName& c, std::ostream* out) { *out << c.name; }

const RefusedName refused_names[] = {
    {"zmodem_parent", "sz", false},
    {"zmodem_absolute", "sz", true},
    {"ymodem_parent", "sb", false},
    {"ymodem_absolute", "sb", true},
};

class RefusedNames : public testing::TestWithParam<RefusedName> {};

// A name that leads out of the download folder is refused, with a message
// that says so; an absolute one is refused before anything is looked up
// under it (which would tell the sender what exists here).
TEST_P(RefusedNames, AreRefusedAndSaidSo)
{
    const RefusedName& c = GetParam();
    TempDir work;
    make_folder(work / "far/sub");
    make_folder(work / "dl");
    write_file(work / "far/evil.txt", "evil");
    write_file(work / "dl/evil.txt", "mine");
    std::string sent = c.absolute ? work / "far/evil.txt" : "../evil.txt";
    auto before = snapshot_of(work.path());
    FarLine peer;
    peer.start({c.sender, "-f", sent}, work / "far/sub");
    std::string receive = c.sender == "sz" ? "rz" : "rb";
    auto result = run_dsz({{"port", peer.device(), receive, work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()}, 30s);
    ASSERT_EQ(result.status, 1) << result.screen;
    std::string why = c.absolute ? "it is an absolute path" : "it leads out of the download folder";
    // YMODEM's block 0 carries the first 120-odd bytes of a long name.
    const std::string told = sent.size() > 100 ? sent.substr(0, 100) : sent + " was refused: " + why;
    EXPECT_NE(result.screen.find("Transfer failed: the sender's name " + told), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find(" was refused: " + why), std::string::npos) << result.screen;
    EXPECT_EQ(result.screen.find("already exists"), std::string::npos) << result.screen;
    EXPECT_EQ(result.screen.find("signal"), std::string::npos) << result.screen;
    EXPECT_EQ(snapshot_of(work.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Senders, RefusedNames, testing::ValuesIn(refused_names),
                         [](const auto& info) { return std::string(info.param.name); });

// A YMODEM batch naming one file twice: both arrive, the second under a
// fresh name.
TEST(YmodemBatch, ANameSentTwiceGetsAFreshName)
{
    TempDir work;
    make_folder(work / "far/again");
    make_folder(work / "dl");
    std::string first = write_random_file(work / "far/a.bin", 3000, 66);
    std::string second = write_random_file(work / "far/again/a.bin", 2000, 67);
    FarLine peer;
    peer.start({"sb", "a.bin", "again/a.bin"}, work / "far");
    auto result = run_dsz({{"port", peer.device(), "rb", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()}, 30s);
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find("the name a.bin was taken in " + work / "dl" + ", so it was kept as a-2.bin"),
              std::string::npos)
        << result.screen;
    EXPECT_EQ(read_file(work / "dl/a.bin"), first);
    EXPECT_EQ(read_file(work / "dl/a-2.bin"), second);
}

} // namespace
} // namespace daxi::test
