// A 16 MiB ZMODEM send through "dsz port loop" beside the floor: the same sz
// and rz joined by a bare socketpair (socat EXEC: EXEC:). Runs the two in
// turn, a few rounds, checks every copy, and prints the medians and their
// ratio.
//
// bench_transfer_loop DSZ [ROUNDS]
#include "bench_process.hh"
#include "median.hh"
#include "rounds.hh"
#include "sample_files.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using namespace daxi;
using bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t file_size = 16 * 1024 * 1024;

// Seconds from starting argv in cwd to reaping it; negative when it failed.
// Its output goes to terminal when that is a descriptor, else nowhere.
double run_once(const std::vector<std::string>& argv, const std::string& cwd, int terminal = bench::to_null)
{
    auto start = Clock::now();
    bench::ChildProcess child(argv, {.cwd = cwd, .in = bench::as_inherited, .out = terminal});
    bool ok = child.wait().succeeded();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    auto words = bench::dsz_and_rounds(argc, argv, 3);
    if (!words)
        return 2;
    const auto& [dsz, rounds] = *words;

    const daxi::test::TempDir temp;
    const fs::path& work = temp.path();
    fs::create_directories(work / "floor");
    std::string source = (work / "FILE.BIN").string();
    daxi::test::write_file(source, bench::random_bytes(file_size, 16));

    // A terminal for the run with the progress display, read as a terminal
    // emulator would, so that the display never waits for room.
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return 1;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    std::thread reader([master] {
        char bytes[4096];
        while (::read(master, bytes, sizeof bytes) > 0) {
        }
    });

    std::vector<double> floor_times, loop_times, shown_times;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        // Each run in turn goes first, so that none always follows another's
        // 16 MiB of writes.
        double floor = 0, loop = 0, shown = 0;
        for (int way : bench::turn_order(round, 3)) {
            if (!ok)
                break;
            switch (way) {
            case 0:
                fs::remove(work / "floor/FILE.BIN");
                floor = run_once({"socat", "EXEC:sz -q " + source, "EXEC:rz -q"}, (work / "floor").string());
                ok = floor > 0 && bench::same_file(source, (work / "floor/FILE.BIN").string());
                break;
            case 1:
                fs::remove_all(work / "remote");
                loop = run_once({dsz, "port", "loop", "sz", "-rr", source}, work.string());
                ok = loop > 0 && bench::same_file(source, (work / "remote/inbox/FILE.BIN").string());
                break;
            default:
                fs::remove_all(work / "remote");
                shown = run_once({dsz, "port", "loop", "sz", "-rr", source}, work.string(), slave);
                ok = shown > 0 && bench::same_file(source, (work / "remote/inbox/FILE.BIN").string());
                break;
            }
        }
        if (ok) {
            floor_times.push_back(floor);
            loop_times.push_back(loop);
            shown_times.push_back(shown);
            std::printf("round %d: floor %.3f s, dsz port loop %.3f s, the same on a terminal %.3f s\n", round + 1,
                        floor, loop, shown);
        }
    }
    ::close(slave);  // the reader sees the terminal end
    reader.join();
    ::close(master);
    if (!ok) {
        std::fprintf(stderr, "a transfer failed or its copy differs\n");
        return 1;
    }
    double floor = median(floor_times), loop = median(loop_times);
    std::printf("16 MiB ZMODEM, median of %d: floor (sz|rz on a socketpair) %.3f s, dsz port loop %.3f s, ratio %.3f\n",
                rounds, floor, loop, loop / floor);
    // The fastest runs are the least disturbed by other load on the machine.
    double best_floor = bench::fastest(floor_times);
    double best_loop = bench::fastest(loop_times);
    std::printf("fastest of %d: floor %.3f s, dsz port loop %.3f s, ratio %.3f\n", rounds, best_floor, best_loop,
                best_loop / best_floor);
    // On a terminal dsz shows its progress, read off the line.
    double shown = median(shown_times);
    double best_shown = bench::fastest(shown_times);
    std::printf("on a terminal, with the progress display: median %.3f s, ratio %.3f; fastest %.3f s, ratio %.3f\n",
                shown, shown / floor, best_shown, best_shown / best_floor);
    return 0;
}
