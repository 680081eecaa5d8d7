// A 16 MiB ZMODEM send through "dsz port loop" beside the floor: the same sz
// and rz joined by a bare socketpair (socat EXEC: EXEC:). Runs the two in
// turn, a few rounds, checks every copy, and prints the medians and their
// ratio.
//
// bench_transfer_loop DSZ [ROUNDS]
#include "temp_dir.hh"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include "median.hh"

namespace {

using daxi::bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t file_size = 16 * 1024 * 1024;

// Seconds from starting argv in cwd to reaping it; negative when it failed.
// Its output goes to terminal when that is a descriptor, else nowhere.
double run_once(const std::vector<std::string>& argv, const std::string& cwd, int terminal = -1)
{
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(terminal >= 0 ? terminal : null, 1);
        ::dup2(null, 2);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

bool same_file(const std::string& a, const std::string& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DSZ [ROUNDS]\n", argv[0]);
        return 2;
    }
    std::string dsz = fs::absolute(argv[1]).string();
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const daxi::test::TempDir temp;
    const fs::path& work = temp.path();
    fs::create_directories(work / "floor");
    std::string source = (work / "FILE.BIN").string();
    {
        std::mt19937_64 generator(16);
        std::vector<std::uint64_t> words(file_size / 8);
        for (auto& word : words)
            word = generator();
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(file_size));
    }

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
        for (int turn = 0; turn < 3 && ok; ++turn) {
            switch ((round + turn) % 3) {
            case 0:
                fs::remove(work / "floor/FILE.BIN");
                floor = run_once({"socat", "EXEC:sz -q " + source, "EXEC:rz -q"}, (work / "floor").string());
                ok = floor > 0 && same_file(source, (work / "floor/FILE.BIN").string());
                break;
            case 1:
                fs::remove_all(work / "remote");
                loop = run_once({dsz, "port", "loop", "sz", "-rr", source}, work.string());
                ok = loop > 0 && same_file(source, (work / "remote/inbox/FILE.BIN").string());
                break;
            default:
                fs::remove_all(work / "remote");
                shown = run_once({dsz, "port", "loop", "sz", "-rr", source}, work.string(), slave);
                ok = shown > 0 && same_file(source, (work / "remote/inbox/FILE.BIN").string());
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
    double best_floor = *std::min_element(floor_times.begin(), floor_times.end());
    double best_loop = *std::min_element(loop_times.begin(), loop_times.end());
    std::printf("fastest of %d: floor %.3f s, dsz port loop %.3f s, ratio %.3f\n", rounds, best_floor, best_loop,
                best_loop / best_floor);
    // On a terminal dsz shows its progress, read off the line.
    double shown = median(shown_times);
    double best_shown = *std::min_element(shown_times.begin(), shown_times.end());
    std::printf("on a terminal, with the progress display: median %.3f s, ratio %.3f; fastest %.3f s, ratio %.3f\n",
                shown, shown / floor, best_shown, best_shown / best_floor);
    return 0;
}
