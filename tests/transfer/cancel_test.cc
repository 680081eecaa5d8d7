// ZMODEM transfers stopped with Ctrl+C at many points, in both directions of
// the loopback: each stop must leave a file that is the beginning of the one
// sent, byte for byte, and a resume must make it whole. ZMODEM's streamed
// data carries no offset, so a piece of the stream written twice, or lost,
// becomes file content that no check of the protocol notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Under valgrind the test's own work is slow; what it checks there is
// memory, which fewer stops show as well.
size_t file_size() { return under_valgrind() ? 4 * 1024 * 1024 : 32 * 1024 * 1024; }
int stops_per_worker() { return under_valgrind() ? 3 : 8; }

struct Way {
    const char* name;
    bool upload;
};

// Size of the file the receiving lrzsz writes into, 0 while it is not there.
// A download is written somewhere in dsz's private folder inside dl/; a
// partial kept from before is the same file, linked in.
std::uintmax_t receiving_size(const fs::path& work, bool upload)
{
    std::error_code error;
    if (upload) {
        auto size = fs::file_size(work / "remote/inbox/big.bin", error);
        return error ? 0 : size;
    }
    std::uintmax_t largest = 0;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator at(work / "dl", options, error), end; !error && at != end; at.increment(error)) {
        if (at->path().filename() != "big.bin")
            continue;
        std::error_code unreadable;
        auto size = fs::file_size(at->path(), unreadable);
        if (!unreadable)
            largest = std::max(largest, size);
    }
    return largest;
}

// One worker: stops the transfer again and again, each time a little further
// on, then lets it finish. Returns what went wrong, empty when nothing did.
std::string stop_and_resume(const fs::path& original_path, const std::string& original, const Way& way,
                            unsigned seed)
{
    TempDir work;
    make_folder(work / "dl");
    make_folder(work / "up");
    make_folder(work / "remote/outbox");
    fs::create_hard_link(original_path, way.upload ? work / "up/big.bin" : work / "remote/outbox/big.bin");
    std::vector<std::string> words = way.upload ? std::vector<std::string>{"port", "loop", "sz", "-rr", work / "up/big.bin"}
                                                : std::vector<std::string>{"port", "loop", "rz", "-rrm", work / "dl/"};
    std::string received = way.upload ? work / "remote/inbox/big.bin" : work / "dl/big.bin";
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> step(file_size() / 64, file_size() / 11);

    for (int stop = 0; stop < stops_per_worker(); ++stop) {
        std::string where = "stop " + std::to_string(stop + 1) + ": ";
        size_t kept = fs::exists(received) ? fs::file_size(received) : 0;
        size_t target = kept + step(random);
        auto session = start_dsz({words, {}, work.path()});
        bool reached = session->wait_until([&] { return receiving_size(work.path(), way.upload) >= target; }, 20s);
        session->send(ctrl('c'));
        auto status = session->wait_exit(10s);
        if (!status)
            return where + "dsz still running after Ctrl+C";
        if (!reached && *status != 0)
            return where + "the file never reached " + std::to_string(target) + " bytes: " + session->screen_text();
        std::string got = read_file(received);
        if (got.size() > original.size() || original.compare(0, got.size(), got) != 0) {
            size_t first = 0;
            while (first < got.size() && first < original.size() && got[first] == original[first])
                ++first;
            return where + "the kept " + std::to_string(got.size()) + " bytes differ from the file sent at byte "
                   + std::to_string(first);
        }
        if (*status == 0)
            break;  // it finished before the key came
    }

    if (read_file(received) == original)
        return {};  // whole already: nothing is left to resume
    auto result = run_dsz({words, {}, work.path()});
    if (result.status != 0)
        return "the resume failed: " + result.screen;
    if (read_file(received) != original)
        return "the resumed file differs from the file sent";
    return {};
}

TEST(StoppedTransfer, KeepsTheBeginningAndResumesToTheWholeFile)
{
    TempDir source;
    std::string original = write_random_file(source / "big.bin", file_size(), 61);
    const Way ways[] = {{"download", false}, {"download", false}, {"upload", true}, {"upload", true}};
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));

    std::vector<std::string> faults(std::size(ways));
    std::vector<std::thread> workers;
    for (size_t i = 0; i < std::size(ways); ++i)
        workers.emplace_back([&, i] { faults[i] = stop_and_resume(source.path() / "big.bin", original, ways[i], seed + unsigned(i)); });
    for (auto& worker : workers)
        worker.join();
    for (size_t i = 0; i < std::size(ways); ++i)
        EXPECT_EQ(faults[i], "") << ways[i].name;
}

} // namespace
} // namespace daxi::test
