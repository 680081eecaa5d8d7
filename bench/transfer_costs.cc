// What our side of a transfer costs, beside lrzsz doing the same:
//  - CPU per MiB of a 16 MiB ZMODEM send on a pty pair: dsz beside bare sz,
//    each with rz at the far end of the pair (socat);
//  - a batch of 1,000 and of 10,000 files of 1 KiB: dsz port loop beside
//    sz | rz on a socketpair;
//  - dsz's peak resident memory during a 1 GiB send on the loopback beside
//    that of a dsz waiting on a silent line.
//
// bench_transfer_costs DSZ [ROUNDS]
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
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "median.hh"

namespace {

using daxi::bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = -1;  // negative: it failed
    double cpu = 0;       // user + system of the process and the children it waited for
    long peak_kib = 0;    // the highest VmHWM seen of the process itself
};

pid_t start(const std::vector<std::string>& argv, const std::string& cwd,
            const std::vector<std::string>& env = {})
{
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        for (const auto& entry : env)
            ::putenv(const_cast<char*>(entry.c_str()));
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

long vm_hwm_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

Run finish(pid_t pid, Clock::time_point began, bool watch_memory)
{
    Run run;
    int status = 0;
    rusage usage {};
    for (;;) {
        if (watch_memory)
            run.peak_kib = std::max(run.peak_kib, vm_hwm_kib(pid));
        pid_t done = ::wait4(pid, &status, watch_memory ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    run.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
              + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.seconds = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
    return run;
}

Run run_once(const std::vector<std::string>& argv, const std::string& cwd, bool watch_memory = false,
             const std::vector<std::string>& env = {})
{
    auto began = Clock::now();
    return finish(start(argv, cwd, env), began, watch_memory);
}

void write_random(const fs::path& path, size_t size, unsigned seed)
{
    std::mt19937_64 generator(seed);
    std::vector<std::uint64_t> words((size + 7) / 8);
    for (auto& word : words)
        word = generator();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(size));
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

// A pty pair made by socat, rz at its far end in folder; the near end's path.
struct FarReceiver {
    FarReceiver(const fs::path& work, const fs::path& folder)
    {
        link = (work / "line").string();
        fs::remove(link);
        pid = start({"socat", "pty,raw,echo=0,link=" + link, "SYSTEM:cd '" + folder.string() + "' && exec rz -q"},
                    work.string());
        for (int i = 0; i < 200 && !fs::exists(link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FarReceiver()
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string link;
    pid_t pid = -1;
};

double cpu_per_mib(const std::vector<double>& cpu, double mib) { return median(cpu) / mib; }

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
    const std::string lock_dir = "DAXI_LOCK_DIR=" + work.string();

    // CPU per MiB on a pty pair.
    constexpr size_t mib = 16;
    fs::path source = work / "FILE.BIN";
    write_random(source, mib << 20, 16);
    std::vector<double> ours, bare;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            bool dsz_turn = (round + turn) % 2 == 0;
            fs::remove_all(work / "far");
            fs::create_directories(work / "far");
            FarReceiver far(work, work / "far");
            Run run = dsz_turn ? run_once({dsz, "port", far.link, "sz", source.string()}, work.string(), false, {lock_dir})
                               : run_once({"sh", "-c", "exec sz -q '" + source.string() + "' <'" + far.link + "' >'"
                                                           + far.link + "'"},
                                          work.string());
            // The far end writes the last of it after the sender is done.
            for (int i = 0; i < 300 && !same_file(source, work / "far/FILE.BIN"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (run.seconds < 0 || !same_file(source, work / "far/FILE.BIN")) {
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
            write_random(batch / "up" / name, 1024, unsigned(i));
        }
        std::vector<double> loop, floor;
        std::string folder = (batch / "up").string();
        folder.push_back('/');
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                bool dsz_turn = (round + turn) % 2 == 0;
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
        pid_t idle = start({dsz, "port", device, "sz", source.string()}, work.string(), {lock_dir});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        long idle_kib = vm_hwm_kib(idle);
        ::kill(idle, SIGTERM);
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
