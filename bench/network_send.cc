// A 16 MiB ZMODEM send with dsz to rz at the far end of a socat pty pair:
// straight on the pty, and through ser2net serving the pty raw (tcp:) and as
// telnet (telnet:), beside sz alone through ser2net raw. The four take turns
// going first, a few rounds; every
// copy is checked; prints the medians, their ratios to the straight run, and
// the bytes the telnet layer's IAC doubling added.
//
// bench_network_send DSZ [ROUNDS [SER2NET-OPTION...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

#include "descriptor.hh"
#include "ser2net_fixture.hh"
#include "median.hh"
#include "rounds.hh"
#include "sample_files.hh"

namespace {

using daxi::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using daxi::test::Child;

constexpr size_t file_size = 16 * 1024 * 1024;

// sz_raw is the floor of the network runs: lrzsz's sz put on the connection
// by socat, no dsz.
enum class Way { pty, raw, telnet, sz_raw };
constexpr int ways = 4;
constexpr const char* way_names[] = {"dsz straight on the pty", "dsz through ser2net raw (tcp:)",
                                     "dsz through ser2net telnet (telnet:)", "sz through ser2net raw, no dsz"};

// One send: seconds from starting dsz to both ends done; negative on failure.
double send_once(Way way, const std::string& dsz, const std::string& source, const fs::path& work,
                 const std::string& server_options)
{
    daxi::Descriptor quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    fs::remove_all(work / "run");
    fs::create_directories(work / "run/inbox");
    std::unique_ptr<daxi::test::Ser2netPort> served;
    std::unique_ptr<daxi::test::PtyPair> pair;
    std::string port, far;
    if (way == Way::pty) {
        pair = std::make_unique<daxi::test::PtyPair>((work / "run").string());
        port = pair->served_device();
        far = pair->far_device();
    } else {
        served = std::make_unique<daxi::test::Ser2netPort>(
            way == Way::telnet ? daxi::test::Ser2netMode::telnet : daxi::test::Ser2netMode::raw, server_options);
        port = served->word();
        far = served->far_device();
    }
    daxi::test::FarLine receiver(far, {"rz", "-q"}, (work / "run/inbox").string());
    auto start = Clock::now();
    ::setenv("DAXI_LOCK_DIR", (work / "run").c_str(), 1);
    std::vector<std::string> argv {dsz, "port", port, "sz", source};
    if (way == Way::sz_raw)
        argv = {"socat", "EXEC:sz -q " + source, "TCP:127.0.0.1:" + std::to_string(served->port())};
    Child sender(argv, (work / "run").string(), -1, quiet.get());
    auto sent = sender.wait(300s);
    auto received = receiver.wait(30s);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (sent != 0 || received != 0)
        return -1;
    auto copy = daxi::test::file_bytes(work / "run/inbox/FILE.BIN");
    return copy && *copy == daxi::test::read_file(source) ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    auto words = daxi::bench::dsz_and_rounds(argc, argv, 5);
    if (!words)
        return 2;
    const auto& [dsz, rounds] = *words;
    // ser2net's own options, as lines of YAML: its buffer sizes, say.
    std::string server_options;
    for (int i = 3; i < argc; ++i)
        server_options += std::string("    ") + argv[i] + "\n";

    const daxi::test::TempDir temp;
    const fs::path& work = temp.path();
    std::string source = (work / "FILE.BIN").string();
    const std::string bytes = daxi::bench::random_bytes(file_size, 16);
    daxi::test::write_file(source, bytes);

    auto [times, failed] = daxi::bench::timed_rounds(
        rounds, way_names, [&](int way) { return send_once(Way(way), dsz, source, work, server_options); });
    if (failed >= 0) {
        std::fprintf(stderr, "\nthe send %s failed or its copy differs\n", way_names[failed]);
        return 1;
    }
    double pty = median(times[0]);
    std::printf("16 MiB ZMODEM, median of %d: %s %.3f s\n", rounds, way_names[0], pty);
    for (int way = 1; way < ways; ++way)
        std::printf("  %s %.3f s, ratio %.3f (fastest: ratio %.3f)\n", way_names[way], median(times[way]),
                    median(times[way]) / pty, daxi::bench::fastest(times[way]) / daxi::bench::fastest(times[0]));
    // Each 0xFF of the data goes as IAC IAC; the few in ZMODEM's own frames
    // are not counted.
    auto doubled = std::count(bytes.begin(), bytes.end(), '\xff');
    std::printf("IAC doubling added about %ld bytes to the file's %zu (%.2f %%) on the telnet line\n", long(doubled),
                file_size, 100.0 * double(doubled) / double(file_size));
    if (!server_options.empty())
        std::printf("ser2net options:\n%s", server_options.c_str());
    return 0;
}
