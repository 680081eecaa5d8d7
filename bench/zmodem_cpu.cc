// CPU time per MiB of a 64 MiB ZMODEM transfer on a socketpair, no pacing:
// our sender against rz and sz against our receiver, beside sz against rz.
// Each side's time is its own (a thread's for our engine, a child's rusage
// for lrzsz); the median of three runs.
//
// bench_zmodem_cpu [MIB]
#include "bench_process.hh"
#include "engine_pump.hh"
#include "memory_hosts.hh"
#include "median.hh"
#include "temp_dir.hh"
#include "test_files.hh"
#include "zmodem_engines.hh"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace daxi;

// The child's CPU seconds, once it has ended; negative when it failed.
double child_cpu(bench::ChildProcess& child)
{
    bench::ChildEnd end = child.wait();
    return end.succeeded() ? end.cpu_seconds : -1;
}

double thread_cpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Sides {
    double sender = -1, receiver = -1;  // CPU seconds
};

enum class Way { ours_to_rz, sz_to_ours, sz_to_rz };

Sides run(Way way, const std::string& data)
{
    test::TempDir work;
    test::write_file(work / "big.bin", data);
    std::string inbox = work / "inbox";
    ::mkdir(inbox.c_str(), 0700);
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    Sides sides;
    auto bound = std::chrono::minutes(5);
    const std::vector<std::string> rz{"rz", "-q"}, sz{"sz", "-q", "big.bin"};
    if (way == Way::sz_to_rz) {
        bench::ChildProcess receiver(rz, {.cwd = inbox, .in = pair[1], .out = pair[1]});
        bench::ChildProcess sender(sz, {.cwd = work.str(), .in = pair[0], .out = pair[0]});
        ::close(pair[0]);
        ::close(pair[1]);
        sides.sender = child_cpu(sender);
        sides.receiver = child_cpu(receiver);
        if (test::read_file(inbox + "/big.bin") != data)
            sides.receiver = -1;
        return sides;
    }
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    test::MemoryFile file;
    file.info.name = "big.bin";
    file.data = data;
    test::MemorySendHost send_host({file});
    test::MemoryReceiveHost receive_host;
    bool to_rz = way == Way::ours_to_rz;
    bench::ChildProcess far(to_rz ? rz : sz, {.cwd = to_rz ? inbox : work.str(), .in = pair[1], .out = pair[1]});
    ::close(pair[1]);
    double ours = -1;
    std::thread engine_thread([&] {
        std::unique_ptr<protocol::Engine> engine =
            way == Way::ours_to_rz ? protocol::make_zmodem_sender({}, send_host)
                                   : protocol::make_zmodem_receiver({}, receive_host);
        double before = thread_cpu();
        auto result = test::pump_engine(*engine, pair[0], bound);
        if (result.finished && engine->outcome().kind == protocol::Outcome::Kind::complete)
            ours = thread_cpu() - before;
    });
    engine_thread.join();
    ::close(pair[0]);
    double theirs = child_cpu(far);
    if (way == Way::ours_to_rz) {
        sides.sender = ours;
        sides.receiver = test::read_file(inbox + "/big.bin") == data ? theirs : -1;
    } else {
        sides.sender = theirs;
        bool whole = receive_host.files().size() == 1 && receive_host.files()[0].data == data;
        sides.receiver = whole ? ours : -1;
    }
    return sides;
}

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t mib = argc > 1 ? std::size_t(std::atoi(argv[1])) : 64;
    std::string data = test::every_byte(mib << 20, 5);
    std::printf("ZMODEM, %zu MiB on a socketpair: CPU milliseconds per MiB, each side (median of 3)\n", mib);
    struct Row {
        const char* label;
        Way way;
    } rows[] = {{"ours -> rz", Way::ours_to_rz}, {"sz -> ours", Way::sz_to_ours}, {"sz -> rz", Way::sz_to_rz}};
    std::printf("%-14s %10s %10s\n", "", "sender", "receiver");
    for (const Row& row : rows) {
        std::vector<double> sender, receiver;
        for (int i = 0; i < 3; ++i) {
            Sides sides = run(row.way, data);
            if (sides.sender < 0 || sides.receiver < 0) {
                std::printf("%-14s failed\n", row.label);
                return 1;
            }
            sender.push_back(sides.sender);
            receiver.push_back(sides.receiver);
        }
        std::printf("%-14s %10.2f %10.2f\n", row.label, 1000 * bench::median(sender) / double(mib),
                    1000 * bench::median(receiver) / double(mib));
    }
    return 0;
}
