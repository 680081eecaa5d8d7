// A 16 MiB ZMODEM download through an SSH session to a test sshd on
// 127.0.0.1, sz run by the far account's shell on its pseudo-terminal:
// dsz port ssh:... rz, beside OpenSSH's own client (ssh -tt) joined to a bare
// rz by socat. The two take turns going first; every copy is checked; prints
// the medians and their ratio.
//
// bench_ssh_download DSZ [ROUNDS]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

#include "descriptor.hh"
#include "median.hh"
#include "rounds.hh"
#include "sample_files.hh"
#include "sshd_fixture.hh"

namespace {

using daxi::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using daxi::test::Child;

constexpr size_t file_size = 16 * 1024 * 1024;

enum class Way { dsz, openssh };
constexpr const char* way_names[] = {"dsz port ssh: rz", "ssh -tt into a bare rz"};

// One download: seconds from the start to the receiver's end; negative on failure.
double download_once(Way way, const std::string& dsz, const daxi::test::SshServer& server, const fs::path& work,
                     const std::string& bytes)
{
    daxi::Descriptor quiet(::open("/dev/null", O_RDWR | O_CLOEXEC));
    fs::remove_all(work / "dl");
    fs::create_directories(work / "dl");
    std::vector<std::string> argv;
    if (way == Way::dsz) {
        argv = {"env", "HOME=" + server.home(), "TERM=xterm", dsz, "port", server.word(), "rz", (work / "dl").string()};
    } else {
        std::string ssh = "ssh -tt -q -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile="
                          + server.known_hosts() + " -i " + server.home() + "/.ssh/id_ed25519 -p "
                          + std::to_string(server.port()) + " 127.0.0.1 sz FILE.BIN";
        argv = {"socat", "EXEC:" + ssh, "EXEC:rz -q"};
    }
    auto start = Clock::now();
    Child receiver(argv, (work / "dl").string(), quiet.get(), quiet.get());
    auto status = receiver.wait(300s);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // socat may end with a broken pipe when rz has gone before ssh's last
    // bytes: the copy tells.
    if (!status || (way == Way::dsz && status != 0))
        return -1;
    auto copy = daxi::test::file_bytes(work / "dl/FILE.BIN");
    return copy && *copy == bytes ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    auto words = daxi::bench::dsz_and_rounds(argc, argv, 5);
    if (!words)
        return 2;
    const auto& [dsz, rounds] = *words;

    const daxi::test::TempDir temp;
    const fs::path& work = temp.path();
    fs::create_directories(work / "far");
    const std::string bytes = daxi::bench::random_bytes(file_size, 16);
    daxi::test::write_file(work / "far/FILE.BIN", bytes);
    daxi::test::SshServer server;
    server.set_far_command("cd '" + (work / "far").string() + "' && exec sz FILE.BIN 2>/dev/null");

    auto [times, failed] = daxi::bench::timed_rounds(
        rounds, way_names, [&](int way) { return download_once(Way(way), dsz, server, work, bytes); });
    if (failed >= 0) {
        std::fprintf(stderr, "\nthe download by %s failed or its copy differs\n", way_names[failed]);
        return 1;
    }
    double ours = median(times[0]);
    double theirs = median(times[1]);
    std::printf("16 MiB ZMODEM download, median of %d: %s %.3f s, %s %.3f s, ratio %.3f\n", rounds, way_names[0],
                ours, way_names[1], theirs, ours / theirs);
    return 0;
}
