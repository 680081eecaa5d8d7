// YMODEM through dsz on a line paced like a real 115200 bps port (8N1: 11520
// bytes a second each way), with 128-byte blocks and with -k (1024-byte
// blocks). dsz opens a pseudo-terminal; this program relays its master to
// lrzsz's rb on a socketpair, letting each direction through no faster than
// the port would. Prints each run's time and the share of the line's
// capacity the file's bytes used.
//
// bench_paced_line DSZ [KIB [LATENCY_MS]]
#include "paced_relay.hh"
#include "temp_dir.hh"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using daxi::bench::bytes_per_second;
using Direction = daxi::bench::PacedDirection;

pid_t start(const std::vector<std::string>& argv, const std::string& cwd, int in_out, bool quiet_stderr)
{
    std::vector<char*> raw;
    for (const std::string& arg : argv)
        raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(in_out >= 0 ? in_out : null, 0);
        ::dup2(in_out >= 0 ? in_out : null, 1);
        if (quiet_stderr)
            ::dup2(null, 2);
        ::setenv("DAXI_HOLD_SECONDS", "0", 1);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

double paced_run(const std::string& dsz, bool one_k, size_t size, std::chrono::milliseconds latency)
{
    daxi::test::TempDir work;
    std::filesystem::create_directories(work / "inbox");
    std::string file = work / "FILE.BIN";
    {
        std::mt19937 random(7);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = char(random());
        std::ofstream(file, std::ios::binary) << bytes;
    }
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
    auto began = Clock::now();
    pid_t receiver = start({"rb", "-q"}, work / "inbox", pair[1], true);
    ::close(pair[1]);
    pid_t sender = start(words, work.str(), -1, true);
    Direction out{master, pair[0], latency, {}, {}}, back{pair[0], master, latency, {}, {}};
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(sender, &status, WNOHANG)) == 0) {
        pollfd fds[2] = {{master, short(out.has_room() ? POLLIN : 0), 0}, {pair[0], short(back.has_room() ? POLLIN : 0), 0}};
        ::poll(fds, 2, 1);
        if (fds[0].revents & POLLIN)
            out.take();
        if (fds[1].revents & POLLIN)
            back.take();
        out.pump();
        back.pump();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(pair[0]);
    ::close(master);
    ::close(slave);
    int receiver_status = 0;
    ::waitpid(receiver, &receiver_status, 0);
    std::ifstream a(file, std::ios::binary), b(work / "inbox/FILE.BIN", std::ios::binary);
    bool same = std::equal(std::istreambuf_iterator<char>(a), {}, std::istreambuf_iterator<char>(b), {});
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !same)
        std::fprintf(stderr, "dsz status %d, rb status %d, copy %s\n", status, receiver_status,
                     same ? "whole" : "wrong");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && same ? seconds : -1;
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
