// How fast the menu cycles through a pseudo-terminal, and whether a long run
// grows. N wrong keys are typed one after the other, each answered by a full
// cycle (daxim painted through the interpreter, settings read, values
// written); the baseline spawns the same processes with nothing else, the
// interpreter running daxim N times on a terminal of its own. The ratio of
// time per cycle is the menu's own cost. daxi's resident memory is read after
// 10 cycles and after N.
//
// usage: bench_menu_cycles DAXI COMMAND COMPANION_DIR [N]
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

struct MenuRun {
    double seconds = 0;
    long rss_after_10 = 0;
    long rss_after_n = 0;
};

MenuRun run_menu(const std::string& daxi, const std::string& command, const fs::path& work, long cycles)
{
    std::vector<std::string> env = environment(command);
    std::vector<std::string> argv{daxi};
    winsize size = menu_size();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        fail("forkpty");
    if (pid == 0) {
        if (::chdir(work.c_str()) != 0)
            _exit(126);
        ::execve(daxi.c_str(), pointers(argv).data(), pointers(env).data());
        _exit(127);
    }
    StreamCounter paints(marker);
    const auto wait_paints = [&](long count) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (paints.count() < count) {
            if (Clock::now() > deadline || drain(master, &paints, 100) < 0)
                throw std::runtime_error("the menu stopped answering after "
                                         + std::to_string(paints.count()) + " cycles");
        }
    };

    MenuRun run;
    wait_paints(1);
    const auto start = Clock::now();
    for (long i = 1; i <= cycles; ++i) {
        if (::write(master, "a", 1) != 1)
            fail("write");
        wait_paints(i + 1);
        if (i == 10)
            run.rss_after_10 = resident_kib(pid);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.rss_after_n = resident_kib(pid);

    // F4 ends it; drain until it has gone.
    if (::write(master, "\033OS", 3) != 3)
        fail("write");
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0)
        drain(master, nullptr, 50);
    ::close(master);
    return run;
}

double run_baseline(const std::string& command, const fs::path& work, long cycles)
{
    winsize size = menu_size();
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        fail("openpty");
    std::vector<std::string> env = environment(command);
    std::vector<std::string> argv{command, "-c", "daxim"};
    if (::chdir(work.c_str()) != 0)
        fail("chdir");
    const auto start = Clock::now();
    for (long i = 0; i < cycles; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0)
            fail("fork");
        if (pid == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::execve(command.c_str(), pointers(argv).data(), pointers(env).data());
            _exit(127);
        }
        // Woken by the child's end itself, so no poll interval is added.
        const int child = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (child < 0)
            fail("pidfd_open");
        for (;;) {
            pollfd fds[2] = {{master, POLLIN, 0}, {child, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                fail("poll");
            if (fds[0].revents & POLLIN)
                drain(master, nullptr, 0);
            if (fds[1].revents & POLLIN)
                break;
        }
        ::close(child);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (drain(master, nullptr, 0) > 0) {
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(slave);
    ::close(master);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DAXI COMMAND COMPANION_DIR [N]\n", argv[0]);
        return 2;
    }
    const std::string daxi = fs::absolute(argv[1]).string();
    const std::string command = fs::absolute(argv[2]).string();
    const fs::path companions = fs::absolute(argv[3]);
    const long cycles = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 10000;
    if (cycles < 10) {
        std::fprintf(stderr, "N must be 10 or more\n");
        return 2;
    }

    std::string pattern = (fs::temp_directory_path() / "daxi-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        fail("mkdtemp");
    const fs::path work = pattern;
    fs::copy_file(companions / "daxim.kvd", work / "daxim.kvd");
    std::ofstream(work / "daxi.dat", std::ios::binary) << "/dl/\r\n\r/ul/\r\n\r115200\r\n\rloop\r\n\r" << marker;

    try {
        const MenuRun menu = run_menu(daxi, command, work, cycles);
        // daxim is stored back as .kvd once the menu has quit; the baseline
        // runs it under the name the menu gives it.
        fs::rename(work / "daxim.kvd", work / "daxim.com");
        const double baseline = run_baseline(command, work, cycles);

        std::printf("menu cycles:        %ld in %.3f s, %.0f cycles/s, %.1f us per cycle\n", cycles,
                    menu.seconds, cycles / menu.seconds, 1e6 * menu.seconds / cycles);
        std::printf("baseline (command -c daxim): %.3f s, %.0f runs/s, %.1f us per run\n", baseline,
                    cycles / baseline, 1e6 * baseline / cycles);
        std::printf("ratio menu/baseline: %.3f (target 1.10 or less)\n", menu.seconds / baseline);
        std::printf("daxi resident memory: %ld KiB after 10 cycles, %ld KiB after %ld (target equal)\n",
                    menu.rss_after_10, menu.rss_after_n, cycles);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_menu_cycles: %s\n", error.what());
        fs::remove_all(work);
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
