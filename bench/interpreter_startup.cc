// How long "command -c NAME" takes from start to exit, for a small program
// NAME.com in the current directory, beside "dash -c ./NAME.com". Runs the
// two in turn, many times, and prints the medians and their ratio.
//
// bench_interpreter COMMAND TINY_PROGRAM [RUNS]
#include "temp_dir.hh"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Times two ways of starting the same small program, each from spawn to reaping, and compares
// them. main turns the command into an absolute path and copies the program into a temporary
// directory before changing into it, because relative arguments would no longer resolve
// afterwards. Twenty untimed rounds come first, then each timed pair adds one sample to each list,
// and a single failed run ends the benchmark with status 1. The two lists are reduced to summary
// figures only at the end.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds from spawning argv to reaping it; negative when it failed.
double run_once(const std::vector<std::string>& argv)
{
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = -1;
    // raw[0] is taken as a path, with no PATH search. The pointers in raw borrow from argv, which
    // outlives the call.
    if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        return -1;
    int status = 0;
    // Death by a signal or a nonzero exit counts as failure, so that a program that gives up early
    // cannot pass for a fast one.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
    double median;
    double mean;
    double p90;
};

// Takes a copy, so sorting leaves the caller's order alone. There must be at least one sample;
// main sees to ten or more.
Figures figures_of(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples)
        sum += s;
    // With 2000 samples these are the sorted entries 1000 and 1800; with 10 they are entries 5 and
    // 9.
    return {samples[samples.size() / 2], sum / double(samples.size()), samples[samples.size() * 9 / 10]};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s COMMAND TINY_PROGRAM [RUNS]\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string command = fs::absolute(argv[1]).string();
    // A count below 10, or text that is no number, becomes 10.
    const int runs = argc > 3 ? std::max(10, std::atoi(argv[3])) : 2000;
    const char* dash = "/usr/bin/dash";
    if (access(dash, X_OK) != 0)
        dash = "/bin/dash";
    if (access(dash, X_OK) != 0) {
        std::fprintf(stderr, "dash is not installed\n");
        return 2;
    }

    const daxi::test::TempDir temp;
    const fs::path& dir = temp.path();
    fs::copy_file(argv[2], dir / "tiny.com", fs::copy_options::overwrite_existing);
    if (chdir(dir.c_str()) != 0) {
        std::perror("chdir");
        return 2;
    }

    const std::vector<std::string> ours{command, "-c", "tiny"};
    const std::vector<std::string> theirs{dash, "-c", "./tiny.com"};
    std::vector<double> ours_us, theirs_us;
    // A few rounds first, so that both start from warm caches.
    for (int i = 0; i < 20; ++i) {
        run_once(ours);
        run_once(theirs);
    }
    for (int i = 0; i < runs; ++i) {
        double a = run_once(ours);
        double b = run_once(theirs);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed (command %s, dash %s)\n", a < 0 ? "failed" : "ok",
                         b < 0 ? "failed" : "ok");
            return 1;
        }
        ours_us.push_back(a);
        theirs_us.push_back(b);
    }
    // Steps out of the temporary directory before temp is destroyed.
    fs::current_path(fs::temp_directory_path());

    Figures o = figures_of(ours_us);
    Figures d = figures_of(theirs_us);
    std::printf("runs: %d each, alternating\n", runs);
    std::printf("%-26s median %7.1f us  mean %7.1f us  p90 %7.1f us\n", "command -c tiny", o.median, o.mean, o.p90);
    std::printf("%-26s median %7.1f us  mean %7.1f us  p90 %7.1f us\n", "dash -c ./tiny.com", d.median, d.mean, d.p90);
    std::printf("ratio (command / dash): median %.3f  mean %.3f  (target 1.0 or less)\n",
                o.median / d.median, o.mean / d.mean);
    return 0;
}
