// `dsz port P d t` beside picocom on the same pseudo-terminal pair, in
// alternating runs: 64 MiB of text sent by the far side to a screen that
// only counts (seconds, ratio, CPU time per MiB), once as lines of letters
// and once as lines of 78 asterisks, and 10,000 keys typed one
// at a time, each timed from our write to its arrival at the far end
// (median and 99th percentile).
//
// bench_talk DSZ [ROUNDS]
#include "temp_dir.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "median.hh"

namespace {

using daxi::bench::median;

using Clock = std::chrono::steady_clock;
constexpr std::size_t text_size = 64 * 1024 * 1024;
constexpr int key_count = 10000;

// Owns both descriptors of a pseudo-terminal pair and closes them when it goes. A user that gives
// up the slave early puts another open descriptor in its place, so the destructor still closes
// something this object owns.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty()
    {
        char path[256];
        termios raw {};
        // Raw mode stops the pair echoing and translating bytes: otherwise each "\n" written to
        // the slave could come out as "\r\n" and upset the byte counts.
        cfmakeraw(&raw);
        winsize size{25, 80, 0, 0};
        if (::openpty(&master, &slave, path, &raw, &size) != 0)
            throw std::runtime_error("openpty failed");
        name = path;
    }
    ~Pty()
    {
        ::close(master);
        ::close(slave);
    }
};

// Lines of letters, digits and punctuation, with the odd '*' that makes the
// header watch look twice.
std::string make_text()
{
    std::string text;
    text.reserve(text_size);
    // The fixed seed gives the same text on every run.
    std::mt19937 random(7);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-_=+*/()[]";
    while (text.size() < text_size) {
        for (int i = 0; i < 78 && text.size() < text_size - 2; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        text += "\r\n";
    }
    text.resize(text_size);
    return text;
}

// Lines of 78 asterisks, the stuff of BBS art: each may begin a header.
std::string make_stars()
{
    std::string text;
    text.reserve(text_size);
    while (text.size() < text_size)
        text += std::string(78, '*') + "\r\n";
    text.resize(text_size);
    return text;
}

// One terminal program on the pair: its own terminal's master is `screen`.
class Program {
public:
    // m_screen is already open when the body runs. The child starts a session of its own, which it
    // must lead before the slave can become its controlling terminal, then puts the slave on its
    // standard descriptors. execvp searches PATH, so a bare program name will do.
    Program(const std::vector<std::string>& argv, const std::string& cwd, const std::string& lock_dir)
    {
        std::vector<char*> raw;
        for (const auto& word : argv)
            raw.push_back(const_cast<char*>(word.c_str()));
        raw.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setsid();
            ::ioctl(m_screen.slave, TIOCSCTTY, 0);
            ::dup2(m_screen.slave, 0);
            ::dup2(m_screen.slave, 1);
            ::dup2(m_screen.slave, 2);
            ::setenv("DAXI_LOCK_DIR", lock_dir.c_str(), 1);
            ::setenv("TERM", "xterm", 1);
            if (::chdir(cwd.c_str()) != 0)
                ::_exit(126);
            ::execvp(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(m_screen.slave);
        // With the parent's slave closed, a read of the master can report the end once the program
        // has gone, instead of waiting on a slave we hold ourselves. The new descriptor is there
        // for the destructor to close.
        m_screen.slave = ::open("/dev/null", O_RDONLY);
    }
    // CPU seconds it used, user and system.
    double end()
    {
        ::kill(m_pid, SIGTERM);
        std::atomic<bool> reaped{false};
        // Keeps emptying the screen while the program shuts down, since a program blocked on
        // writing to a full terminal might never exit and wait4 would wait with it.
        std::thread drain([&] {
            char sink[65536];
            while (!reaped) {
                pollfd entry{m_screen.master, POLLIN, 0};
                // The 50 ms limit lets the loop look at reaped again when no output comes.
                if (::poll(&entry, 1, 50) > 0 && ::read(m_screen.master, sink, sizeof sink) <= 0)
                    break;
            }
        });
        int status = 0;
        // Filled by wait4 for this one child, so the other program's runs do not mix in. It covers
        // the child's whole life: start-up and typed keys as well as the text.
        rusage usage {};
        ::wait4(m_pid, &status, 0, &usage);
        reaped = true;
        // The thread uses locals of this method by reference, so it has to finish before they go.
        drain.join();
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    int screen() const { return m_screen.master; }

    // Reads the screen until text shows; false after 10 s.
    bool wait_for(const std::string& text)
    {
        // Everything read so far is kept, so a text split between two reads is still found.
        std::string seen;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && seen.find(text) == std::string::npos) {
            pollfd entry{m_screen.master, POLLIN, 0};
            // The short wait brings the loop back to its deadline even when the screen stays
            // silent.
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[4096];
            ssize_t got = ::read(m_screen.master, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            seen.append(buffer, size_t(got));
        }
        return seen.find(text) != std::string::npos;
    }

private:
    Pty m_screen;
    pid_t m_pid = -1;
};

struct Throughput {
    double seconds;
    double cpu_seconds;
};

// The far side writes the text; the screen is read and counted until all
// of it has come.
double push_text(Program& program, int far_end, const std::string& text)
{
    // Writing needs a thread of its own: the terminals buffer far less than the whole text, so a
    // single thread would block in write with nobody reading the screen.
    std::thread writer([&] {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // A write may take fewer bytes than offered, so sent advances by what was accepted and
            // the next piece starts there.
            ssize_t put = ::write(far_end, text.data() + sent, std::min<std::size_t>(65536, text.size() - sent));
            if (put <= 0)
                return;
            sent += size_t(put);
        }
    });
    auto start = Clock::now();
    std::size_t counted = 0;
    std::vector<char> buffer(1 << 16);
    while (counted < text.size()) {
        ssize_t got = ::read(program.screen(), buffer.data(), buffer.size());
        if (got <= 0)
            break;
        counted += size_t(got);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    if (counted < text.size())
        throw std::runtime_error("the screen got " + std::to_string(counted) + " bytes");
    return seconds;
}

// Each key waits for the one before to arrive at the far end.
std::vector<double> type_keys(Program& program, int far_end)
{
    std::vector<double> micros;
    char arrived[64];
    for (int i = 0; i < key_count; ++i) {
        // Runs through a to z and begins again: key 25 is 'z', key 26 is 'a'. No control character
        // is sent that the program could take as a command.
        char key = char('a' + i % 26);
        auto start = Clock::now();
        if (::write(program.screen(), &key, 1) != 1)
            throw std::runtime_error("cannot type");
        pollfd entry{far_end, POLLIN, 0};
        // A key that takes over five seconds ends the benchmark rather than counting as a slow
        // sample.
        if (::poll(&entry, 1, 5000) <= 0 || ::read(far_end, arrived, sizeof arrived) < 1)
            throw std::runtime_error("a key did not arrive");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Sorted here so that run can pick percentiles by index.
    std::sort(micros.begin(), micros.end());
    return micros;
}

// The first two fields are in seconds, the key times in microseconds.
struct Round {
    double seconds, cpu_seconds, key_median, key_p99;
};

// Measures one program from start to end on a fresh pair. Typing starts only after the ready text
// has shown, so start-up time stays out of the key times, and the keys come before the bulk text,
// while the line is still quiet.
Round run(const std::vector<std::string>& argv, const std::string& ready, const std::string& cwd, const std::string& text)
{
    Pty line;
    // The program opens the pair's slave by name; ours is closed so that
    // only the program reads it.
    std::vector<std::string> words = argv;
    // Only a word that is exactly LINE is replaced, as the pair's name is not known until it is
    // open.
    for (auto& word : words)
        if (word == "LINE")
            word = line.name;
    Program program(words, cwd, cwd);
    if (!program.wait_for(ready))
        throw std::runtime_error(words.front() + " did not start talking");
    ::close(line.slave);
    line.slave = ::open("/dev/null", O_RDONLY);
    std::vector<double> keys = type_keys(program, line.master);
    double seconds = push_text(program, line.master, text);
    double cpu = program.end();
    // With 10,000 sorted key times these are entries 5000 and 9900.
    return {seconds, cpu, keys[keys.size() / 2], keys[keys.size() * 99 / 100]};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_talk DSZ [ROUNDS]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    daxi::test::TempDir work;
    const std::vector<std::string> ours{argv[1], "port", "LINE", "speed", "115200", "d", "t"};
    const std::vector<std::string> theirs{"picocom", "--nolock", "-b", "115200", "LINE"};
    for (const auto& [what, text] : {std::pair{"text", make_text()}, std::pair{"78-asterisk lines", make_stars()}}) {
        std::vector<Round> our_rounds, their_rounds;
        try {
            for (int i = 0; i < rounds; ++i) {
                our_rounds.push_back(run(ours, "talking on", work.str(), text));
                their_rounds.push_back(run(theirs, "Terminal ready", work.str(), text));
            }
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "bench_talk: %s\n", failure.what());
            return 1;
        }
        auto pick = [](const std::vector<Round>& all, double Round::*field) {
            std::vector<double> values;
            for (const auto& round : all)
                values.push_back(round.*field);
            return median(values);
        };
        const double mib = double(text_size) / (1024 * 1024);
        std::printf("%s:\n", what);
        for (const auto& [name, all] : {std::pair{"dsz t", &our_rounds}, std::pair{"picocom", &their_rounds}}) {
            std::printf("%-8s 64 MiB in %.3f s (%.1f MiB/s), CPU %.2f ms per MiB; key to line median %.1f us, p99 %.1f us\n",
                        name, pick(*all, &Round::seconds), mib / pick(*all, &Round::seconds),
                        1000 * pick(*all, &Round::cpu_seconds) / mib, pick(*all, &Round::key_median),
                        pick(*all, &Round::key_p99));
        }
        std::printf("ratio dsz t / picocom (median of %d rounds): time %.2f, CPU %.2f, key median %.2f, key p99 %.2f\n",
                    rounds, pick(our_rounds, &Round::seconds) / pick(their_rounds, &Round::seconds),
                    pick(our_rounds, &Round::cpu_seconds) / pick(their_rounds, &Round::cpu_seconds),
                    pick(our_rounds, &Round::key_median) / pick(their_rounds, &Round::key_median),
                    pick(our_rounds, &Round::key_p99) / pick(their_rounds, &Round::key_p99));
    }
    return 0;
}
