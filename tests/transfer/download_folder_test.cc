// A download writes into its folder and nowhere else: a symbolic link in
// the folder under a name the sender uses, one put there during the
// transfer, or a linked folder on the way to a sender's path, is never
// written through.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry under a folder, links as links, with the bytes of each file.
std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            found[name] = read_file(entry.path().string());
        else
            found[name] = "folder";
    }
    return found;
}

std::string xmodem_name_at(std::time_t when, const std::string& suffix)
{
    std::tm local {};
    ::localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, "xmodem-%Y%m%d-%H%M%S", &local);
    return text + suffix + ".bin";
}

struct LinkCase {
    const char* name;
    std::vector<std::string> command;          // after "port loop"; DL is the folder
    // Makes the links in dl (the fixture has made dl, outside and the
    // outbox, holding big.bin).
    std::function<void(const std::string& work)> links;
    int status;
    std::string arrives_as;                    // in dl; empty: nothing arrives
    bool xmodem;
    std::string summary;                       // part of the last line
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase link_cases[] = {
    {"rz_link_to_nothing",
     {"rz", "DL"},
     [](const std::string& work) { fs::create_symlink(work + "/outside/big.bin", work + "/dl/big.bin"); },
     0, "big-2.bin", false, "the name big.bin was taken in "},
    {"rz_resume_link_to_a_partial_file",
     {"rz", "-rrm", "DL"},
     [](const std::string& work) {
         write_file(work + "/outside/big.bin", read_file(work + "/remote/outbox/big.bin").substr(0, 120'000));
         fs::create_symlink("../outside/big.bin", work + "/dl/big.bin");
     },
     0, "big-2.bin", false, "so it was kept as big-2.bin"},
    {"rb_link_to_nothing",
     {"rb", "-g", "DL"},
     [](const std::string& work) { fs::create_symlink(work + "/outside/big.bin", work + "/dl/big.bin"); },
     0, "big-2.bin", false, "Received big-2.bin (200000 bytes)"},
    {"rx_links_under_every_name_it_could_choose",
     {"rx", "DL"},
     [](const std::string& work) {
         std::time_t now = std::time(nullptr);
         for (std::time_t when = now - 1; when <= now + 20; ++when)
             for (const std::string suffix : {"", "-2", "-3"})
                 fs::create_symlink(work + "/outside/x" + std::to_string(when) + suffix,
                                    work + "/dl/" + xmodem_name_at(when, suffix));
     },
     0, "", true, "Received xmodem-"},
    {"rx_named_file_is_a_link",
     {"rx", "DL/got.bin"},
     [](const std::string& work) { fs::create_symlink(work + "/outside/got.bin", work + "/dl/got.bin"); },
     1, "", false, "dl/got.bin already exists; not overwritten"},
};

class LinkInDownloadFolder : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkInDownloadFolder, NothingIsWrittenOutside)
{
    const LinkCase& c = GetParam();
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "outside");
    make_folder(work / "remote/outbox");
    std::string bytes = write_random_file(work / "remote/outbox/big.bin", 200'000, 31);
    c.links(work.path());
    auto outside_before = contents(work / "outside");
    auto links_before = contents(work / "dl");

    std::vector<std::string> words{"port", "loop"};
    for (const auto& word : c.command)
        words.push_back(word.rfind("DL", 0) == 0 ? work / "dl" + word.substr(2) : word);
    auto result = run_dsz({words, {}, work.path()});
    ASSERT_EQ(result.status, c.status) << result.screen;
    EXPECT_NE(result.screen.find(c.summary), std::string::npos) << result.screen;

    EXPECT_EQ(contents(work / "outside"), outside_before);
    auto after = contents(work / "dl");
    for (const auto& [name, target] : links_before)
        EXPECT_EQ(after[name], target) << name;
    if (!c.arrives_as.empty()) {
        EXPECT_TRUE(after[c.arrives_as] == bytes) << c.arrives_as << ": " << after[c.arrives_as].size() << " bytes";
    }
    if (c.xmodem) {
        int received = 0;
        for (const auto& [name, content] : after)
            if (!links_before.count(name)) {
                EXPECT_TRUE(is_xmodem_copy(bytes, content)) << name;
                ++received;
            }
        EXPECT_EQ(received, 1);
    }
    // Nothing of the private receiving folder is left behind.
    for (const auto& [name, content] : after)
        EXPECT_EQ(name.find(".dsz-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkInDownloadFolder, testing::ValuesIn(link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files already in the folder are still skipped, or resumed in place (the
// same file, not a copy), and none of them is moved or renamed.
TEST(DownloadFolder, ExistingFilesAreSkippedOrResumedInPlace)
{
    struct Case {
        const char* name;
        std::vector<std::string> command;
        bool resumes;
    };
    for (const Case& c : {Case{"skipped", {"rz"}, false}, Case{"resumed", {"rz", "-rrm"}, true}}) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "dl");
        make_folder(work / "remote/outbox");
        std::string bytes = write_random_file(work / "remote/outbox/big.bin", 250'000, 32);
        std::string other = write_random_file(work / "dl/other.txt", 50, 35);
        write_file(work / "dl/big.bin", bytes.substr(0, 100'000));
        fs::create_hard_link(work / "dl/big.bin", work / "big-alias");  // to see it is the same file

        std::vector<std::string> words{"port", "loop"};
        words.insert(words.end(), c.command.begin(), c.command.end());
        words.push_back(work / "dl");
        auto result = run_dsz({words, {}, work.path()});
        EXPECT_EQ(result.status, c.resumes ? 0 : 1) << result.screen;
        EXPECT_TRUE(read_file(work / "big-alias") == (c.resumes ? bytes : bytes.substr(0, 100'000)))
            << result.screen;
        EXPECT_TRUE(read_file(work / "dl/other.txt") == other);
        EXPECT_EQ(files_in(work / "dl"), (std::vector<std::string>{"big.bin", "other.txt"}));
        std::string said = c.resumes ? "big.bin resumed at byte " : "big.bin already exists in " + work / "dl";
        EXPECT_NE(result.screen.find(said), std::string::npos) << result.screen;
    }
}

// A sender's path names a folder; where the download folder has a link by
// that name, the sender's folder arrives beside it under a fresh name.
TEST(DownloadFolder, LinkedFolderOnASendersPathIsNotEntered)
{
    TempDir work;
    make_folder(work / "far/sub");
    make_folder(work / "dl");
    make_folder(work / "outside");
    std::string bytes = write_random_file(work / "far/sub/f.bin", 30'000, 36);
    fs::create_directory_symlink(work / "outside", work / "dl/sub");
    FarLine peer;
    peer.start({"sz", "-q", "-f", "sub/f.bin"}, work / "far");

    auto result = run_dsz({{"port", peer.device(), "rz", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(files_in(work / "outside").empty());
    EXPECT_TRUE(fs::is_symlink(work / "dl/sub"));
    EXPECT_TRUE(read_file(work / "dl/sub-2/f.bin") == bytes);
    EXPECT_NE(result.screen.find("Received sub-2/f.bin (30000 bytes)"), std::string::npos) << result.screen;
}

// The file on its way is written by its descriptor: moved away and a link
// put under its name midway, the rest still goes to the file, never
// through the link.
TEST(DownloadFolder, LinkMadeDuringTheTransferIsNotFollowed)
{
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    make_folder(work / "outside");
    std::string bytes = write_random_file(work / "far/big.bin", 300'000, 37);
    FarLine peer;
    peer.hold_after(100'000);
    peer.start({"sz", "big.bin"}, work / "far");
    auto session = start_dsz({{"port", peer.device(), "rz", work / "dl"}, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= 100'000; }, 10s)) << session->screen_text();
    ASSERT_TRUE(wait_for_file(work / "dl/big.bin", 10s));
    fs::rename(work / "dl/big.bin", work / "dl/moved.bin");
    fs::create_symlink(work / "outside/big.bin", work / "dl/big.bin");
    peer.release();

    ASSERT_EQ(session->wait_exit(30s), 0) << session->screen_text();
    EXPECT_TRUE(files_in(work / "outside").empty());
    EXPECT_TRUE(fs::is_symlink(work / "dl/big.bin"));
    EXPECT_TRUE(read_file(work / "dl/moved.bin") == bytes);
}

} // namespace
} // namespace daxi::test
