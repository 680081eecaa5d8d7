// The settings save under every failure of the calls it makes: the error
// in words, the earlier daxi.dat byte for byte (or still no daxi.dat), no
// temporary file left beside it; and short or interrupted writes, which
// must still give the whole file.
#include "fault_session.hh"

#include <gtest/gtest.h>

namespace daxi::test {
namespace {

// daxi.dat before the run: the example settings.
const std::string earlier(example_settings);
const std::string newer = "/srv/dl/\r\n\r/srv/ul/\r\n\r9600\r\n\rloop\r\n\rgsz";

struct Saved {
    std::optional<int> status;
    std::string screen;
};

Saved save(const TempDir& dir, const std::string& rules)
{
    PtySession session(fault_options({DAXI_SETTINGS_SAVER, "/srv/dl/", "/srv/ul/", "9600", "loop", "gsz"},
                                     dir.path(), "settings_saver", rules));
    Saved saved;
    saved.status = session.wait_exit();
    saved.screen = session.screen_text();
    return saved;
}

TEST(SettingsSaveFaults, AFailedSaveKeepsWhatWasThere)
{
    struct Case {
        const char* rules;
        const char* message;
    };
    const Case cases[] = {
        {"open@daxi.dat:1:ENOSPC", "cannot create the new daxi.dat: No space left on device"},
        {"open@daxi.dat:1:EMFILE", "cannot create the new daxi.dat: Too many open files"},
        {"open@daxi.dat:1:EROFS", "cannot create the new daxi.dat: Read-only file system"},
        {"write@daxi.dat:1:ENOSPC", "cannot write daxi.dat: No space left on device"},
        {"write@daxi.dat:1:EDQUOT", "cannot write daxi.dat: Disk quota exceeded"},
        {"write@daxi.dat:1:short,write@daxi.dat:2:EIO", "cannot write daxi.dat: Input/output error"},
        {"fsync@daxi.dat:1:EIO", "cannot write daxi.dat to disk: Input/output error"},
        {"close@daxi.dat:1:EIO", "cannot write daxi.dat: Input/output error"},
        {"close@daxi.dat:1:EDQUOT", "cannot write daxi.dat: Disk quota exceeded"},
        {"rename@daxi.dat:1:EIO", "cannot replace daxi.dat: Input/output error"},
        {"rename@daxi.dat:1:ENOSPC", "cannot replace daxi.dat: No space left on device"},
    };
    for (bool existed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.rules) + (existed ? ", earlier file" : ", no earlier file"));
            TempDir dir;
            if (existed)
                write_file(dir / "daxi.dat", earlier);
            auto saved = save(dir, c.rules);
            EXPECT_EQ(saved.status, 1) << saved.screen;
            EXPECT_NE(saved.screen.find(c.message), std::string::npos) << saved.screen;
            EXPECT_FALSE(injected(fault_log(dir.path())).empty());
            if (existed) {
                EXPECT_EQ(read_file(dir / "daxi.dat"), earlier);
                EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"daxi.dat", "fault.log"}));
            } else {
                EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"fault.log"});
            }
        }
    }
}

TEST(SettingsSaveFaults, ShortInterruptedOrUnsyncableStillSavesWhole)
{
    const char* cases[] = {
        "write@daxi.dat:1+:short",
        "write@daxi.dat:1:EINTR",
        "write@daxi.dat:1:short,write@daxi.dat:2:EINTR",
        // The directory's sync only adds durability once the rename is done.
        "fsync:2:EIO",
    };
    for (const char* rules : cases) {
        SCOPED_TRACE(rules);
        TempDir dir;
        write_file(dir / "daxi.dat", earlier);
        auto saved = save(dir, rules);
        EXPECT_EQ(saved.status, 0) << saved.screen;
        EXPECT_NE(saved.screen.find("saved"), std::string::npos) << saved.screen;
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), newer);
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"daxi.dat", "fault.log"}));
    }
}

// A file that opens but cannot be read is one that cannot be read at all:
// the caller hears so, and no value changes, as when it cannot be opened.
TEST(SettingsReadFaults, AnUnreadableFileChangesNothingAndSaysSo)
{
    struct Case {
        const char* rules;
        const char* shown;
    };
    const Case cases[] = {
        {"open@daxi.dat:1:EACCES", "opened=0 taken=0 old|old|old|old|old"},
        {"read@daxi.dat:1:EIO", "opened=0 taken=0 old|old|old|old|old"},
        {"read@daxi.dat:1:short,read@daxi.dat:2:EIO", "opened=0 taken=0 old|old|old|old|old"},
        {"read@daxi.dat:1:EINTR", "opened=1 taken=5 C:\\DL\\|C:\\UL\\|300|1|dsz"},
        {"read@daxi.dat:1+:short", "opened=1 taken=5 C:\\DL\\|C:\\UL\\|300|1|dsz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        TempDir dir;
        write_file(dir / "daxi.dat", earlier);
        PtySession session(fault_options({DAXI_SETTINGS_READER}, dir.path(), "settings_reader", c.rules));
        EXPECT_EQ(session.wait_exit(), 0);
        EXPECT_EQ(session.row_text(1), c.shown);
        EXPECT_FALSE(injected(fault_log(dir.path())).empty());
        EXPECT_EQ(read_file(dir / "daxi.dat"), earlier);
    }
}

} // namespace
} // namespace daxi::test
