// The words users type by hand: patterns, folders, @lists, $DSZFILES, -k,
// $MAXBYTES, restrict, and the $DSZLOG line each file leaves, through the
// loopback with real lrzsz at both ends.
#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

struct Words {
    const char* name;
    std::vector<std::string> words;           // W/ stands for the work folder
    std::map<std::string, std::string> env;   // likewise
    std::vector<std::string> arrived;         // in remote/inbox, or dl for a download
    std::string log;                          // a regular expression for the log's lines
    std::string note;                         // on the screen
};

void PrintTo(const Words& words, std::ostream* out) { *out << words.name; }

// up/ holds a.bin (1000 bytes), b.bin (2000), c.zip (4000), a folder and a fifo.
const Words cases[] = {
    {"pattern", {"sz", "W/up/*.bin"}, {}, {"a.bin", "b.bin"},
     "Z   1000     0 bps 9999 cps   0 errors     0 +[0-9]+ W/up/a.bin -1\n"
     "Z   2000     0 bps 9999 cps   0 errors     0 +[0-9]+ W/up/b.bin -1\n", ""},
    {"folder_by_ymodem_1k", {"speed", "115200", "sb", "-k", "W/up/"}, {}, {"a.bin", "b.bin", "c.zip"},
     "(S +[0-9]+ 115200 bps +[0-9]+ cps   0 errors     0 1024 W/up/[abc]\\.(bin|zip) -1\n){3}",
     "skipped W/up/fifo: not a regular file"},
    {"xmodem_1k", {"sx", "-k", "W/up/c.zip"}, {}, {"c.zip"},
     "S   4000     0 bps +[0-9]+ cps   0 errors     0 1024 W/up/c.zip -1\n", ""},
    {"xmodem_128", {"sx", "W/up/a.bin"}, {}, {"a.bin"},
     "S   1000     0 bps +[0-9]+ cps   0 errors     0  128 W/up/a.bin -1\n", ""},
    {"list_file", {"sz", "@W/files.lst"}, {}, {"a.bin", "c.zip"}, "(Z .* W/up/(c.zip|a.bin) -1\n){2}", ""},
    {"names_from_the_environment", {"sb"}, {{"DSZFILES", "W/up/b.bin W/up/c.zip"}}, {"b.bin", "c.zip"},
     "(S .* W/up/(b.bin|c.zip) -1\n){2}", ""},
    {"byte_limit", {"sz", "W/up/"}, {{"MAXBYTES", "3500"}}, {"a.bin", "b.bin"}, "(Z .*\n){2}",
     "not sent: W/up/c.zip (4000 bytes) would pass MAXBYTES=3500"},
    {"restricted_receive", {"restrict", "rz", "W/dl/"}, {}, {"o.txt"},
     "Z    500     0 bps 9999 cps   0 errors     0 +[0-9]+ W/dl/o.txt -1\n", ""},
    {"ymodem_receive", {"rb", "W/dl/"}, {}, {"o.txt"},
     "R    500     0 bps +[0-9]+ cps   0 errors     0  128 W/dl/o.txt -1\n", ""},
};

class TypedWords : public testing::TestWithParam<Words> {
protected:
    std::string with_work(std::string text) const
    {
        const std::string folder = work.str() + "/";
        for (size_t at = 0; (at = text.find("W/", at)) != std::string::npos; at += folder.size())
            text.replace(at, 2, folder);
        return text;
    }
    TempDir work;
};

TEST_P(TypedWords, SendTheFilesTheyNameAndLogEach)
{
    const Words& c = GetParam();
    make_folder(work / "up/inner");
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::map<std::string, std::string> bytes;
    bytes["a.bin"] = write_random_file(work / "up/a.bin", 1000, 1);
    bytes["b.bin"] = write_random_file(work / "up/b.bin", 2000, 2);
    bytes["c.zip"] = write_random_file(work / "up/c.zip", 4000, 3);
    bytes["o.txt"] = write_random_file(work / "remote/outbox/o.txt", 500, 4);
    ASSERT_EQ(::mkfifo((work / "up/fifo").c_str(), 0644), 0);
    write_file(work / "files.lst", with_work("W/up/c.zip\r\nW/up/a.bin\n"));

    std::vector<std::string> words{"port", "loop"};
    for (const auto& word : c.words)
        words.push_back(with_work(word));
    std::map<std::string, std::string> env{{"DSZLOG", work / "dsz.log"}};
    for (const auto& [name, value] : c.env)
        env[name] = with_work(value);
    auto result = run_dsz({words, env, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;

    bool download = std::find(c.words.begin(), c.words.end(), "rz") != c.words.end()
                    || std::find(c.words.begin(), c.words.end(), "rb") != c.words.end();
    std::string target = download ? work / "dl" : work / "remote/inbox";
    EXPECT_EQ(files_in(target), c.arrived);
    bool xmodem = c.words[0] == "sx";
    for (const auto& name : c.arrived) {
        std::string got = read_file(target + "/" + name);
        EXPECT_TRUE(xmodem ? is_xmodem_copy(bytes[name], got) : got == bytes[name]) << name;
    }
    std::string log = read_file(work / "dsz.log");
    EXPECT_TRUE(std::regex_match(log, std::regex(with_work(c.log)))) << log;
    if (!c.note.empty()) {
        EXPECT_NE(result.screen.find(with_work(c.note)), std::string::npos) << result.screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedWords, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed send is logged too, with the error code.
TEST(TransferLogLines, AFailedSendLogsAnError)
{
    TempDir work;
    make_folder(work / "up");
    make_folder(work / "remote/inbox");
    write_random_file(work / "up/a.bin", 1000, 5);
    write_random_file(work / "remote/inbox/a.bin", 10, 6);  // the far end skips it
    auto result = run_dsz({{"port", "loop", "sz", work / "up/a.bin"}, {{"DSZLOG", work / "dsz.log"}}, work.path()});
    EXPECT_EQ(result.status, 1) << result.screen;
    EXPECT_EQ(read_file(work / "dsz.log"), "E      0     0 bps 9999 cps   0 errors     0    0 " + work / "up/a.bin" + " -1\n");
}

// Two transfers logging to one file at once: each line whole, none lost.
TEST(TransferLogLines, TwoTransfersAtOnceNeverMixTheirLines)
{
    TempDir work;
    constexpr int files_each = 60;
    for (const char* side : {"one", "two"}) {
        make_folder(work / (std::string(side) + "/up"));
        for (int i = 0; i < files_each; ++i)
            write_random_file(work / (std::string(side) + "/up/" + side + std::to_string(100 + i) + ".bin"),
                              size_t(200 + i), unsigned(i));
    }
    std::string log = work / "dsz.log";
    auto one = start_dsz({{"port", "loop", "sz", work / "one/up/"}, {{"DSZLOG", log}}, work / "one"});
    auto two = start_dsz({{"port", "loop", "sz", work / "two/up/"}, {{"DSZLOG", log}}, work / "two"});
    EXPECT_EQ(one->wait_exit(60s), 0) << one->screen_text();
    EXPECT_EQ(two->wait_exit(60s), 0) << two->screen_text();

    const std::regex whole(R"(Z +(\d+)     0 bps +\d+ cps   0 errors     0 +\d+ .*/(one|two)/up/(one|two)(\d+)\.bin -1)");
    std::map<std::string, int> lines;
    for (const auto& line : file_lines(log)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[2].str(), m[3].str());
        EXPECT_EQ(std::stoi(m[1].str()), std::stoi(m[4].str()) + 100);  // its own size
        ++lines[m[2].str()];
    }
    EXPECT_EQ(lines["one"], files_each);
    EXPECT_EQ(lines["two"], files_each);
}

} // namespace
} // namespace daxi::test
