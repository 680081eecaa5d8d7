// What a download leaves in its folder can be trusted: a part received is
// kept however the sender ends, names that are taken or too long still
// arrive, a full disk says so, and received files are data, never programs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SenderEnd {
    const char* name;
    std::vector<std::string> options;  // of rz
    bool cancel_bytes;                 // else the sender is told to stop
};

void PrintTo(const SenderEnd& c, std::ostream* out) { *out << c.name; }

const SenderEnd sender_ends[] = {
    {"cancel_bytes", {}, true},
    {"cancel_bytes_resuming", {"-r"}, true},
    {"cancel_bytes_recovering", {"-rrm"}, true},
    {"sender_stopped", {}, false},
    {"sender_stopped_resuming", {"-r"}, false},
};

class SenderEnds : public testing::TestWithParam<SenderEnd> {};

// The part received stays, and is a true prefix of the file.
TEST_P(SenderEnds, KeepThePartReceived)
{
    const SenderEnd& c = GetParam();
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string bytes = write_random_file(work / "far/big.bin", 400'000, 61);
    PtyPeer peer;
    peer.hold_after(150'000);
    peer.start({"sz", "big.bin"}, work / "far");
    std::vector<std::string> words{"port", peer.device(), "rz"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(work / "dl");
    auto session = start_dsz({words, {{"DAXI_LOCK_DIR", work.path()}}, work.path()});
    ASSERT_TRUE(session->wait_until([&] { return peer.forwarded() >= 150'000; }, 10s)) << session->screen_text();
    if (c.cancel_bytes) {
        const std::string cancel(8, '\x18');
        ASSERT_EQ(::write(peer.master_fd(), cancel.data(), cancel.size()), ssize_t(cancel.size()));
    } else {
        ::kill(peer.pid(), SIGTERM);
        peer.release();
    }
    ASSERT_EQ(session->wait_exit(20s), 1) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    std::string screen = session->screen_text();
    EXPECT_EQ(screen.find("removed"), std::string::npos) << screen;
    EXPECT_NE(screen.find("partial file kept: " + work / "dl/big.bin"), std::string::npos) << screen;
    ASSERT_TRUE(fs::exists(work / "dl/big.bin")) << screen;
    std::string kept = read_file(work / "dl/big.bin");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), bytes.size());
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
}

INSTANTIATE_TEST_SUITE_P(Zmodem, SenderEnds, testing::ValuesIn(sender_ends),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace daxi::test
