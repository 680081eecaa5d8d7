// Every transfer kind the menu starts, through the loopback port with real
// lrzsz at both ends, as a user at a terminal runs it.
#include <gtest/gtest.h>

#include <regex>

#include <fcntl.h>
#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

struct Kind {
    const char* name;
    std::vector<std::string> words;  // as the menu writes them; UP and DL stand for the folders
    bool upload;
    bool xmodem;
    size_t size;                     // bytes of the file sent
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

// The menu's nine lines, with loop as the port. With a speed the loopback
// runs at it, so those files are small.
const Kind kinds[] = {
    {"xmodem_send", {"port", "loop", "speed", "115200", "sx", "UPFILE.ZIP"}, true, true, 20'000},
    {"ymodem_send", {"port", "loop", "speed", "115200", "sb", "UPFILE.ZIP"}, true, false, 20'000},
    {"ymodem_g_send", {"port", "loop", "sb", "-g", "UPFILE.ZIP"}, true, false, 100'000},
    {"zmodem_send", {"port", "loop", "sz", "-rr", "UPFILE.ZIP"}, true, false, 300'000},
    {"xmodem_receive", {"port", "loop", "speed", "115200", "rx", "DL"}, false, true, 20'000},
    {"ymodem_receive", {"port", "loop", "speed", "115200", "rb", "DL"}, false, false, 20'000},
    {"ymodem_g_receive", {"port", "loop", "speed", "115200", "rb", "-g", "DL"}, false, false, 20'000},
    {"zmodem_receive", {"port", "loop", "speed", "115200", "rz", "DL"}, false, false, 40'000},
    {"zmodem_recovery_receive", {"port", "loop", "speed", "115200", "rz", "-rrm", "DL"}, false, false, 40'000},
};

class LoopbackKind : public testing::TestWithParam<Kind> {
protected:
    // The folders end in a slash, as the settings hold them.
    std::vector<std::string> words_for(const Kind& kind) const
    {
        std::vector<std::string> words;
        for (std::string word : kind.words) {
            if (word.rfind("UP", 0) == 0)
                word = work / "up/" + word.substr(2);
            else if (word == "DL")
                word = work / "dl/";
            words.push_back(word);
        }
        return words;
    }
    TempDir work;
};

TEST_P(LoopbackKind, ArrivesByteIdentical)
{
    const Kind& kind = GetParam();
    make_folder(work / "up");
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::map<std::string, std::string> sent;
    if (kind.upload) {
        sent["FILE.ZIP"] = write_random_file(work / "up/FILE.ZIP", kind.size, 1);
    } else {
        sent["FILE.ZIP"] = write_random_file(work / "remote/outbox/FILE.ZIP", kind.size, 2);
        if (!kind.xmodem)  // batch protocols carry every file of the outbox
            sent["notes.txt"] = write_random_file(work / "remote/outbox/notes.txt", 3000, 3);
    }

    auto result = run_dsz({words_for(kind), {}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;

    if (kind.upload) {
        std::string got = read_file(work / "remote/inbox/FILE.ZIP");
        if (kind.xmodem)
            EXPECT_TRUE(is_xmodem_copy(sent["FILE.ZIP"], got)) << got.size();
        else
            EXPECT_EQ(got, sent["FILE.ZIP"]);
        EXPECT_NE(result.screen.find("Sent FILE.ZIP (" + std::to_string(kind.size) + " bytes) to loop"),
                  std::string::npos)
            << result.screen;
        EXPECT_EQ(files_in(work / "remote/inbox"), std::vector<std::string>{"FILE.ZIP"});
        return;
    }
    std::vector<std::string> received = files_in(work / "dl");
    if (kind.xmodem) {
        // No name on the line: a fresh one, printed.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_TRUE(is_xmodem_copy(sent["FILE.ZIP"], read_file(work / "dl/" + received[0])));
        EXPECT_NE(result.screen.find("receiving into " + work / "dl/" + received[0]), std::string::npos)
            << result.screen;
        EXPECT_NE(result.screen.find("Received " + received[0]), std::string::npos) << result.screen;
        return;
    }
    EXPECT_EQ(received, (std::vector<std::string>{"FILE.ZIP", "notes.txt"}));
    for (const auto& [name, bytes] : sent)
        EXPECT_EQ(read_file(work / "dl/" + name), bytes) << name;
    EXPECT_NE(result.screen.find("Received 2 files (" + std::to_string(kind.size + 3000) + " bytes) into "),
              std::string::npos)
        << result.screen;
}

INSTANTIATE_TEST_SUITE_P(MenuKinds, LoopbackKind, testing::ValuesIn(kinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Every word does what it says, with no note: -g streams where the far
// side can (its sender streams when asked with G; its receiver asks with C,
// so the stream falls back to YMODEM, and the summary says which went), and
// -rrm's m is taken quietly.
TEST(Loopback, EveryWordWithoutANote)
{
    struct Case {
        std::vector<std::string> words;
        std::string used;
    };
    const Case cases[] = {
        {{"sb", "-g", "up/a"}, "by YMODEM in "},
        {{"rb", "-g", "dl/"}, "by YMODEM-g in "},
        {{"sz", "-rr", "up/a"}, "by ZMODEM in "},
        {{"rz", "-rrm", "dl/"}, "by ZMODEM in "},
    };
    for (const auto& c : cases) {
        TempDir work;
        make_folder(work / "up");
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        write_random_file(work / "up/a", 2000, 4);
        write_random_file(work / "remote/outbox/b", 2000, 5);
        std::vector<std::string> words{"port", "loop"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto result = run_dsz({words, {}, work.path()});
        EXPECT_EQ(result.status, 0) << result.screen;
        EXPECT_NE(result.screen.find(c.used), std::string::npos) << result.screen;
        for (const char* note : {"lrzsz", "-g:", "m:", "-rr:"})
            EXPECT_EQ(result.screen.find(note), std::string::npos) << note << "\n" << result.screen;
    }
}

// An interrupted transfer leaves a partial file; the recovery options go on
// from it instead of starting again, and the summary says from where.
TEST(Loopback, RecoveryResumesPartialFiles)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string source;   // full file
        std::string partial;  // where the earlier try left its part
    };
    const Case cases[] = {
        {"receive", {"port", "loop", "rz", "-rrm", "dl/"}, "remote/outbox/big.bin", "dl/big.bin"},
        {"send", {"port", "loop", "sz", "-rr", "up/big.bin"}, "up/big.bin", "remote/inbox/big.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "up");
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        make_folder(work / "remote/inbox");
        std::string bytes = write_random_file(work / c.source, 250'000, 6);
        write_file(work / c.partial, bytes.substr(0, 120'000));

        auto result = run_dsz({c.words, {}, work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_EQ(read_file(work / c.partial), bytes);
        // A receive resumes where its own part ends, once the sender's CRC of
        // that part matched.
        if (c.words[2] == "rz") {
            EXPECT_NE(result.screen.find("big.bin resumed at byte 120000, the part here checked against the sender's"),
                      std::string::npos)
                << result.screen;
        }
    }
}

TEST(Loopback, NeverOverwritesAFileSilently)
{
    // ZMODEM skips the file it has; YMODEM, which cannot resume, takes it
    // under a fresh name.
    struct Case {
        const char* command;
        int status;
        std::string said;
    };
    for (const Case& c : {Case{"rz", 1, "same.bin already exists in dl/; not overwritten"},
                          Case{"rb", 0, "the name same.bin was taken in dl/, so it was kept as same-2.bin"}}) {
        SCOPED_TRACE(c.command);
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        std::string theirs = write_random_file(work / "remote/outbox/same.bin", 5000, 7);
        std::string mine = write_random_file(work / "dl/same.bin", 1000, 8);

        auto result = run_dsz({{"port", "loop", "speed", "115200", c.command, "dl/"}, {}, work.path()});
        EXPECT_EQ(result.status, c.status) << result.screen;
        EXPECT_EQ(read_file(work / "dl/same.bin"), mine);
        EXPECT_EQ(read_file(work / "dl/same-2.bin"), c.status == 0 ? theirs : "");
        EXPECT_NE(result.screen.find(c.said), std::string::npos) << result.screen;
    }
}

// Of a batch, what is new arrives; what is there already stays and is named.
TEST(Loopback, BatchReceiveKeepsExistingFilesAndTakesTheRest)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::string fresh = write_random_file(work / "remote/outbox/new.bin", 4000, 14);
    write_random_file(work / "remote/outbox/old1.bin", 4000, 15);
    write_random_file(work / "remote/outbox/old2.bin", 4000, 16);
    std::string mine1 = write_random_file(work / "dl/old1.bin", 10, 17);
    std::string mine2 = write_random_file(work / "dl/old2.bin", 10, 18);

    auto result = run_dsz({{"port", "loop", "speed", "115200", "rz", "dl/"}, {}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "dl/new.bin"), fresh);
    EXPECT_EQ(read_file(work / "dl/old1.bin"), mine1);
    EXPECT_EQ(read_file(work / "dl/old2.bin"), mine2);
    EXPECT_NE(result.screen.find("Received new.bin (4000 bytes) into dl/"), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find("old1.bin, old2.bin already exist in dl/; not overwritten"), std::string::npos)
        << result.screen;
}

// A name that holds a line break is named once, whole, its control
// character shown as '?': received, it is kept with '_' for it, beside
// the file of that very name here; sent, the far side skips it.
TEST(Loopback, ANameWithALineBreakIsNamedOnce)
{
    const std::string name = "nl\nBytes received: 8888";
    const std::string shown = "nl?Bytes received: 8888";
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string theirs, mine;  // where the sender has it, and the receiver
        std::string said;
    };
    const Case cases[] = {
        {"receive", {"port", "loop", "rz", "dl/"}, "remote/outbox/", "dl/",
         "Received 2 files (8000 bytes) into dl/ by ZMODEM in "},
        {"send", {"port", "loop", "sz", "up/" + name, "up/new.bin"}, "up/", "remote/inbox/",
         "Sent new.bin (4000 bytes) to loop (remote/inbox) by ZMODEM in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        for (const char* folder : {"up", "dl", "remote/outbox", "remote/inbox"})
            make_folder(work / folder);
        std::string theirs = write_random_file(work / (c.theirs + name), 4000, 24);
        write_random_file(work / (c.theirs + "new.bin"), 4000, 25);
        std::string mine = write_random_file(work / (c.mine + name), 10, 26);

        auto result = run_dsz({c.words, {}, work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
        EXPECT_EQ(read_file(work / (c.mine + name)), mine);
        EXPECT_NE(result.screen.find(c.said), std::string::npos) << result.screen;
        const bool receive = c.words[2] == "rz";
        const std::string told = receive ? "the name " + shown + " holds control characters, so it was kept as nl_Bytes received: 8888"
                                         : "; skipped by the other end: " + shown;
        EXPECT_NE(result.screen.find(told), std::string::npos) << result.screen;
        if (receive) {
            EXPECT_EQ(read_file(work / "dl/nl_Bytes received: 8888"), theirs);
        }
        EXPECT_EQ(result.screen.find("nl,"), std::string::npos) << result.screen;
    }
}

// With no terminal to show progress on, lrzsz is asked for none; the
// summary still says what happened.
TEST(Loopback, WithoutATerminalOnlyTheSummaryIsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        int status;
        std::string summary;
    };
    const Case cases[] = {
        {"send", {"port", "loop", "sz", "-rr", "up/a.bin"}, 0, "Sent a.bin (5000 bytes) to loop (remote/inbox) by ZMODEM in "},
        {"receive", {"port", "loop", "rz", "dl/"}, 0, "Received b.bin (6000 bytes) into dl/ by ZMODEM in "},
        {"receive again", {"port", "loop", "rz", "dl/"}, 1, "Transfer failed: nothing received: b.bin already exists in dl/; not overwritten"},
    };
    TempDir work;
    make_folder(work / "up");
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    write_random_file(work / "up/a.bin", 5000, 19);
    write_random_file(work / "remote/outbox/b.bin", 6000, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = work / "out.txt";
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<std::string> argv{bin_path("dsz")};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        Child dsz(argv, work.path(), -1, fd);
        ::close(fd);
        ASSERT_EQ(dsz.wait(30s), c.status);
        std::string text = read_file(out);
        EXPECT_EQ(text.find('\r'), std::string::npos) << "no progress updates: " << text;
        EXPECT_NE(text.find("\n" + c.summary), std::string::npos) << text;
    }
}

// lrzsz's YMODEM receiver would skip a file it has and then die; the send
// is refused first, and the file there stays as it was.
TEST(Loopback, YmodemSendRefusesWhatTheInboxHas)
{
    TempDir work;
    make_folder(work / "up");
    make_folder(work / "remote/inbox");
    write_random_file(work / "up/a.bin", 3000, 22);
    std::string theirs = write_random_file(work / "remote/inbox/a.bin", 10, 23);
    auto result = run_dsz({{"port", "loop", "sb", "-g", "up/a.bin"}, {}, work.path()}, 10s);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.screen.find("dsz: not sent: remote/inbox already has a.bin; not overwritten"), std::string::npos)
        << result.screen;
    EXPECT_EQ(read_file(work / "remote/inbox/a.bin"), theirs);
}

// XMODEM carries no name: a second send of a.bin lands beside the first as
// a-2.bin, as a download's fresh name would.
TEST(Loopback, XmodemSendKeepsWhatTheInboxHas)
{
    TempDir work;
    make_folder(work / "up");
    make_folder(work / "remote/inbox");
    std::string theirs = write_random_file(work / "remote/inbox/a.bin", 10, 24);
    std::string bytes = write_random_file(work / "up/a.bin", 3000, 25);
    auto result = run_dsz({{"port", "loop", "speed", "115200", "sx", "up/a.bin"}, {}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "remote/inbox/a.bin"), theirs);
    EXPECT_TRUE(is_xmodem_copy(bytes, read_file(work / "remote/inbox/a-2.bin")));
    EXPECT_EQ(files_in(work / "remote/inbox"), (std::vector<std::string>{"a-2.bin", "a.bin"}));
}

TEST(Loopback, XmodemReceiveTakesAFreshNameEachTime)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::string bytes = write_random_file(work / "remote/outbox/one.bin", 3000, 9);
    for (int run = 0; run < 2; ++run) {
        auto result = run_dsz({{"port", "loop", "speed", "115200", "rx", "dl/"}, {}, work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
    }
    auto names = files_in(work / "dl");
    ASSERT_EQ(names.size(), 2u);
    for (const auto& name : names)
        EXPECT_TRUE(is_xmodem_copy(bytes, read_file(work / "dl/" + name))) << name;
}

TEST(Loopback, LoopFolderComesFromTheEnvironment)
{
    TempDir work;
    make_folder(work / "up");
    std::string bytes = write_random_file(work / "up/x.bin", 4000, 10);
    auto result = run_dsz({{"port", "loop", "sz", "-rr", "up/x.bin"}, {{"DAXI_LOOP_DIR", work / "far"}}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(work / "far/inbox/x.bin"), bytes);
}

} // namespace
} // namespace daxi::test
