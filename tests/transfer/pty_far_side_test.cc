// A far-side lrzsz running straight on a pseudo-terminal, as a user starts
// it at the other end of a pty pair: at its exit it flushes the line, which
// on a pty can throw away its last bytes. A ZMODEM sender's last bytes are
// the "OO" after the session's ZFIN; a download must not wait for them.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int runs = 8;

// One download from sz on the far pty; what went wrong, empty when nothing.
std::string download_from_pty_sender(const std::string& original_path, const std::string& original)
{
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::filesystem::create_hard_link(original_path, work / "far/big.iso");
    std::string ours = work / "A", far = work / "B";
    Child socat({"socat", "pty,raw,echo=0,link=" + ours, "pty,raw,echo=0,link=" + far}, work.path());
    if (!wait_for_file(ours, 10s) || !wait_for_file(far, 10s))
        return "socat made no pty pair";
    int line = ::open(far.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0)
        return "cannot open " + far;
    Child sender({"sz", "-q", "big.iso"}, work / "far", line, line);
    ::close(line);

    auto started = Clock::now();
    auto result = run_dsz({{"port", ours, "speed", "115200", "rz", work / "dl/"}, {{"DAXI_LOCK_DIR", work.path()}},
                           work.path()},
                          60s);
    double took = std::chrono::duration<double>(Clock::now() - started).count();
    if (result.status != 0)
        return "failed: " + result.screen;
    if (read_file(work / "dl/big.iso") != original)
        return "the file differs";
    // The file takes a fraction of a second on a pty; waiting for the lost
    // bytes took lrzsz 30 s.
    if (took > double(scaled(5s).count()) / 1000)
        return "took " + std::to_string(took) + " s: " + result.screen;
    std::smatch said;
    if (!std::regex_search(result.screen, said, std::regex("by ZMODEM in ([0-9.]+) s")))
        return "no time in the summary: " + result.screen;
    if (std::stod(said[1]) > took + 0.05)
        return "the summary says " + said[1].str() + " s; it took " + std::to_string(took) + " s";
    return {};
}

TEST(PtyFarSide, ZmodemDownloadEndsWhenTheSessionHasEnded)
{
    TempDir source;
    std::string original = write_random_file(source / "big.iso", 3'000'000, 91);
    std::vector<std::string> faults(runs);
    std::vector<std::thread> workers;
    for (int i = 0; i < runs; ++i)
        workers.emplace_back([&, i] { faults[size_t(i)] = download_from_pty_sender(source / "big.iso", original); });
    for (auto& worker : workers)
        worker.join();
    for (int i = 0; i < runs; ++i)
        EXPECT_EQ(faults[size_t(i)], "") << "run " << i + 1;
}

} // namespace
} // namespace daxi::test
