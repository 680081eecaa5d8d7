// Transfers on a line paced like a real 115200 bps port (8N1: 11520 bytes a
// second each way), start to exit, one row per way of running one: our
// engine against lrzsz, lrzsz against itself, dsz against lrzsz. Each side
// sits on a socketpair (dsz on a pseudo-terminal); this program relays
// between them, letting each direction through no faster than the port
// would, each byte held LATENCY_MS as a USB adapter's latency timer holds
// it, and, when asked, flipping bits at a seeded rate. Prints each row's time
// and the share of the line's capacity the file's bytes used.
//
// bench_paced_line DSZ LATENCY_MS [FLIPS_PER_BIT [ROWS]]   (ROWS: rows whose label holds it)
#include "engine_pump.hh"
#include "engine.hh"
#include "memory_hosts.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using daxi::protocol::Protocol;
constexpr double bytes_per_second = 115200.0 / 10;
constexpr auto run_bound = std::chrono::seconds(300);
// What a port holds on its way out, as a UART's buffer and a driver's do:
// a sender that writes ahead waits, as it would on a real port, and what it
// wrote before the receiver asked again is never more than this.
constexpr std::size_t port_buffer = 4096;

// Socket buffers as small as the system allows, so that the sides feel the
// line's pace and not a socket's depth.
void shallow(int fd)
{
    int size = int(port_buffer);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

pid_t start(const std::vector<std::string>& argv, const std::string& cwd, int in_out)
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
        ::dup2(null, 2);
        ::setenv("DAXI_HOLD_SECONDS", "0", 1);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

// One direction of the port: what waits to go, and how much may have gone.
// A byte read becomes sendable latency after it was read, as a USB adapter
// holds what it receives until its latency timer runs out.
struct Direction {
    int from, to;
    std::chrono::milliseconds latency;
    double flips_per_bit;
    std::mt19937_64 random;
    std::deque<char> queue;
    std::deque<std::pair<Clock::time_point, size_t>> arrivals;  // when each run of bytes may go
    size_t ready = 0;
    double sent = 0;
    std::uint64_t until_flip = 0;
    Clock::time_point begun = Clock::now();

    Direction(int from_fd, int to_fd, std::chrono::milliseconds delay, double flips, unsigned seed)
        : from(from_fd), to(to_fd), latency(delay), flips_per_bit(flips), random(seed)
    {
        next_flip();
    }
    void next_flip()
    {
        if (flips_per_bit > 0)
            until_flip = std::geometric_distribution<std::uint64_t>(flips_per_bit)(random);
    }
    void pump()
    {
        while (!arrivals.empty() && arrivals.front().first <= Clock::now()) {
            ready += arrivals.front().second;
            arrivals.pop_front();
        }
        double allowed = std::chrono::duration<double>(Clock::now() - begun).count() * bytes_per_second - sent;
        // An idle port does not save up capacity.
        if (ready == 0 && allowed > 16) {
            sent += allowed - 16;
            return;
        }
        size_t n = std::min(ready, size_t(std::max(0.0, allowed)));
        if (n == 0)
            return;
        std::string chunk(queue.begin(), queue.begin() + long(n));
        ssize_t written = ::write(to, chunk.data(), chunk.size());
        if (written > 0) {
            queue.erase(queue.begin(), queue.begin() + written);
            ready -= size_t(written);
            sent += double(written);
        }
    }
    bool has_room() const { return queue.size() < port_buffer; }
    void take()
    {
        char buffer[port_buffer];
        ssize_t got = ::read(from, buffer, port_buffer - queue.size());
        if (got <= 0)
            return;
        if (flips_per_bit > 0) {
            // The noise: every data bit flips at the rate given.
            std::uint64_t bits = std::uint64_t(got) * 8;
            std::uint64_t at = 0;
            while (at + until_flip < bits) {
                at += until_flip;
                buffer[at / 8] = char(buffer[at / 8] ^ (1 << (at % 8)));
                ++at;
                next_flip();
            }
            until_flip -= bits - at;
        }
        queue.insert(queue.end(), buffer, buffer + got);
        arrivals.emplace_back(Clock::now() + latency, size_t(got));
    }
    bool idle() const { return queue.empty(); }
};

// One way of running a transfer.
struct Row {
    const char* label;
    enum class Kind { we_send, we_receive, lrzsz_pair, dsz_sends } kind;
    Protocol protocol;
    std::size_t bytes;
    std::vector<std::string> sender;    // the far sender (we_receive, lrzsz_pair) or dsz's words
    std::vector<std::string> receiver;  // the far receiver (we_send, lrzsz_pair, dsz_sends)
    bool on_noise;                      // also run on the noisy line
};

// FILE stands for the file's path in a row's words.
const Row rows[] = {
    {"ZMODEM, ours to rz", Row::Kind::we_send, Protocol::zmodem, 120 * 1024, {}, {"rz", "-q"}, true},
    {"ZMODEM, sz to ours", Row::Kind::we_receive, Protocol::zmodem, 120 * 1024, {"sz", "-q", "FILE"}, {}, true},
    {"ZMODEM, sz to rz", Row::Kind::lrzsz_pair, Protocol::zmodem, 120 * 1024, {"sz", "-q", "FILE"}, {"rz", "-q"},
     true},
    {"YMODEM, dsz sb to rb", Row::Kind::dsz_sends, Protocol::ymodem, 256 * 1024, {"sb"}, {"rb", "-q"}, false},
    {"YMODEM-1k, dsz sb -k to rb", Row::Kind::dsz_sends, Protocol::ymodem, 256 * 1024, {"sb", "-k"}, {"rb", "-q"},
     false},
};

std::vector<std::string> with_file(std::vector<std::string> words, const std::string& file)
{
    for (auto& word : words)
        if (word == "FILE")
            word = file;
    return words;
}

struct Outcome {
    double seconds = -1;
    std::string why;
};

// Waits for a child within the bound; kills it past it.
bool reap(pid_t pid, Clock::time_point give_up, int& status)
{
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (Clock::now() >= give_up) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        ::poll(nullptr, 0, 1);
    }
}

Outcome run(const Row& row, const std::string& dsz, std::chrono::milliseconds latency, double flips, unsigned seed)
{
    daxi::test::TempDir work;
    std::filesystem::create_directories(work / "inbox");
    std::string data = daxi::test::every_byte(row.bytes, 7);
    std::string file = work / "FILE.BIN";
    daxi::test::write_file(file, data);
    int a[2], b[2];  // a: the sending side's line, b: the receiving side's
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b);
    for (int fd : {a[0], a[1], b[0], b[1]})
        shallow(fd);
    int master = -1, slave = -1;
    int send_end = a[0];
    auto began = Clock::now();
    auto give_up = began + run_bound;
    pid_t far_sender = -1, far_receiver = -1;
    daxi::test::MemoryFile sent;
    sent.info.name = "FILE.BIN";
    sent.data = data;
    daxi::test::MemorySendHost send_host({sent});
    daxi::test::MemoryReceiveHost receive_host;
    std::unique_ptr<daxi::protocol::Engine> engine;
    std::thread ours;
    std::atomic<bool> ours_done{false};
    daxi::test::PumpResult pumped;
    auto run_ours = [&](int fd) {
        ours = std::thread([&, fd] {
            pumped = daxi::test::pump_engine(*engine, fd, run_bound);
            ours_done = true;
        });
    };
    switch (row.kind) {
    case Row::Kind::we_send: {
        daxi::protocol::SenderOptions options;
        options.protocol = row.protocol;
        engine = daxi::protocol::make_sender(options, send_host);
        ::fcntl(a[1], F_SETFL, ::fcntl(a[1], F_GETFL) | O_NONBLOCK);
        run_ours(a[1]);
        far_receiver = start(row.receiver, work / "inbox", b[1]);
        break;
    }
    case Row::Kind::we_receive: {
        daxi::protocol::ReceiverOptions options;
        options.protocol = row.protocol;
        engine = daxi::protocol::make_receiver(options, receive_host);
        ::fcntl(b[1], F_SETFL, ::fcntl(b[1], F_GETFL) | O_NONBLOCK);
        run_ours(b[1]);
        far_sender = start(with_file(row.sender, file), work.str(), a[1]);
        break;
    }
    case Row::Kind::lrzsz_pair:
        far_receiver = start(row.receiver, work / "inbox", b[1]);
        far_sender = start(with_file(row.sender, file), work.str(), a[1]);
        break;
    case Row::Kind::dsz_sends: {
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return {-1, "no pseudo-terminal"};
        ::setenv("DAXI_LOCK_DIR", work.str().c_str(), 1);
        std::vector<std::string> words{dsz, "port", name, "speed", "115200"};
        words.insert(words.end(), row.sender.begin(), row.sender.end());
        words.push_back(file);
        far_receiver = start(row.receiver, work / "inbox", b[1]);
        far_sender = start(words, work.str(), -1);
        send_end = master;
        break;
    }
    }
    // The children have their ends; ours stays open until it is done.
    int engine_fd = row.kind == Row::Kind::we_send ? a[1] : row.kind == Row::Kind::we_receive ? b[1] : -1;
    if (a[1] != engine_fd)
        ::close(a[1]);
    if (b[1] != engine_fd)
        ::close(b[1]);
    Direction out(send_end, b[0], latency, flips, seed), back(b[0], send_end, latency, flips, seed + 1);
    int sender_status = 0, receiver_status = 0;
    bool sender_ended = far_sender < 0, receiver_ended = far_receiver < 0;
    auto ended = [&] {
        if (!sender_ended && ::waitpid(far_sender, &sender_status, WNOHANG) == far_sender)
            sender_ended = true;
        if (!receiver_ended && ::waitpid(far_receiver, &receiver_status, WNOHANG) == far_receiver)
            receiver_ended = true;
        bool engine_ended = !engine || ours_done;
        return engine_ended && sender_ended && receiver_ended;
    };
    while (!ended() && Clock::now() < give_up) {
        pollfd fds[2] = {{send_end, short(out.has_room() ? POLLIN : 0), 0}, {b[0], short(back.has_room() ? POLLIN : 0), 0}};
        ::poll(fds, 2, 1);
        if (fds[0].revents & POLLIN)
            out.take();
        if (fds[1].revents & POLLIN)
            back.take();
        out.pump();
        back.pump();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(a[0]);
    ::close(b[0]);
    if (master >= 0)
        ::close(master), ::close(slave);
    if (!sender_ended)
        reap(far_sender, Clock::now(), sender_status);
    if (!receiver_ended)
        reap(far_receiver, Clock::now(), receiver_status);
    if (ours.joinable())
        ours.join();
    if (engine_fd >= 0)
        ::close(engine_fd);
    // The file as it arrived, on whichever side received it.
    std::string arrived;
    if (row.kind == Row::Kind::we_receive)
        arrived = receive_host.files().empty() ? std::string() : receive_host.files()[0].data;
    else
        arrived = daxi::test::read_file(work / "inbox/FILE.BIN");
    Outcome outcome;
    if (arrived != data)
        outcome.why = "the file arrived " + std::string(arrived.empty() ? "not at all" : "wrong");
    else if (engine && engine->outcome().kind != daxi::protocol::Outcome::Kind::complete)
        outcome.why = "ours: " + engine->outcome().reason;
    else if (far_sender >= 0 && (!WIFEXITED(sender_status) || WEXITSTATUS(sender_status) != 0))
        outcome.why = "the sender's status " + std::to_string(sender_status);
    else if (far_receiver >= 0 && (!WIFEXITED(receiver_status) || WEXITSTATUS(receiver_status) != 0))
        outcome.why = "the receiver's status " + std::to_string(receiver_status);
    else
        outcome.seconds = seconds;
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_paced_line DSZ LATENCY_MS [FLIPS_PER_BIT]\n");
        return 2;
    }
    // A side that has ended closes its socket: a write there is not fatal.
    ::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string dsz = std::filesystem::absolute(argv[1]).string();
    std::chrono::milliseconds latency(std::atoi(argv[2]));
    double flips = argc > 3 ? std::atof(argv[3]) : 0;
    std::string only = argc > 4 ? argv[4] : "";
    std::printf("A line paced at 115200 bps (%.0f bytes/s each way), %d ms latency each way", bytes_per_second,
                int(latency.count()));
    if (flips > 0)
        std::printf(", one bit in %.0f flipped (median of 5 seeds)", 1 / flips);
    std::printf("\n");
    int failures = 0;
    for (const Row& row : rows) {
        if ((flips > 0 && !row.on_noise) || std::string(row.label).find(only) == std::string::npos)
            continue;
        std::vector<double> times;
        std::string why;
        for (unsigned seed = 1; seed <= (flips > 0 ? 5u : 1u); ++seed) {
            Outcome outcome = run(row, dsz, latency, flips, seed);
            if (outcome.seconds < 0)
                why = outcome.why;
            else
                times.push_back(outcome.seconds);
        }
        if (times.empty()) {
            std::printf("%-28s failed: %s\n", row.label, why.c_str());
            ++failures;
            continue;
        }
        std::sort(times.begin(), times.end());
        double seconds = times[times.size() / 2];
        std::printf("%-28s %7zu bytes %6.2f s  %5.1f %% of the line", row.label, row.bytes, seconds,
                    100.0 * double(row.bytes) / seconds / bytes_per_second);
        if (flips > 0) {
            std::printf("  (%zu of 5 whole%s%s:", times.size(), why.empty() ? "" : "; ", why.c_str());
            for (double t : times)
                std::printf(" %.1f", t);
            std::printf(" s)");
        }
        std::printf("\n");
    }
    return failures == 0 ? 0 : 1;
}
