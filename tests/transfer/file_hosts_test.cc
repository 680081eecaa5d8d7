// The hosts the engine writes and reads files through: the receiver's
// rules for names, collisions, resumes and MAXBYTES on a real folder, and
// the sender's reading of files that lie about their size.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "crc.hh"
#include "receive_host.hh"
#include "send_host.hh"
#include "temp_dir.hh"
#include "test_files.hh"

namespace daxi::transfer {
namespace {

namespace fs = std::filesystem;
using protocol::Acceptance;
using protocol::FileInfo;
using test::read_file;
using test::TempDir;
using test::write_file;

protocol::Bytes bytes_of(const std::string& text)
{
    return protocol::Bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

FileInfo offered(const std::string& name, std::optional<std::uint64_t> length)
{
    FileInfo info;
    info.name = name;
    info.length = length;
    info.modified = 1'000'000'000;
    return info;
}

std::unique_ptr<FolderReceiver> receiver_in(const std::string& folder, ReceiveRules rules = ReceiveRules())
{
    std::string problem;
    auto host = FolderReceiver::open(folder, rules, problem);
    EXPECT_TRUE(host) << problem;
    return host;
}

// Receives one whole file: what the host answered, and the file's record.
Acceptance receive(FolderReceiver& host, const std::string& name, const std::string& data)
{
    Acceptance answer = host.offer(offered(name, data.size()));
    if (answer.kind == Acceptance::Kind::take) {
        EXPECT_TRUE(host.keep(answer.offset, bytes_of(data.substr(answer.offset))));
        host.file_ended({protocol::FileResult::Kind::complete, data.size(), 0, ""});
    }
    return answer;
}

ReceiveRules rules(Protocol protocol = Protocol::zmodem, bool resume = false, bool verify = false,
                   std::optional<std::uint64_t> max_bytes = std::nullopt)
{
    ReceiveRules made;
    made.protocol = protocol;
    made.resume = resume;
    made.verify = verify;
    made.max_bytes = max_bytes;
    return made;
}

struct NameCase {
    const char* name;
    ReceiveRules rules;
    std::map<std::string, std::string> here;  // "-> T" a link to T, "/" a folder
    std::string sent_name;
    std::string sent;
    Acceptance::Kind answer;
    std::map<std::string, std::string> after;
    std::string note;                         // part of the record's name note or why
};

const std::string long_name(300, 'n');

const NameCase name_cases[] = {
    {"new", rules(), {}, "a.txt", "data", Acceptance::Kind::take, {{"a.txt", "data"}}, ""},
    {"zmodem_existing_skipped", rules(), {{"a.txt", "mine"}}, "a.txt", "theirs", Acceptance::Kind::skip,
     {{"a.txt", "mine"}}, "already exists in"},
    {"ymodem_existing_fresh", rules(Protocol::ymodem), {{"a.txt", "mine"}}, "a.txt", "theirs", Acceptance::Kind::take,
     {{"a.txt", "mine"}, {"a-2.txt", "theirs"}}, "so it was kept as a-2.txt"},
    {"link_never_followed", rules(), {{"a.txt", "-> elsewhere"}}, "a.txt", "theirs", Acceptance::Kind::take,
     {{"a.txt", "-> elsewhere"}, {"a-2.txt", "theirs"}}, "the name a.txt was taken"},
    {"resume_by_length", rules(Protocol::zmodem, true), {{"a.txt", "the"}}, "a.txt", "theirs", Acceptance::Kind::take,
     {{"a.txt", "theirs"}}, ""},
    {"never_into_a_longer_file", rules(Protocol::zmodem, true), {{"a.txt", "mine is longer"}}, "a.txt", "theirs",
     Acceptance::Kind::take, {{"a.txt", "mine is longer"}, {"a-2.txt", "theirs"}}, "is longer than the one sent"},
    {"subfolder", rules(), {}, "sub/f.bin", "inner", Acceptance::Kind::take, {{"sub", "/"}, {"sub/f.bin", "inner"}}, ""},
    {"subfolder_name_taken_by_a_file", rules(), {{"sub", "file"}}, "sub/f.bin", "inner", Acceptance::Kind::take,
     {{"sub", "file"}, {"sub-2", "/"}, {"sub-2/f.bin", "inner"}}, ""},
    {"parent_refused", rules(), {}, "../evil", "x", Acceptance::Kind::stop, {}, "leads out"},
    {"absolute_refused", rules(), {}, "/etc/passwd", "x", Acceptance::Kind::stop, {}, "absolute"},
    {"controls_become_underscores", rules(), {}, "a\nb\x1b", "x", Acceptance::Kind::take, {{"a_b_", "x"}},
     "holds control characters, so it was kept as a_b_"},
    {"empty_said_so", rules(), {}, "", "x", Acceptance::Kind::skip, {}, "names no file"},
    {"too_long_said_so", rules(), {}, long_name, "x", Acceptance::Kind::skip, {}, "longer than the file system"},
    {"dot_name_kept", rules(), {}, ".hidden", "x", Acceptance::Kind::take, {{".hidden", "x"}}, ""},
    {"maxbytes_zmodem_skips", rules(Protocol::zmodem, false, false, 3), {}, "a.txt", "four", Acceptance::Kind::skip, {},
     "MAXBYTES"},
    {"maxbytes_ymodem_stops", rules(Protocol::ymodem, false, false, 3), {}, "a.txt", "four", Acceptance::Kind::stop, {},
     "MAXBYTES"},
};

std::map<std::string, std::string> folder_as_map(const std::string& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(entry.path(), folder).string();
        found[name] = entry.is_symlink()      ? "-> " + fs::read_symlink(entry.path()).string()
                      : entry.is_directory() ? "/"
                                             : read_file(entry.path());
    }
    return found;
}

TEST(FolderReceiver, NamesAndCollisions)
{
    for (const auto& c : name_cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        std::string dl = work / "dl";
        fs::create_directory(dl);
        for (const auto& [name, bytes] : c.here) {
            if (bytes.starts_with("-> "))
                fs::create_symlink(bytes.substr(3), dl + "/" + name);
            else
                write_file(dl + "/" + name, bytes);
        }
        auto host = receiver_in(dl, c.rules);
        Acceptance answer = receive(*host, c.sent_name, c.sent);
        host->finish();
        EXPECT_EQ(answer.kind, c.answer) << answer.reason;
        EXPECT_EQ(folder_as_map(dl), c.after);
        ASSERT_EQ(host->files().size(), 1u);
        const FileRecord& record = host->files().front();
        std::string said = record.name_note + "|" + record.why;
        EXPECT_NE(said.find(c.note), std::string::npos) << said;
        if (answer.kind == Acceptance::Kind::stop && c.note != "MAXBYTES") {
            EXPECT_TRUE(host->refusal());
        }
    }
}

TEST(FolderReceiver, VerifiedResumeChecksThePartHere)
{
    const std::string sent = "the whole file";
    for (bool matches : {true, false}) {
        SCOPED_TRACE(matches);
        TempDir work;
        write_file(work / "a.txt", matches ? "the who" : "XXXXXXX");
        auto host = receiver_in(work.str(), rules(Protocol::zmodem, true, true));
        Acceptance answer = host->offer(offered("a.txt", sent.size()));
        ASSERT_EQ(answer.kind, Acceptance::Kind::take);
        EXPECT_EQ(answer.offset, 7u);
        ASSERT_TRUE(answer.verify_crc);
        std::string part = read_file(work / "a.txt");
        EXPECT_EQ(*answer.verify_crc, protocol::crc32(bytes_of(part)));
        if (!matches) {
            answer = host->resume_refused(offered("a.txt", sent.size()));
            ASSERT_EQ(answer.kind, Acceptance::Kind::take);
            EXPECT_EQ(answer.offset, 0u);
        }
        ASSERT_TRUE(host->keep(answer.offset, bytes_of(sent.substr(answer.offset))));
        host->file_ended({protocol::FileResult::Kind::complete, sent.size(), 0, ""});
        if (matches) {
            EXPECT_EQ(read_file(work / "a.txt"), sent);
        } else {
            EXPECT_EQ(read_file(work / "a.txt"), "XXXXXXX");  // untouched
            EXPECT_EQ(read_file(work / "a-2.txt"), sent);
            EXPECT_NE(host->files().back().name_note.find("differs from the one sent"), std::string::npos);
        }
    }
}

TEST(FolderReceiver, FilesAreDataWithTheSendersTime)
{
    mode_t old_mask = ::umask(027);
    TempDir work;
    auto host = receiver_in(work.str());
    FileInfo info = offered("run.sh", 2);
    info.mode = 06777;
    ASSERT_EQ(host->offer(info).kind, Acceptance::Kind::take);
    ASSERT_TRUE(host->keep(0, bytes_of("hi")));
    host->file_ended({protocol::FileResult::Kind::complete, 2, 0, ""});
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat((work / "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(st.st_mtime, 1'000'000'000);
}

TEST(FolderReceiver, WorkFolderNamesAreDefused)
{
    TempDir work;
    write_file(work / "daxi.dat", "settings");
    auto host = receiver_in(work.str(), rules(Protocol::zmodem, true));
    EXPECT_EQ(receive(*host, "daxi.dat", "theirs").kind, Acceptance::Kind::take);
    EXPECT_EQ(receive(*host, "RUN.EXE", "program").kind, Acceptance::Kind::take);
    EXPECT_EQ(read_file(work / "daxi.dat"), "settings");
    EXPECT_EQ(read_file(work / "daxi.dat-2"), "theirs");
    EXPECT_EQ(read_file(work / "RUN.EXE-2"), "program");
}

TEST(FolderReceiver, AnXmodemFileThatNeverCameLeavesNothing)
{
    TempDir work;
    std::string problem;
    {
        auto host = receiver_in(work.str(), rules(Protocol::xmodem));
        EXPECT_EQ(host->reserve("x.bin", true, problem), "x.bin");
        EXPECT_TRUE(fs::exists(work / "x.bin"));
    }
    EXPECT_FALSE(fs::exists(work / "x.bin"));
    write_file(work / "x.bin", "there");
    auto host = receiver_in(work.str(), rules(Protocol::xmodem));
    EXPECT_EQ(host->reserve("x.bin", false, problem), "");
    EXPECT_NE(problem.find("already exists"), std::string::npos) << problem;
}

TEST(ListSender, ReadsByDescriptorAndSkipsWhatItCannotOpen)
{
    TempDir work;
    write_file(work / "a.bin", "abc");
    const std::vector<std::string> paths{work / "missing", work / "a.bin", "/proc/self/status"};
    ListSender host(paths);
    auto first = host.next_file();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "a.bin");
    EXPECT_EQ(first->length, 3u);
    unsigned char buffer[16];
    EXPECT_EQ(host.fetch(1, buffer), 2);
    host.file_ended({protocol::FileResult::Kind::complete, 3, 0, ""});
    auto proc = host.next_file();
    ASSERT_TRUE(proc);
    EXPECT_FALSE(proc->length);  // it says 0 bytes, and is not empty
    EXPECT_GT(host.fetch(0, buffer), 0);
    host.file_ended({protocol::FileResult::Kind::complete, 600, 0, ""});
    EXPECT_FALSE(host.next_file());
    ASSERT_EQ(host.files().size(), 3u);
    EXPECT_EQ(host.files()[0].end, FileRecord::End::failed);
    EXPECT_EQ(host.files()[2].bytes, 600u);
}

} // namespace
} // namespace daxi::transfer
