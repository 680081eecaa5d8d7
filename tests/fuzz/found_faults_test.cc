// What the fuzzers found, shown end to end where a user meets it: dsz in a
// pseudo-terminal with real lrzsz at both ends of the loopback. A file name
// that starts with '-' was handed to lrzsz where it read it as an option, so
// the file was not sent (or received) while the summary said it was.
#include <gtest/gtest.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

struct NameCase {
    const char* name;
    std::vector<std::string> words;      // after "port loop"
    std::vector<std::string> outbox;     // files the far end sends
    std::string folder;                  // where the files must arrive
    std::vector<std::string> expected;   // what it then holds
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

const NameCase name_cases[] = {
    // -y is lrzsz's "overwrite", -k its 1 KiB blocks, -U its unrestricted mode
    {"zmodem_send", {"sz", "a", "-y"}, {}, "remote/inbox", {"-y", "a"}},
    {"zmodem_send_unrestricted", {"sz", "a", "-U"}, {}, "remote/inbox", {"-U", "a"}},
    {"ymodem_send", {"sb", "a", "-k"}, {}, "remote/inbox", {"-k", "a"}},
    {"xmodem_receive", {"rx", "dl/-new"}, {"f"}, "dl", {"-new"}},
};

class NameLikeAnOption : public testing::TestWithParam<NameCase> {};

TEST_P(NameLikeAnOption, IsAFileName)
{
    const NameCase& c = GetParam();
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "remote/outbox");
    std::map<std::string, std::string> contents;
    for (const std::string& name : c.words)
        if (name != c.words.front() && name.find('/') == std::string::npos)
            contents[name] = write_random_file(work / name, 1500, unsigned(contents.size() + 1));
    for (const std::string& name : c.outbox)
        contents["-new"] = write_random_file(work / "remote/outbox/" + name, 1500, 9);

    std::vector<std::string> words{"port", "loop"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    auto result = run_dsz({words, {}, work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;

    EXPECT_EQ(files_in(work / c.folder), c.expected) << result.screen;
    for (const std::string& name : c.expected) {
        std::string got = read_file(work / c.folder + "/" + name);
        if (c.outbox.empty())
            EXPECT_EQ(got, contents[name]) << name;
        else
            EXPECT_TRUE(is_xmodem_copy(contents[name], got)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Dsz, NameLikeAnOption, testing::ValuesIn(name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace daxi::test
