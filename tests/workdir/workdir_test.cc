// daxi-workdir: the work directory the programs run in, made fresh, brought
// up to date, and made by an installed copy.
#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>


namespace daxi::test {
namespace {

namespace fs = std::filesystem;

const char* const companions[] = {"daxim", "daxis", "help", "author"};

// Writes a file, making the folders it lies in first.
void write_with_folders(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    write_file(path, content);
}

bool runnable(const fs::path& path)
{
    return (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

class Workdir : public ::testing::Test {
protected:
    struct Result {
        std::optional<int> status;
        std::string screen;
    };

    Result make(std::vector<std::string> arguments, std::map<std::string, std::string> env = default_env(),
                const std::string& tool = bin_path("daxi-workdir"))
    {
        arguments.insert(arguments.begin(), tool);
        // Wide, so that no message is wrapped.
        PtySession session({arguments, env, m_root.string(), 400, 25});
        Result result;
        result.status = session.wait_exit(30s);
        result.screen = session.screen_text();
        return result;
    }

    void expect_companions_from(const fs::path& libexec, const fs::path& dir)
    {
        for (const char* name : companions) {
            SCOPED_TRACE(name);
            fs::path copy = dir / (std::string(name) + ".kvd");
            ASSERT_TRUE(fs::is_regular_file(copy));
            EXPECT_TRUE(runnable(copy));
            EXPECT_EQ(read_file(copy), read_file(libexec / (std::string(name) + ".kvd")));
        }
    }

    // The folders are named from the directory when its path would make
    // them too long for a setting (a long TMPDIR, say).
    std::string starting_settings(const fs::path& dir) const
    {
        const std::string at = dir.string().size() + 1 <= 90 ? dir.string() + "/" : "";
        return at + "download/\r\n\r" + at + "upload/\r\n\r115200\r\n\rloop\r\n\rdsz";
    }

    TempDir m_temp;
    const fs::path m_root = m_temp.path();
    const fs::path m_dir = m_root / "work";
};

TEST_F(Workdir, MakesAFreshDirectory)
{
    Result result = make({m_dir.string()});
    ASSERT_EQ(result.status, 0) << result.screen;
    expect_companions_from(libexec_path(""), m_dir);
    EXPECT_EQ(read_file(m_dir / "daxi.dat"), starting_settings(m_dir));
    EXPECT_TRUE(fs::is_directory(m_dir / "download"));
    EXPECT_TRUE(fs::is_directory(m_dir / "upload"));
    // The loopback port's far side, for a first transfer without a line.
    EXPECT_TRUE(fs::is_directory(m_dir / "remote/inbox"));
    EXPECT_TRUE(fs::is_directory(m_dir / "remote/outbox"));
    EXPECT_NE(result.screen.find(m_dir.string() + " is ready"), std::string::npos) << result.screen;
}

TEST_F(Workdir, APathTooLongForASettingGetsFoldersNamedFromIt)
{
    const fs::path deep = m_root / std::string(100, 'd');
    Result result = make({deep.string()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_EQ(read_file(deep / "daxi.dat"), "download/\r\n\rupload/\r\n\r115200\r\n\rloop\r\n\rdsz");
    EXPECT_NE(result.screen.find("its path is too long for a setting"), std::string::npos) << result.screen;
}

TEST_F(Workdir, DirectoryFromTheVariableOrHome)
{
    auto env = default_env();
    env["DAXI_WORKDIR"] = (m_root / "from-variable").string();
    ASSERT_EQ(make({}, env).status, 0);
    EXPECT_TRUE(fs::exists(m_root / "from-variable/daxi.dat"));

    env = default_env();
    env["HOME"] = m_root.string();
    ASSERT_EQ(make({}, env).status, 0);
    EXPECT_EQ(read_file(m_root / "daxi/daxi.dat"), starting_settings(m_root / "daxi"));

    // A relative name is taken from where the command runs, whatever CDPATH
    // says, and written whole.
    fs::create_directories(m_root / "elsewhere/relative");
    env = default_env();
    env["CDPATH"] = (m_root / "elsewhere").string();
    ASSERT_EQ(make({"relative"}, env).status, 0);
    EXPECT_EQ(read_file(m_root / "relative/daxi.dat"), starting_settings(m_root / "relative"));
    EXPECT_TRUE(fs::is_empty(m_root / "elsewhere/relative"));
}

TEST_F(Workdir, KeepsExistingSettingsAndNewerCopies)
{
    write_with_folders(m_dir / "daxi.dat", "mine");
    write_with_folders(m_dir / "help.kvd", "my own help");
    fs::permissions(m_dir / "help.kvd", fs::perms(0755));
    fs::last_write_time(m_dir / "help.kvd", fs::file_time_type::clock::now() + std::chrono::hours(24));
    ASSERT_EQ(make({m_dir.string()}).status, 0);
    EXPECT_EQ(read_file(m_dir / "daxi.dat"), "mine");
    EXPECT_FALSE(fs::exists(m_dir / "download"));
    EXPECT_EQ(read_file(m_dir / "help.kvd"), "my own help");
    // An older work directory gets the loopback folders all the same.
    EXPECT_TRUE(fs::is_directory(m_dir / "remote/inbox"));
    EXPECT_TRUE(fs::is_directory(m_dir / "remote/outbox"));
}

TEST_F(Workdir, RefreshesOlderCopiesAndCopiesWithoutRunBits)
{
    write_with_folders(m_dir / "daxim.kvd", "old menu");
    fs::permissions(m_dir / "daxim.kvd", fs::perms(0755));
    fs::last_write_time(m_dir / "daxim.kvd", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    fs::copy_file(libexec_path("author.kvd"), m_dir / "author.kvd");
    fs::permissions(m_dir / "author.kvd", fs::perms(0644));
    fs::last_write_time(m_dir / "author.kvd", fs::file_time_type::clock::now() + std::chrono::hours(24));
    Result result = make({m_dir.string()});
    ASSERT_EQ(result.status, 0) << result.screen;
    expect_companions_from(libexec_path(""), m_dir);
}

// A run ended without its closing renames leaves NAME.com; the programs rename
// it back themselves, so it is refreshed under that name and no NAME.kvd
// appears beside it, which would make their renames fail.
TEST_F(Workdir, ACompanionLeftAsComIsRefreshedInPlace)
{
    write_with_folders(m_dir / "daxim.com", "old menu");
    fs::permissions(m_dir / "daxim.com", fs::perms(0755));
    fs::last_write_time(m_dir / "daxim.com", fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    ASSERT_EQ(make({m_dir.string()}).status, 0);
    EXPECT_FALSE(fs::exists(m_dir / "daxim.kvd"));
    EXPECT_EQ(read_file(m_dir / "daxim.com"), read_file(libexec_path("daxim.kvd")));
    EXPECT_TRUE(runnable(m_dir / "daxim.com"));

    // The interpreter's rename, as the menu's quit runs it, then restores it.
    PtySession rename({{libexec_path("command"), "-c", "rename daxim.com daxim.kvd"}, default_env(),
                       m_dir.string(), 80, 25});
    ASSERT_EQ(rename.wait_exit(), 0);
    EXPECT_TRUE(fs::exists(m_dir / "daxim.kvd"));
}

TEST_F(Workdir, AComBesideItsKvdIsRemoved)
{
    ASSERT_EQ(make({m_dir.string()}).status, 0);
    write_with_folders(m_dir / "help.com", "leftover");
    Result result = make({m_dir.string()});
    ASSERT_EQ(result.status, 0);
    EXPECT_FALSE(fs::exists(m_dir / "help.com"));
    EXPECT_NE(result.screen.find("removed help.com"), std::string::npos) << result.screen;
    expect_companions_from(libexec_path(""), m_dir);
}

TEST_F(Workdir, RefusesAPathWithABlank)
{
    for (const std::string name : {"with blank", "tab\there"}) {
        Result result = make({(m_root / name).string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.screen.find("must not contain blanks"), std::string::npos) << result.screen;
        EXPECT_FALSE(fs::exists(m_root / name));
    }
    fs::create_directory(m_root / "a b");
    auto env = default_env();
    env["HOME"] = (m_root / "a b").string();
    Result result = make({}, env);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(m_root / "a b/daxi"));
}

// The menu starts no transfer whose settings hold one of these, so a path
// holding one would give a daxi.dat with which no key works.
TEST_F(Workdir, RefusesAPathTheMenuWouldNotRunATransferWith)
{
    for (const std::string name : {"a(1)", "it's", "a$b", "a;b", "a&b", "a|b", "a<b", "a>b", "a^b", "a`b", "a\"b",
                                   "a\x01" "b", "a\x7f" "b"}) {
        SCOPED_TRACE(name);
        Result result = make({(m_root / name).string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.screen.find("the menu starts no transfer with them"), std::string::npos) << result.screen;
        EXPECT_FALSE(fs::exists(m_root / name));
    }
    // Found only once a relative name is made whole.
    fs::create_directory(m_root / "a(b)");
    PtySession relative({{bin_path("daxi-workdir"), "work"}, default_env(), (m_root / "a(b)").string(), 200, 25});
    EXPECT_EQ(relative.wait_exit(30s), 1);
    EXPECT_NE(relative.screen_text().find("the menu starts no transfer with them"), std::string::npos)
        << relative.screen_text();
    EXPECT_FALSE(fs::exists(m_root / "a(b)/work/daxi.dat"));
    // Characters the menu takes as they are stay allowed.
    ASSERT_EQ(make({(m_root / "a-b_c.d+e%f,g").string()}).status, 0);
    EXPECT_TRUE(fs::exists(m_root / "a-b_c.d+e%f,g/daxi.dat"));
}

TEST_F(Workdir, WrongOptionsAndHelp)
{
    Result wrong = make({"--nonsense"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.screen.find("Usage: daxi-workdir [--start] [DIR]"), std::string::npos) << wrong.screen;
    Result two = make({"a", "b"});
    EXPECT_EQ(two.status, 2);
    EXPECT_FALSE(fs::exists(m_root / "a"));
    Result help = make({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.screen.find("Usage: daxi-workdir"), std::string::npos);
}

// With --start the menu comes up in the directory, showing the starting
// settings; until the menu program is part of the build, it says so.
TEST_F(Workdir, StartsTheMenuThere)
{
    if (!fs::exists(bin_path("daxi"))) {
        Result result = make({"--start", m_dir.string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.screen.find("is not built yet"), std::string::npos) << result.screen;
        EXPECT_TRUE(fs::exists(m_dir / "daxi.dat"));
        return;
    }
    PtySession menu({{bin_path("daxi-workdir"), "--start", m_dir.string()}, default_env(), m_root.string(), 80, 25});
    // The values are written one after the other; wait for the last one.
    ASSERT_TRUE(menu.wait_until([&] { return menu.text_at(51, 13, 4) == "loop" && menu.text_at(51, 21, 3) == "dsz"; }, 20s))
        << menu.screen_text();
    EXPECT_EQ(menu.text_at(48, 15, 6), "115200");
    EXPECT_EQ(menu.text_at(51, 21, 3), "dsz");
    EXPECT_TRUE(fs::exists(m_dir / "daxim.com"));
    EXPECT_EQ(menu.quit_with_f4(), 1);
    EXPECT_TRUE(fs::exists(m_dir / "daxim.kvd"));
}

// An installed tree works on its own: its daxi-workdir copies its own
// companions, and its interpreter finds the programs in its own bin/.
TEST_F(Workdir, InstalledTreeMakesTheSameDirectory)
{
    fs::path prefix = m_root / "prefix";
    std::string install = std::string(DAXI_CMAKE) + " --install " + build_path("") + " --prefix " + prefix.string()
                        + " >/dev/null && echo INSTALLED";
    PtySession installing({{"/bin/sh", "-c", install}, default_env(), m_root.string(), 80, 25});
    ASSERT_EQ(installing.wait_exit(60s), 0) << installing.screen_text();
    ASSERT_TRUE(installing.wait_for_text("INSTALLED")) << installing.screen_text();

    fs::path tool = prefix / "bin/daxi-workdir";
    ASSERT_TRUE(runnable(tool));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/daxi-workdir.1.gz"));
    Result result = make({m_dir.string()}, default_env(), tool.string());
    ASSERT_EQ(result.status, 0) << result.screen;
    expect_companions_from(prefix / "libexec/daxi", m_dir);
    EXPECT_EQ(read_file(m_dir / "daxi.dat"), starting_settings(m_dir));

    PtySession bundled({{(prefix / "libexec/daxi/command").string(), "-c", "DAXI-WORKDIR --help"}, default_env(),
                        m_dir.string(), 80, 25});
    EXPECT_EQ(bundled.wait_exit(), 0);
    EXPECT_NE(bundled.screen_text().find("Usage: daxi-workdir"), std::string::npos) << bundled.screen_text();
}

} // namespace
} // namespace daxi::test
