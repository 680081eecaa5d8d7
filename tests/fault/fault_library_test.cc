// The fault library itself: its rules, and that it fails exactly the call
// a rule names (count, path, descriptor, program) and passes every other
// on, so that the program tests built on it cannot pass by injecting
// nothing or by hitting the wrong call.
#include "fault_rules.hh"
#include "fault_session.hh"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace daxi::test {
namespace {

using fault::Call;
using fault::Plan;

// Each text is parsed alone into a fresh plan and compared field by field, so a new part of the
// grammar needs a row here as well as a column if it sets a new field.
TEST(FaultRules, ReadsEveryPartOfARule)
{
    struct Case {
        const char* text;
        Call call;
        // Empty when the rule has no @TEXT, just as fd is -1 when it has no #FD; a descriptor of 0
        // is a real target, standard input.
        const char* path;
        int fd;
        unsigned long count;
        bool onward;
        bool short_io;
        int error;
    };
    // Two rows pin the less obvious readings. A bare number is taken as the errno itself, so
    // exec@/bin/x:1:13 gives error 13. The text may hold colons of its own: open@C:\DL\a:4:ENOENT
    // must give the text C:\DL\a and the count 4, not end the text at the first colon.
    const Case cases[] = {
        {"write:3:ENOSPC", Call::write, "", -1, 3, false, false, ENOSPC},
        {"rename@daxi.dat:1:EIO", Call::rename, "daxi.dat", -1, 1, false, false, EIO},
        {"read#0:2+:EIO", Call::read, "", 0, 2, true, false, EIO},
        {"write#1:1:short", Call::write, "", 1, 1, false, true, 0},
        {"fork:1:EAGAIN", Call::fork, "", -1, 1, false, false, EAGAIN},
        {"exec@/bin/x:1:13", Call::exec, "/bin/x", -1, 1, false, false, 13},
        {"open@C:\\DL\\a:4:ENOENT", Call::open, "C:\\DL\\a", -1, 4, false, false, ENOENT},
        {"tcsetattr#0:1+:EINTR", Call::tcsetattr, "", 0, 1, true, false, EINTR},
        {"fsync@.dat:1:EROFS", Call::fsync, ".dat", -1, 1, false, false, EROFS},
        {"close:10:EDQUOT", Call::close, "", -1, 10, false, false, EDQUOT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Plan plan;
        ASSERT_TRUE(fault::parse_plan(c.text, plan)) << plan.problem;
        // Asserted rather than expected, since the checks below read the first rule.
        ASSERT_EQ(plan.size, 1u);
        const auto& rule = plan.rules[0];
        EXPECT_EQ(rule.call, c.call);
        EXPECT_STREQ(rule.text, c.path);
        EXPECT_EQ(rule.fd, c.fd);
        EXPECT_EQ(rule.count, c.count);
        EXPECT_EQ(rule.onward, c.onward);
        EXPECT_EQ(rule.short_io, c.short_io);
        EXPECT_EQ(rule.error, c.error);
    }
}

TEST(FaultRules, RefusesWhatIsNotARule)
{
    // Among these are a count or error of zero, a target of the wrong kind (a path for fork, a
    // descriptor for rename or open), "short" on a call that moves no bytes, and a comma with no
    // rule beside it. The limit on rules matters to the library too: it marks each descriptor with
    // one bit per rule in eight bits, so a ninth rule would have no bit.
    const char* cases[] = {
        "write", "write:3", "write:0:EIO", "write:x:EIO", "write:3:EWHAT", "unlink:1:EIO",
        "fork@x:1:EAGAIN", "rename#3:1:EIO", "open#3:1:EIO", "read#x:1:EIO", "write@:1:EIO",
        "fsync:1:short", "write:1:EIO,", ",write:1:EIO", "write:1:0", "write:1+:",
        "a:1:EIO,b:1:EIO",
        // More rules than a plan holds, as one text.
        ("write:1:EIO,write:2:EIO,write:3:EIO,write:4:EIO,write:5:EIO,"
         "write:6:EIO,write:7:EIO,write:8:EIO,write:9:EIO"),
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Plan plan;
        EXPECT_FALSE(fault::parse_plan(text, plan));
        EXPECT_NE(plan.problem[0], '\0');
        // Holds even where the first rule is good, as in "write:1:EIO,": a refused text leaves no
        // half-read plan behind to inject from.
        EXPECT_EQ(plan.size, 0u);
    }
}

TEST(FaultRules, SeveralRulesAndCounts)
{
    Plan plan;
    ASSERT_TRUE(fault::parse_plan("write@daxi:2:EIO,fork:1+:EAGAIN", plan)) << plan.problem;
    ASSERT_EQ(plan.size, 2u);
    EXPECT_TRUE(fault::matches_path(plan.rules[1], Call::fork, ""));
    EXPECT_FALSE(fault::matches_path(plan.rules[1], Call::exec, ""));
    // The last argument says whether the descriptor came from an open of a path holding the rule's
    // text. Descriptor 7 is arbitrary, as the rule names none, so only that mark decides.
    EXPECT_TRUE(fault::matches_descriptor(plan.rules[0], Call::write, 7, true));
    EXPECT_FALSE(fault::matches_descriptor(plan.rules[0], Call::write, 7, false));
    // Without "+" a count of 2 fires on the second call alone; with it, 1+ fires on the first and
    // on call 500 alike.
    EXPECT_FALSE(fault::fails_at(plan.rules[0], 1));
    EXPECT_TRUE(fault::fails_at(plan.rules[0], 2));
    EXPECT_FALSE(fault::fails_at(plan.rules[0], 3));
    EXPECT_TRUE(fault::fails_at(plan.rules[1], 1));
    EXPECT_TRUE(fault::fails_at(plan.rules[1], 500));
}

struct ProbeOutcome {
    std::string output;     // the probe's report, lines joined by "\n"
    std::vector<std::string> log;
    std::optional<int> status;
};

// Runs the probe on a terminal of its own with ops as its arguments. The program name is passed
// apart from the probe's path, so a caller can name another program and leave the library asleep.
ProbeOutcome run_probe(const std::string& program, const std::string& rules,
                       const std::vector<std::string>& ops, const TempDir& dir)
{
    std::vector<std::string> argv = {DAXI_FAULT_PROBE};
    argv.insert(argv.end(), ops.begin(), ops.end());
    PtySession session(fault_options(argv, dir.path(), program, rules));
    ProbeOutcome outcome;
    // Waited for first, so that the output and the log are read once the probe has finished with
    // both.
    outcome.status = session.wait_exit();
    // The terminal turns each "\n" into "\r\n" on output; dropping the "\r" lets cases compare
    // with plain lines.
    for (char c : session.raw_output())
        if (c != '\r')
            outcome.output += c;
    outcome.log = injected(fault_log(dir.path()));
    return outcome;
}

TEST(FaultLibrary, FailsTheNamedCallAndNoOther)
{
    struct Case {
        const char* what;
        const char* rules;
        // A flat list of operations, each followed by its own arguments, run in order within one
        // process and so under one set of counts.
        std::vector<std::string> ops;
        const char* output;
        // Compared whole, so an injection too many fails the case just as a missing one does.
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the third write", "write:3:ENOSPC",
         {"create", "f", "write", "a", "write", "bb", "write", "ccc", "write", "dddd"},
         "create 0\nwrite 1\nwrite 2\nwrite ENOSPC\nwrite 4\n", {"fault_probe write 3 ENOSPC"}},
        {"the second write and on", "write:2+:EIO",
         {"create", "f", "write", "a", "write", "b", "write", "c"},
         "create 0\nwrite 1\nwrite EIO\nwrite EIO\n",
         {"fault_probe write 2 EIO", "fault_probe write 3 EIO"}},
        {"a write to the file named, not another", "write@daxi.dat:1:ENOSPC",
         {"create", "other", "write", "a", "create", ".daxi.dat.1", "write", "bb", "write", "c"},
         "create 0\nwrite 1\ncreate 0\nwrite ENOSPC\nwrite 1\n", {"fault_probe write 1 ENOSPC"}},
        {"a short write", "write:1:short",
         {"create", "f", "write", "abcdef", "write", "abcdef"},
         "create 0\nwrite 3\nwrite 6\n", {"fault_probe write 1 short"}},
        {"an open by path", "open@missing:1:EACCES",
         {"create", "here", "open", "here", "openat", "missing", "openat", "missing"},
         "create 0\nopen 0\nopenat EACCES\nopenat ENOENT\n", {"fault_probe open 1 EACCES"}},
        {"the large-file opens in the open group", "open@missing:1+:EACCES",
         {"create", "here", "open64", "here", "openat64", "missing", "open64", "missing", "open", "here"},
         "create 0\nopen64 0\nopenat64 EACCES\nopen64 EACCES\nopen 0\n",
         {"fault_probe open 1 EACCES", "fault_probe open 2 EACCES"}},
        {"a read of a named file", "read@data:1:EIO",
         {"create", "data", "write", "xyz", "open", "data", "read", "read"},
         "create 0\nwrite 3\nopen 0\nread EIO\nread 3\n", {"fault_probe read 1 EIO"}},
        {"a read on a descriptor", "read#0:1:EIO", {"use", "0", "read"}, "read EIO\n",
         {"fault_probe read 1 EIO"}},
        {"fsync and fdatasync as one group", "fsync:2:EIO",
         {"create", "f", "fsync", "fdatasync", "fsync"}, "create 0\nfsync 0\nfdatasync EIO\nfsync 0\n",
         {"fault_probe fsync 2 EIO"}},
        {"a rename by either name", "rename@daxi.dat:1:EIO",
         {"create", "a", "create", "b", "rename", "a", "c", "rename", "b", "daxi.dat"},
         "create 0\ncreate 0\nrename 0\nrename EIO\n", {"fault_probe rename 1 EIO"}},
        {"renameat", "rename:1:EXDEV", {"create", "a", "renameat", "a", "b"},
         "create 0\nrenameat EXDEV\n", {"fault_probe rename 1 EXDEV"}},
        {"a close, which still releases the descriptor", "close:1:EIO",
         {"create", "f", "close", "close"}, "create 0\nclose EIO\nclose EBADF\n",
         {"fault_probe close 1 EIO"}},
        {"fork, vfork and posix_spawn as one group", "fork:2+:EAGAIN",
         {"fork", "vfork", "spawn"}, "fork 0\nvfork EAGAIN\nspawn EAGAIN\n",
         {"fault_probe fork 2 EAGAIN", "fault_probe fork 3 EAGAIN"}},
        {"an exec", "exec:1:ENOEXEC", {"exec", "/bin/echo"}, "exec ENOEXEC\n",
         {"fault_probe exec 1 ENOEXEC"}},
        {"tcsetattr", "tcsetattr#0:1:EIO", {"tcsetattr", "tcsetattr"}, "tcsetattr EIO\ntcsetattr 0\n",
         {"fault_probe tcsetattr 1 EIO"}},
        {"two rules at once", "rename:1:EIO,fork:1:ENOMEM",
         {"create", "a", "rename", "a", "b", "fork", "rename", "a", "b"},
         "create 0\nrename EIO\nfork ENOMEM\nrename 0\n",
         {"fault_probe rename 1 EIO", "fault_probe fork 1 ENOMEM"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so neither files nor log lines carry over; counts start again with
        // the new process.
        TempDir dir;
        auto outcome = run_probe("fault_probe", c.rules, c.ops, dir);
        // The status is an optional, and an empty one is not equal to 0, so a probe without a
        // status fails here too.
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.log, c.log);
    }
}

TEST(FaultLibrary, AsleepInOtherPrograms)
{
    TempDir dir;
    // The process is still fault_probe, so the name does not match and the library never reads the
    // rules, though both would fire on the first call.
    auto outcome = run_probe("daxi", "write:1+:EIO,fork:1+:EAGAIN",
                             {"create", "f", "write", "ab", "fork"}, dir);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "create 0\nwrite 2\nfork 0\n");
    EXPECT_TRUE(outcome.log.empty());
}

TEST(FaultLibrary, AnExecStartsAfreshAndTheChildIsNotTheNamedProgram)
{
    // The probe's exec of echo succeeds; echo, not named, writes freely.
    TempDir dir;
    auto outcome = run_probe("fault_probe", "write:1+:EIO", {"exec", "/bin/echo"}, dir);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "exec ran\n");
    // Also shows that the probe makes no counted write before its exec, since the rule is awake
    // there from the first write on.
    EXPECT_TRUE(outcome.log.empty());
}

TEST(FaultLibrary, AMistypedPlanStopsTheProgramLoudly)
{
    TempDir dir;
    auto outcome = run_probe("fault_probe", "write:third:EIO", {"create", "f"}, dir);
    // The library parses the plan as it loads and leaves with _exit(125), before the probe's main
    // can run; that is why "f" must not exist below.
    EXPECT_EQ(outcome.status, 125);
    // The message goes to standard error, which is the same terminal, so it turns up in the
    // output.
    EXPECT_NE(outcome.output.find("DAXI_FAULT: bad count"), std::string::npos) << outcome.output;
    EXPECT_FALSE(file_exists(dir / "f"));
}

} // namespace
} // namespace daxi::test
