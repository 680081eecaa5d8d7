// What our side of a transfer costs, beside lrzsz doing the same:
//  - CPU per MiB of a 16 MiB ZMODEM send on a pty pair: dsz beside bare sz,
//    each with rz at the far end of the pair (socat);
//  - a batch of 1,000 and of 10,000 files of 1 KiB: dsz port loop beside
//    sz | rz on a socketpair;
//  - dsz's peak resident memory during a 1 GiB send on the loopback beside
//    that of a dsz waiting on a silent line.
//
// bench_transfer_costs DSZ [ROUNDS]
#include "bench_process.hh"
#include "median.hh"
#include "rounds.hh"
#include "sample_files.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <signal.h>
#include <unistd.h>

namespace {

using namespace daxi;
using bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = -1;  // negative: it failed
    double cpu = 0;       // user + system of the process and the children it waited for
    long peak_kib = 0;    // the highest VmHWM seen of the process itself
};

long vm_hwm_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Run finish(bench::ChildProcess& child, Clock::time_point began, bool watch_memory)
{
    Run run;
    std::optional<bench::ChildEnd> end;
    for (;;) {
        if (watch_memory)
            run.peak_kib = std::max(run.peak_kib, vm_hwm_kib(child.pid()));
        end = watch_memory ? child.poll() : child.wait();
        if (end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    run.cpu = end->cpu_seconds;
    run.seconds = end->succeeded() ? seconds : -1;
    return run;
}

Run run_once(const std::vector<std::string>& argv, const std::string& cwd, bool watch_memory = false,
             const std::vector<std::string>& env = {})
{
    auto began = Clock::now();
    bench::ChildProcess child(argv, {.cwd = cwd, .env = env});
    return finish(child, began, watch_memory);
}

// A pty pair made by socat, rz at its far end in folder; the near end's path.
struct FarReceiver {
    FarReceiver(const fs::path& work, const fs::path& folder)
        : link(fresh_path(work / "line")),
          socat({"socat", "pty,raw,echo=0,link=" + link, "SYSTEM:cd '" + folder.string() + "' && exec rz -q"},
                {.cwd = work.string()})
    {
        for (int i = 0; i < 200 && !fs::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static std::string fresh_path(const fs::path& path)
    {
        fs::remove(path);
        return path.string();
    }
    std::string link;
    bench::ChildProcess socat;  // ended, with its rz, when the receiver goes
};

double cpu_per_mib(const std::vector<double>& cpu, double mib) { return median(cpu) / mib; }

} // namespace

int main(int argc, char** argv)
{
    auto words = bench::dsz_and_rounds(argc, argv, 3);
    if (!words)
        return 2;
    const auto& [dsz, rounds] = *words;
    const test::TempDir temp;
    const fs::path& work = temp.path();
    const std::string lock_dir = "DAXI_LOCK_DIR=" + work.string();

    // CPU per MiB on a pty pair.
    constexpr size_t mib = 16;
    fs::path source = work / "FILE.BIN";
    test::write_file(source, bench::random_bytes(mib << 20, 16));
    std::vector<double> ours, bare;
    for (int round = 0; round < rounds; ++round) {
        for (int way : bench::turn_order(round, 2)) {
            bool dsz_turn = way == 0;
            fs::remove_all(work / "far");
            fs::create_directories(work / "far");
            FarReceiver far(work, work / "far");
            Run run = dsz_turn ? run_once({dsz, "port", far.link, "sz", source.string()}, work.string(), false, {lock_dir})
                               : run_once({"sh", "-c", "exec sz -q '" + source.string() + "' <'" + far.link + "' >'"
                                                           + far.link + "'"},
                                          work.string());
            // The far end writes the last of it after the sender is done.
            for (int i = 0; i < 300 && !bench::same_file(source, work / "far/FILE.BIN"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (run.seconds < 0 || !bench::same_file(source, work / "far/FILE.BIN")) {
                std::fprintf(stderr, "the %s send on a pty failed\n", dsz_turn ? "dsz" : "sz");
                return 1;
            }
            (dsz_turn ? ours : bare).push_back(run.cpu);
        }
    }
    std::printf("CPU per MiB, 16 MiB ZMODEM on a pty pair, median of %d: dsz %.2f ms, bare sz %.2f ms, ratio %.3f\n",
                rounds, cpu_per_mib(ours, mib) * 1000, cpu_per_mib(bare, mib) * 1000,
                cpu_per_mib(ours, mib) / cpu_per_mib(bare, mib));

    // Batches of small files.
    for (int files : {1000, 10000}) {
        fs::path batch = work / ("batch" + std::to_string(files));
        fs::create_directories(batch / "up");
        for (int i = 0; i < files; ++i) {
            std::string name = std::to_string(i);
            name.insert(name.begin(), 'f');
            test::write_file(batch / "up" / name, bench::random_bytes(1024, unsigned(i)));
        }
        std::vector<double> loop, floor;
        std::string folder = (batch / "up").string();
        folder.push_back('/');
        for (int round = 0; round < rounds; ++round) {
            for (int way : bench::turn_order(round, 2)) {
                bool dsz_turn = way == 0;
                fs::remove_all(batch / "remote");
                fs::remove_all(batch / "floor");
                fs::create_directories(batch / "floor");
                Run run = dsz_turn ? run_once({dsz, "port", "loop", "sz", folder}, batch.string())
                                   : run_once({"socat", "SYSTEM:cd up && exec sz -q *", "SYSTEM:cd floor && exec rz -q"},
                                              batch.string());
                fs::path arrived = dsz_turn ? batch / "remote/inbox" : batch / "floor";
                size_t count = fs::exists(arrived) ? size_t(std::distance(fs::directory_iterator(arrived), {})) : 0;
                if (run.seconds < 0 || count != size_t(files)) {
                    std::fprintf(stderr, "the batch of %d by %s failed (%zu arrived)\n", files,
                                 dsz_turn ? "dsz" : "sz|rz", count);
                    return 1;
                }
                (dsz_turn ? loop : floor).push_back(run.seconds);
            }
        }
        std::printf("%d files of 1 KiB, median of %d: dsz port loop %.3f s, sz|rz %.3f s, ratio %.3f\n", files,
                    rounds, median(loop), median(floor), median(loop) / median(floor));
        fs::remove_all(batch);
    }

    // Peak memory: a 1 GiB send (a sparse file: the line carries it all the
    // same) beside a dsz waiting on a silent line.
    {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return 1;
        std::string device = ::ttyname(slave);
        auto began = Clock::now();
        bench::ChildProcess idle({dsz, "port", device, "sz", source.string()}, {.cwd = work.string(), .env = {lock_dir}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        long idle_kib = vm_hwm_kib(idle.pid());
        idle.signal(SIGTERM);
        finish(idle, began, false);
        ::close(master);
        ::close(slave);

        fs::path big = work / "BIG.BIN";
        {
            std::ofstream out(big, std::ios::binary);
        }
        fs::resize_file(big, std::uintmax_t(1) << 30);
        fs::remove_all(work / "remote");
        Run run = run_once({dsz, "port", "loop", "sz", big.string()}, work.string(), true);
        if (run.seconds < 0 || fs::file_size(work / "remote/inbox/BIG.BIN") != (std::uintmax_t(1) << 30)) {
            std::fprintf(stderr, "the 1 GiB send failed\n");
            return 1;
        }
        std::printf("peak memory of dsz: idle %ld KiB, during a 1 GiB send %ld KiB (%.1f s), ratio %.3f\n", idle_kib,
                    run.peak_kib, run.seconds, double(run.peak_kib) / double(idle_kib));
        fs::remove_all(work / "remote");
        fs::remove(big);
    }
    return 0;
}
