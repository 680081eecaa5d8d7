// Which program a word runs: the current directory's NAME.com, NAME.exe and
// NAME.bat in any letter case, then the bundled programs beside the
// interpreter, then PATH; a drive prefix is ignored, COMMAND is the
// interpreter itself.
#include "scratch_dir.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

namespace fs = std::filesystem;

// A copy of the interpreter in P/libexec/daxi/ with its own P/bin/, and a
// work directory beside it.
class Lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interpreter is copied into a tree of its own, so bin/ starts empty and a test
        // decides which bundled programs exist.
        fs::create_directories(m_tree.path() / "libexec/daxi");
        fs::create_directories(m_tree.path() / "bin");
        fs::create_directories(m_tree.path() / "work");
        fs::create_directories(m_tree.path() / "path");
        fs::copy_file(libexec_path("command"), interpreter());
    }

    std::string interpreter() const { return (m_tree.path() / "libexec/daxi/command").string(); }
    std::string work() const { return (m_tree.path() / "work").string(); }

    Finished run(const std::string& line)
    {
        auto env = default_env();
        // The test's own folder comes first, so its programs win over system ones of the same
        // name. The system folders stay for programs such as ls.
        env["PATH"] = (m_tree.path() / "path").string() + ":/usr/bin:/bin";
        return run_interpreter(work(), {"-c", line}, env, interpreter());
    }

    void expect_ran(const std::string& line, const std::string& tag)
    {
        SCOPED_TRACE(line);
        Finished finished = run(line);
        EXPECT_EQ(finished.status, 0) << finished.screen;
        // The line break after the tag keeps "com" from matching a longer tag. A tag may itself
        // span lines, which lets a caller check the arguments along with the program.
        EXPECT_NE(finished.screen.find("ran " + tag + "\n"), std::string::npos) << finished.screen;
    }

    void expect_refused(const std::string& line, int status, const std::string& message)
    {
        SCOPED_TRACE(line);
        Finished finished = run(line);
        EXPECT_EQ(finished.status, status);
        EXPECT_NE(finished.screen.find(message), std::string::npos) << finished.screen;
    }

    ScratchDir m_tree;
};

// Each program reports its file name as its tag, so the output shows which file ran: "HELLO" must
// answer "ran Hello.Exe".
TEST_F(Lookup, CurrentDirectoryInAnyLetterCaseWithOrWithoutDrive)
{
    struct Case {
        const char* file;
        const char* line;
    };
    const Case cases[] = {
        {"hello.com", "hello"},
        {"HELLO.COM", "hello"},
        {"Hello.Exe", "HELLO"},
        {"hello.com", "C:hello"},
        {"hello.com", "c:HELLO.COM"},
        {"hello.exe", "hello.exe"},
        {"HeLLo.cOm", "hElLO"},
    };
    for (const Case& c : cases) {
        fs::path file = m_tree.program("work/" + std::string(c.file), c.file);
        expect_ran(c.line, c.file);
        // Removed before the next case, or a hello.com left behind would be run in place of a
        // later hello.exe.
        fs::remove(file);
    }
}

TEST_F(Lookup, ComBeforeExeBeforeBat)
{
    m_tree.program("work/tool.com", "com");
    m_tree.program("work/tool.exe", "exe");
    // The batch file prints no "ran" line, so if it were picked over tool.exe the second check
    // would fail.
    m_tree.write("work/tool.bat", "rem\n", fs::perms(0755));
    expect_ran("tool", "com");
    fs::remove(m_tree.path() / "work/tool.com");
    expect_ran("tool", "exe");
}

// Each file lacks one thing: bare has no extension, plain.com no run bit, and readme.txt has the
// bit but not a run extension. Only the missing bit gives 126; the other two count as not found,
// 127.
TEST_F(Lookup, CurrentDirectoryNeedsARunExtensionAndARunBit)
{
    m_tree.program("work/bare", "bare");
    expect_refused("bare", 127, "Bad command or file name - bare");
    m_tree.write("work/plain.com", "#!/bin/sh\necho never\n", fs::perms(0644));
    expect_refused("plain", 126, "Access denied - plain.com");
    m_tree.write("work/readme.txt", "text\n", fs::perms(0755));
    expect_refused("readme.txt", 127, "Bad command or file name - readme.txt");
}

TEST_F(Lookup, BundledProgramsInAnyLetterCase)
{
    // The bundled file has no extension and a lower-case name, and is still found for TOOL and
    // C:Tool.
    m_tree.program("bin/tool", "bundled tool");
    expect_ran("tool", "bundled tool");
    expect_ran("TOOL", "bundled tool");
    expect_ran("C:Tool", "bundled tool");
}

// Three programs share one name, and removing the one that ran uncovers the next in order.
TEST_F(Lookup, CurrentDirectoryBeforeBundledBeforePath)
{
    m_tree.program("work/tool.com", "work tool");
    m_tree.program("bin/tool", "bundled tool");
    m_tree.program("path/tool", "path tool");
    expect_ran("tool", "work tool");
    fs::remove(m_tree.path() / "work/tool.com");
    expect_ran("tool", "bundled tool");
    fs::remove(m_tree.path() / "bin/tool");
    expect_ran("tool", "path tool");
}

TEST_F(Lookup, PathProgramsByTheirExactName)
{
    m_tree.program("path/pathtool", "path tool");
    expect_ran("pathtool", "path tool");
    expect_ran("pathtool x y", "path tool\n[x]\n[y]");
    // Unlike in the current directory and among the bundled programs, letter case counts in PATH.
    // The message repeats the word as typed.
    expect_refused("PATHTOOL", 127, "Bad command or file name - PATHTOOL");
    Finished system_program = run("ls -d /");
    EXPECT_EQ(system_program.status, 0);
    // The output must begin with what ls printed, so nothing from the interpreter may come before
    // it.
    EXPECT_EQ(system_program.screen.substr(0, 2), "/\n") << system_program.screen;
}

TEST_F(Lookup, AWordWithASlashIsAPath)
{
    // prog has no extension; with a slash in the word the file is taken by its path as it stands.
    m_tree.program("work/sub/prog", "sub prog");
    expect_ran("sub/prog", "sub prog");
    expect_ran("./sub/prog", "sub prog");
    expect_ran((m_tree.path() / "work/sub/prog").string(), "sub prog");
    expect_refused("sub/none", 127, "Bad command or file name - sub/none");
    // A folder counts as not found, 127, and not as access denied.
    expect_refused("sub", 127, "Bad command or file name - sub");
}

TEST_F(Lookup, CommandIsTheInterpreterItself)
{
    m_tree.program("work/show.com", "show");
    expect_ran("C:COMMAND /c show x", "show\n[x]");
    expect_ran("command.com -c show", "show");
    expect_ran("c:command.exe -c show", "show");

    // Without a line to run, COMMAND starts an interactive session, whose prompt is the working
    // folder followed by ">". The test waits for it before typing.
    PtySession session(interpreter_options(work(), {"-c", "C:COMMAND"}, interpreter()));
    ASSERT_TRUE(session.wait_for_text(work() + ">")) << session.screen_text();
    session.send("show y\r");
    // The brackets come from the program's output; the echo of the typed "show y" has none and
    // cannot satisfy the wait.
    ASSERT_TRUE(session.wait_for_text("[y]")) << session.screen_text();
    session.send("exit\r");
    EXPECT_EQ(session.wait_exit(), 0);
}

TEST_F(Lookup, UnknownNameAndExecErrors)
{
    expect_refused("nothing", 127, "Bad command or file name - nothing");
    expect_refused("C:NOTHING", 127, "Bad command or file name - C:NOTHING");
    // The skip leaves the test at once, so the two checks above still count under valgrind.
    if (under_valgrind())
        GTEST_SKIP() << "valgrind reports a failed exec in its own words";
    // The file has the extension and the run bit, so the lookup finds it and the exec itself
    // fails. The text is not handed to a shell as a script.
    m_tree.write("work/junk.com", "this is no program\n", fs::perms(0755));
    expect_refused("junk", 126, "Cannot execute - junk: Exec format error");
    // The script is there but the program its first line names is not, so the system reports no
    // such file. The status stays 126, since the lookup had succeeded.
    m_tree.write("work/gone.com", "#!/nonexistent/interpreter\n", fs::perms(0755));
    expect_refused("gone", 126, "Cannot execute - gone: No such file or directory");
}

} // namespace
} // namespace daxi::test
