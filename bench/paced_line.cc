// YMODEM through dsz on a line paced like a real 115200 bps port (8N1: 11520
// bytes a second each way), with 128-byte blocks and with -k (1024-byte
// blocks). dsz opens a pseudo-terminal; this program relays its master to
// lrzsz's rb on a socketpair, letting each direction through no faster than
// the port would. Prints each run's time and the share of the line's
// capacity the file's bytes used.
//
// bench_paced_line DSZ [KIB [LATENCY_MS]]
#include "bench_process.hh"
#include "paced_relay.hh"
#include "sample_files.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using daxi::bench::bytes_per_second;
using daxi::bench::ChildProcess;

double paced_run(const std::string& dsz, bool one_k, size_t size, std::chrono::milliseconds latency)
{
    daxi::test::TempDir work;
    std::filesystem::create_directories(work / "inbox");
    std::string file = work / "FILE.BIN";
    daxi::test::write_file(file, daxi::bench::paced_line_bytes(size));
    int master = -1, slave = -1;
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return -1;
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    ::setenv("DAXI_LOCK_DIR", work.str().c_str(), 1);
    std::vector<std::string> words{dsz, "port", name, "speed", "115200", "sb"};
    if (one_k)
        words.push_back("-k");
    words.push_back(file);
    // Both with no hold at the end, their errors unseen.
    const std::vector<std::string> no_hold{"DAXI_HOLD_SECONDS=0"};
    auto began = Clock::now();
    ChildProcess receiver({"rb", "-q"}, {.cwd = work / "inbox", .in = pair[1], .out = pair[1], .env = no_hold});
    ::close(pair[1]);
    ChildProcess sender(words, {.cwd = work.str(), .env = no_hold});
    daxi::bench::relay_paced(master, pair[0], latency, 0, [&] { return sender.poll().has_value(); });
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(pair[0]);
    ::close(master);
    ::close(slave);
    daxi::bench::ChildEnd sent = sender.wait();
    int receiver_status = receiver.wait().status;
    bool same = daxi::bench::same_file(file, work / "inbox/FILE.BIN");
    if (!sent.succeeded() || !same)
        std::fprintf(stderr, "dsz status %d, rb status %d, copy %s\n", sent.status, receiver_status,
                     same ? "whole" : "wrong");
    return sent.succeeded() && same ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_paced_line DSZ [KIB [LATENCY_MS]]\n");
        return 2;
    }
    size_t size = size_t(argc > 2 ? std::atoi(argv[2]) : 128) * 1024;
    std::chrono::milliseconds latency(argc > 3 ? std::atoi(argv[3]) : 0);
    std::printf("YMODEM, %zu KiB, on a line paced at 115200 bps (%.0f bytes/s each way), %d ms latency each way\n",
                size / 1024, bytes_per_second, int(latency.count()));
    for (bool one_k : {false, true}) {
        double seconds = paced_run(std::filesystem::absolute(argv[1]).string(), one_k, size, latency);
        if (seconds < 0) {
            std::printf("%-22s failed\n", one_k ? "sb -k (1024-byte)" : "sb (128-byte)");
            return 1;
        }
        std::printf("%-22s %6.1f s  %5.1f %% of the line\n", one_k ? "sb -k (1024-byte)" : "sb (128-byte)", seconds,
                    100.0 * double(size) / seconds / bytes_per_second);
    }
    return 0;
}
