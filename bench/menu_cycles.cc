// How fast the menu cycles through a pseudo-terminal, and whether a long run
// grows. N wrong keys are typed one after the other, each answered by a full
// cycle (daxim painted through the interpreter, settings read, values
// written); the baseline spawns the same processes with nothing else: a
// process on a terminal of its own has the interpreter run daxim once per
// byte typed. Blocks of the two take turns. The ratio of time per cycle is
// the menu's own cost. daxi's resident memory is read after 10 cycles and
// after N.
//
// usage: bench_menu_cycles DAXI COMMAND COMPANION_DIR [N]
#include "temp_dir.hh"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Written at the transfer-program position every cycle, after daxim's paint.
const std::string marker = "benchxfer";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bench_menu_cycles: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::vector<std::string> environment(const std::string& command)
{
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "TERM=xterm", "LANG=C.UTF-8",
            "HOME=/tmp", "COMSPEC=" + command};
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Counts a text in a stream that arrives in pieces.
class StreamCounter {
public:
    explicit StreamCounter(std::string text) : m_text(std::move(text)) {}

    void feed(const char* data, std::size_t size)
    {
        m_window.append(data, size);
        std::size_t consumed = 0;
        for (auto at = m_window.find(m_text); at != std::string::npos; at = m_window.find(m_text, consumed)) {
            ++m_count;
            consumed = at + m_text.size();
        }
        // Keep only what may begin an occurrence that the next piece completes.
        const std::size_t keep_from = std::max(consumed, m_window.size() - std::min(m_window.size(), m_text.size() - 1));
        m_window.erase(0, keep_from);
    }

    long count() const { return m_count; }

private:
    std::string m_text;
    std::string m_window;
    long m_count = 0;
};

// Reads what the terminal gives within timeout_ms: bytes read, 0 for none,
// -1 when it has ended.
ssize_t drain(int master, StreamCounter* counter, int timeout_ms)
{
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0)
        return 0;
    char buffer[65536];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN ? 0 : -1;
    if (n == 0)
        return -1;
    if (counter)
        counter->feed(buffer, static_cast<std::size_t>(n));
    return n;
}

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

winsize menu_size()
{
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    return size;
}

// A program in a pseudo-terminal of its own that answers each byte typed
// with one round of work, ending the round by writing the marker.
class PtyProgram {
public:
    PtyProgram(const std::vector<std::string>& argv, const std::string& command, const fs::path& work)
        : m_paints(marker)
    {
        std::vector<std::string> env = environment(command);
        std::vector<std::string> args = argv;
        winsize size = menu_size();
        m_pid = ::forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid < 0)
            fail("forkpty");
        if (m_pid == 0) {
            if (::chdir(work.c_str()) != 0)
                _exit(126);
            ::execve(args[0].c_str(), pointers(args).data(), pointers(env).data());
            _exit(127);
        }
    }

    ~PtyProgram()
    {
        // F4 ends the menu; the baseline ends at the end of its input.
        if (::write(m_master, "\033OS\004", 4) != 4)
            ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0)
            drain(m_master, nullptr, 50);
        ::close(m_master);
    }

    // Until `count` markers have come in all.
    void wait_rounds(long count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (m_paints.count() < count) {
            if (Clock::now() > deadline || drain(m_master, &m_paints, 100) < 0)
                throw std::runtime_error("no answer after " + std::to_string(m_paints.count()) + " rounds");
        }
    }

    // Seconds for `rounds` more bytes typed, each answered before the next.
    double type(long rounds)
    {
        const auto start = Clock::now();
        for (long i = 0; i < rounds; ++i) {
            if (::write(m_master, "a", 1) != 1)
                fail("write");
            wait_rounds(m_paints.count() + 1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    long resident() const { return resident_kib(m_pid); }

private:
    int m_master = -1;
    pid_t m_pid = -1;
    StreamCounter m_paints;
};

// The baseline's side of the terminal: for each byte read, the interpreter
// runs daxim and is waited for, as the menu has it done; then the marker.
int spawn_loop(const std::string& command)
{
    termios mode{};
    if (::tcgetattr(0, &mode) == 0) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(0, TCSANOW, &mode);
    }
    std::vector<std::string> argv{command, "-c", "daxim"};
    char key = 0;
    while (::read(0, &key, 1) == 1 && key == 'a') {
        const pid_t pid = ::fork();
        if (pid < 0)
            return 1;
        if (pid == 0) {
            ::execv(command.c_str(), pointers(argv).data());
            _exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (::write(1, marker.data(), marker.size()) < 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--spawn")
        return spawn_loop(argv[2]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DAXI COMMAND COMPANION_DIR [N]\n", argv[0]);
        return 2;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string daxi = fs::absolute(argv[1]).string();
    const std::string command = fs::absolute(argv[2]).string();
    const fs::path companions = fs::absolute(argv[3]);
    const long cycles = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 10000;
    if (cycles < 10) {
        std::fprintf(stderr, "N must be 10 or more\n");
        return 2;
    }

    const daxi::test::TempDir temp;
    const fs::path& work = temp.path();
    fs::copy_file(companions / "daxim.kvd", work / "daxim.kvd");
    std::ofstream(work / "daxi.dat", std::ios::binary) << "/dl/\r\n\r/ul/\r\n\r115200\r\n\rloop\r\n\r" << marker;

    try {
        // Blocks of menu cycles and baseline runs take turns, so a change in
        // the machine's load meets both alike.
        const long block = std::min(cycles, 100L);
        double menu_seconds = 0, baseline_seconds = 0;
        long rss_after_10 = 0;
        {
            PtyProgram menu({daxi}, command, work);
            menu.wait_rounds(1);   // the first menu, after start-up
            // daxim is daxim.com while the menu runs; the baseline runs it so.
            PtyProgram baseline({self, "--spawn", command}, command, work);
            menu_seconds += menu.type(10);
            rss_after_10 = menu.resident();
            baseline_seconds += baseline.type(10);
            for (long done = 10; done < cycles; done += block) {
                const long next = std::min(block, cycles - done);
                menu_seconds += menu.type(next);
                baseline_seconds += baseline.type(next);
            }
            const long rss_after_n = menu.resident();

            std::printf("menu cycles:        %ld in %.3f s, %.0f cycles/s, %.1f us per cycle\n", cycles,
                        menu_seconds, cycles / menu_seconds, 1e6 * menu_seconds / cycles);
            std::printf("baseline (command -c daxim per key): %.3f s, %.0f runs/s, %.1f us per run\n",
                        baseline_seconds, cycles / baseline_seconds, 1e6 * baseline_seconds / cycles);
            std::printf("ratio menu/baseline: %.3f (target 1.10 or less)\n", menu_seconds / baseline_seconds);
            std::printf("daxi resident memory: %ld KiB after 10 cycles, %ld KiB after %ld (target equal)\n",
                        rss_after_10, rss_after_n, cycles);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_menu_cycles: %s\n", error.what());
        return 1;
    }
    return 0;
}
