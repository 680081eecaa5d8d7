// Which files an upload sends, from the names typed: files, folders,
// patterns, @lists, $DSZFILES and the $MAXBYTES cap, on real folders.
#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "send_names.hh"
#include "temp_dir.hh"
#include "test_files.hh"

namespace daxi::transfer {
namespace {

using daxi::test::TempDir;
using daxi::test::write_file;

// up/ holds a.bin b.bin c.zip .hidden, a folder, a fifo and a dangling link.
class SendNames : public testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir((work / "up").c_str(), 0755);
        ::mkdir((work / "up/inner").c_str(), 0755);
        ::mkdir((work / "empty").c_str(), 0755);
        write_file(work / "up/b.bin", "bb");
        write_file(work / "up/a.bin", "a");
        write_file(work / "up/c.zip", "cccc");
        write_file(work / "up/.hidden", "h");
        write_file(work / "up/inner/deep.bin", "d");
        ::mkfifo((work / "up/fifo").c_str(), 0644);
        ::symlink("nowhere", (work / "up/gone").c_str());
    }

    std::optional<SendList> expand(std::vector<std::string> names, Command command = Command::sz)
    {
        Request request;
        request.command = command;
        for (auto& name : names)
            request.paths.push_back(with_work(name));
        problem.clear();
        return expand_send_names(request, [this](const std::string& key) -> std::optional<std::string> {
            auto found = env.find(key);
            if (found == env.end())
                return std::nullopt;
            return with_work(found->second);
        }, problem);
    }
    std::string with_work(std::string text) const
    {
        const std::string folder = work.str() + "/";
        for (size_t at = 0; (at = text.find("W/", at)) != std::string::npos; at += folder.size())
            text.replace(at, 2, folder);
        return text;
    }
    std::vector<std::string> in_work(const std::vector<std::string>& names) const
    {
        std::vector<std::string> paths;
        for (const auto& name : names)
            paths.push_back(with_work(name));
        return paths;
    }

    TempDir work;
    std::map<std::string, std::string> env;
    std::string problem;
};

TEST_F(SendNames, NamesBecomeSortedFiles)
{
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"a file as typed", {"W/up/b.bin"}, {"W/up/b.bin"}},
        {"a pattern, sorted", {"W/up/*.bin"}, {"W/up/a.bin", "W/up/b.bin"}},
        {"a question mark and a set", {"W/up/[ab].?in"}, {"W/up/a.bin", "W/up/b.bin"}},
        {"a folder: its regular files, dot files too, not inner ones",
         {"W/up/"}, {"W/up/.hidden", "W/up/a.bin", "W/up/b.bin", "W/up/c.zip"}},
        {"a folder without its slash", {"W/up"}, {"W/up/.hidden", "W/up/a.bin", "W/up/b.bin", "W/up/c.zip"}},
        {"several names, each once", {"W/up/c.zip", "W/up/*.bin", "W/up/a.bin"},
         {"W/up/c.zip", "W/up/a.bin", "W/up/b.bin"}},
        {"no braces", {"W/up/{a,b}.bin"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = expand(c.typed);
        if (c.sent.empty()) {
            EXPECT_FALSE(list);
            continue;
        }
        ASSERT_TRUE(list) << problem;
        EXPECT_EQ(list->paths, in_work(c.sent));
    }
}

TEST_F(SendNames, WhatIsNoRegularFileIsSkippedWithANote)
{
    auto list = expand({"W/up/*"});
    ASSERT_TRUE(list) << problem;
    EXPECT_EQ(list->paths, in_work({"W/up/a.bin", "W/up/b.bin", "W/up/c.zip"}));
    EXPECT_EQ(list->notes, in_work({"skipped W/up/fifo: not a regular file",
                                    "skipped W/up/gone: No such file or directory",
                                    "skipped W/up/inner: a folder (the files of folders inside are not sent)"}));
}

// A folder's links are not followed, wherever they lead; a link named by
// itself is sent as typed. Files of /proc and /sys never come from a folder.
TEST_F(SendNames, AFoldersLinksAndTheSystemsFilesAreNotSent)
{
    ::mkdir((work / "links").c_str(), 0755);
    write_file(work / "links/real.bin", "r");
    write_file(work / "outside.bin", "o");
    ::symlink("real.bin", (work / "links/inside").c_str());
    ::symlink((work / "outside.bin").c_str(), (work / "links/outside").c_str());
    ::symlink("/proc/self/environ", (work / "links/environ").c_str());
    ::symlink("/proc/sys/kernel", (work / "links/process").c_str());
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        std::vector<std::string> sent;
        std::vector<std::string> notes;
    };
    const char* link_note = ": a symbolic link (a folder's links are not followed)";
    const Case cases[] = {
        {"a folder with links inside it, outside it and into /proc", {"W/links/"}, {"W/links/real.bin"},
         {std::string("skipped W/links/environ") + link_note, std::string("skipped W/links/inside") + link_note,
          std::string("skipped W/links/outside") + link_note, std::string("skipped W/links/process") + link_note}},
        {"links named by themselves", {"W/links/inside", "W/links/outside"}, {"W/links/inside", "W/links/outside"}, {}},
        {"a folder of /proc", {"/proc/sys/kernel/"}, {}, {}},
        {"a folder of /proc through a link", {"W/links/process"}, {}, {}},
        {"a pattern in /sys", {"/sys/kernel/*"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = expand(c.typed);
        if (c.sent.empty()) {
            EXPECT_FALSE(list) << "nothing of the system is sent";
            EXPECT_TRUE(problem.starts_with("nothing to send in ") || problem.ends_with("it matches no regular file"))
                << problem;
            continue;
        }
        ASSERT_TRUE(list) << problem;
        EXPECT_EQ(list->paths, in_work(c.sent));
        EXPECT_EQ(list->notes, in_work(c.notes));
    }
    // A file of /proc named by itself is sent as typed.
    auto named = expand({"/proc/sys/kernel/ostype"});
    ASSERT_TRUE(named) << problem;
    EXPECT_EQ(named->paths, std::vector<std::string>{"/proc/sys/kernel/ostype"});
}

// Root reads every file, so as root the check runs as nobody, in a child.
TEST(SendNamesUnreadable, AnUnreadableFileIsSkippedWithANote)
{
    TempDir open_work(std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                      | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                      | std::filesystem::perms::others_exec);
    const std::string up = open_work / "up";
    ASSERT_EQ(::mkdir(up.c_str(), 0755), 0);
    write_file(up + "/a.bin", "a");
    write_file(up + "/secret.bin", "s");
    ASSERT_EQ(::chmod((up + "/a.bin").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((up + "/secret.bin").c_str(), 0), 0);
    auto check = [&] {
        Request request;
        request.paths = {up + "/*.bin"};
        std::string problem;
        auto list = expand_send_names(request, [](const std::string&) { return std::optional<std::string>(); },
                                      problem);
        return list && list->paths == std::vector<std::string>{up + "/a.bin"}
               && list->notes == std::vector<std::string>{"skipped " + up + "/secret.bin: Permission denied"};
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A file whose name holds a pattern's character is sent as itself.
TEST_F(SendNames, AnExistingNameIsNeverAPattern)
{
    write_file(work / "up/star*.bin", "*");
    auto list = expand({"W/up/star*.bin"});
    ASSERT_TRUE(list) << problem;
    EXPECT_EQ(list->paths, in_work({"W/up/star*.bin"}));
}

TEST_F(SendNames, AListFileNamesTheFiles)
{
    write_file(work / "files.lst", with_work("W/up/c.zip\tW/up/a.bin\r\n  W/up/*.bin\n\n"));
    write_file(work / "@rel.bin", "r");
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"blanks, tabs and line ends apart", {"@W/files.lst"}, {"W/up/c.zip", "W/up/a.bin", "W/up/b.bin"}},
        {"beside plain names", {"W/up/b.bin", "@W/files.lst"}, {"W/up/b.bin", "W/up/c.zip", "W/up/a.bin"}},
        {"@ before a relative path is part of a name", {"W/@rel.bin"}, {"W/@rel.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = expand(c.typed);
        ASSERT_TRUE(list) << problem;
        EXPECT_EQ(list->paths, in_work(c.sent));
    }
}

TEST_F(SendNames, DszFilesStandsInForNoNames)
{
    env["DSZFILES"] = "W/up/c.zip  W/up/a.bin";
    auto list = expand({});
    ASSERT_TRUE(list) << problem;
    EXPECT_EQ(list->paths, in_work({"W/up/c.zip", "W/up/a.bin"}));

    // Names on the line win.
    list = expand({"W/up/b.bin"});
    ASSERT_TRUE(list) << problem;
    EXPECT_EQ(list->paths, in_work({"W/up/b.bin"}));
}

TEST_F(SendNames, WrongNamesSayWhich)
{
    write_file(work / "blank.lst", " \n\t\n");
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        Command command;
        std::string problem;
    };
    const Case cases[] = {
        {"no match", {"W/up/*.arj"}, Command::sz, "cannot send W/up/*.arj: no file matches it"},
        {"matches only what is no file", {"W/up/inn*"}, Command::sz, "cannot send W/up/inn*: it matches no regular file"},
        {"a missing file", {"W/up/none.bin"}, Command::sz, "cannot send W/up/none.bin: no such file"},
        {"a folder with no file", {"W/empty/"}, Command::sz, "nothing to send in W/empty/: it holds no regular file"},
        {"a missing list", {"@W/no.lst"}, Command::sz, "cannot read the list @W/no.lst: No such file or directory"},
        {"a list of nothing", {"@W/blank.lst"}, Command::sz, "the list @W/blank.lst names no file"},
        {"a list that is a folder", {"@W/up"}, Command::sz, "cannot read the list @W/up: not a file of names"},
        {"no names at all", {}, Command::sb, "sb needs the files to send (or $DSZFILES naming them)"},
        {"XMODEM given two", {"W/up/*.bin"}, Command::sx,
         "sx sends one file, and W/up/a.bin is one of 2 named: send them with sb or sz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(expand(c.typed, c.command));
        EXPECT_EQ(problem, with_work(c.problem));
    }
}

TEST_F(SendNames, MaxBytesKeepsWhatFits)
{
    struct Case {
        const char* name;
        std::string limit;
        std::vector<std::string> sent;  // of c.zip (4 bytes) a.bin (1) b.bin (2); empty: refused
        size_t notes;
    };
    const Case cases[] = {
        {"all fit", "7", {"W/up/c.zip", "W/up/a.bin", "W/up/b.bin"}, 0},
        {"the last passes", "6", {"W/up/c.zip", "W/up/a.bin"}, 1},
        {"one passing is left out, later ones fit", "3", {"W/up/a.bin", "W/up/b.bin"}, 1},
        {"none fits", "0", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env["MAXBYTES"] = c.limit;
        auto limit = byte_limit([this](const std::string& key) { return std::optional(env[key]); }, problem);
        ASSERT_TRUE(limit) << problem;
        auto list = expand({"W/up/c.zip", "W/up/a.bin", "W/up/b.bin"});
        ASSERT_TRUE(list);
        bool kept = keep_within(*list, *limit, problem);
        EXPECT_EQ(kept, !c.sent.empty());
        if (kept) {
            EXPECT_EQ(list->paths, in_work(c.sent));
            EXPECT_EQ(list->notes.size(), c.notes);
        } else {
            EXPECT_EQ(problem, with_work("nothing sent: W/up/c.zip alone passes MAXBYTES=0"));
        }
    }
    env["MAXBYTES"] = "10k";
    EXPECT_FALSE(byte_limit([this](const std::string& key) { return std::optional(env[key]); }, problem));
    EXPECT_EQ(problem, "MAXBYTES=10k: expected a number of bytes, for example 1000000");
}

} // namespace
} // namespace daxi::transfer
