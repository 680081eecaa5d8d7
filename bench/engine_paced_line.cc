// Our transfer engines on a line paced like a real 115200 bps port, beside
// lrzsz on the same line: each protocol's row sends one file from start to
// exit, our sender to our receiver and lrzsz's to lrzsz's, and prints the
// share of the line's capacity the file's bytes used. One row per protocol.
//
// bench_engine_paced_line [LATENCY_MS...]   (default: 2 16)
#include "block_engines.hh"
#include "zmodem_engines.hh"
#include "engine_pump.hh"
#include "memory_hosts.hh"
#include "bench_process.hh"
#include "paced_relay.hh"
#include "sample_files.hh"
#include "temp_dir.hh"
#include "test_files.hh"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace daxi;
using bench::Clock;
using Factory = std::unique_ptr<protocol::Engine> (*)(const protocol::SenderOptions&, protocol::SendHost&);
using ReceiverFactory = std::unique_ptr<protocol::Engine> (*)(const protocol::ReceiverOptions&,
                                                               protocol::ReceiveHost&);

struct Row {
    const char* name;
    protocol::Protocol protocol;
    std::size_t block_size;
    Factory make_sender;
    ReceiverFactory make_receiver;
    std::size_t bytes;
    // lrzsz's pair on the same line; the file's name goes after the sender's words.
    std::vector<std::string> lrzsz_sender;
    std::vector<std::string> lrzsz_receiver;
    const char* lrzsz_note;
    double target_percent;
    int target_latency_ms;  // the latency the target is for; 0: every one
};

const Row rows[] = {
    {"XMODEM-1k", protocol::Protocol::xmodem, 1024, protocol::make_block_sender, protocol::make_block_receiver,
     60 * 1024, {"sx", "-k"}, {"rx", "-c", "got.bin"}, "sx -k | rx -c", 88, 2},
    {"YMODEM-1k", protocol::Protocol::ymodem, 1024, protocol::make_block_sender, protocol::make_block_receiver,
     60 * 1024, {"sb", "-k"}, {"rb"}, "sb -k | rb", 90, 2},
    {"YMODEM-g", protocol::Protocol::ymodem_g, 1024, protocol::make_block_sender, protocol::make_block_receiver,
     60 * 1024, {"sb", "-k"}, {"rb"}, "sb -k | rb (lrzsz receives no -g)", 96, 16},
    {"ZMODEM", protocol::Protocol::zmodem, 1024, protocol::make_zmodem_sender, protocol::make_zmodem_receiver,
     120 * 1024, {"sz"}, {"rz"}, "sz | rz", 96.5, 0},
};

// One bit in 10^5 flipped: per byte of eight bits.
constexpr double noise_per_byte = 8e-5;

void nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Seconds from start to exit, or -1 when the file did not arrive whole.
double ours(const Row& row, const std::string& data, std::chrono::milliseconds latency, double flip_rate = 0)
{
    int to_sender[2], to_receiver[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_sender);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_receiver);
    for (int fd : {to_sender[0], to_sender[1], to_receiver[0], to_receiver[1]}) {
        nonblocking(fd);
        bench::shallow(fd);
    }
    test::MemoryFile file;
    file.info.name = "FILE.BIN";
    file.data = data;
    test::MemorySendHost send_host({file});
    test::MemoryReceiveHost receive_host;
    protocol::SenderOptions sender_options;
    sender_options.protocol = row.protocol;
    sender_options.block_size = row.block_size;
    protocol::ReceiverOptions receiver_options;
    receiver_options.protocol = row.protocol;
    auto sender = row.make_sender(sender_options, send_host);
    auto receiver = row.make_receiver(receiver_options, receive_host);
    std::atomic<int> running{2};
    auto began = Clock::now();
    std::thread send([&] {
        test::pump_engine(*sender, to_sender[0], std::chrono::minutes(2));
        --running;
    });
    std::thread receive([&] {
        test::pump_engine(*receiver, to_receiver[0], std::chrono::minutes(2));
        --running;
    });
    bench::relay_paced(to_sender[1], to_receiver[1], latency, flip_rate, [&] { return running == 0; });
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    send.join();
    receive.join();
    for (int fd : {to_sender[0], to_sender[1], to_receiver[0], to_receiver[1]})
        ::close(fd);
    bool whole = receiver->outcome().kind == protocol::Outcome::Kind::complete &&
                 sender->outcome().kind == protocol::Outcome::Kind::complete && receive_host.files().size() == 1 &&
                 receive_host.files()[0].data.compare(0, data.size(), data) == 0;
    if (!whole && flip_rate == 0)
        std::fprintf(stderr, "%s: ours failed: %s / %s\n", row.name, sender->outcome().reason.c_str(),
                     receiver->outcome().reason.c_str());
    return whole ? seconds : -1;
}

double lrzsz(const Row& row, const std::string& data, std::chrono::milliseconds latency, double flip_rate = 0)
{
    test::TempDir work;
    std::filesystem::create_directories(work / "inbox");
    test::write_file(work / "FILE.BIN", data);
    int to_sender[2], to_receiver[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_sender);
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_receiver);
    for (int fd : {to_sender[0], to_sender[1], to_receiver[0], to_receiver[1]})
        bench::shallow(fd);
    std::vector<std::string> sender_words = row.lrzsz_sender;
    sender_words.push_back("FILE.BIN");
    auto began = Clock::now();
    bench::ChildProcess receiver(row.lrzsz_receiver, {.cwd = work / "inbox", .in = to_receiver[0], .out = to_receiver[0]});
    bench::ChildProcess sender(sender_words, {.cwd = work.str(), .in = to_sender[0], .out = to_sender[0]});
    ::close(to_sender[0]);
    ::close(to_receiver[0]);
    nonblocking(to_sender[1]);
    nonblocking(to_receiver[1]);
    bench::relay_paced(to_sender[1], to_receiver[1], latency, flip_rate, [&] {
        bool a = sender.poll().has_value();
        bool b = receiver.poll().has_value();
        return (a && b) || Clock::now() - began > std::chrono::minutes(2);
    });
    double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    ::close(to_sender[1]);
    ::close(to_receiver[1]);
    int sender_status = sender.poll().value_or(bench::ChildEnd{}).status;
    int receiver_status = receiver.poll().value_or(bench::ChildEnd{}).status;
    std::string got = test::read_file(work.path() / "inbox" / (row.lrzsz_receiver.size() > 1 ? "got.bin" : "FILE.BIN"));
    bool whole = sender_status == 0 && receiver_status == 0 && got.compare(0, data.size(), data) == 0;
    if (!whole && flip_rate == 0)
        std::fprintf(stderr, "%s: lrzsz failed (status %d / %d)\n", row.name, sender_status, receiver_status);
    return whole ? seconds : -1;
}

std::string percent(double value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> latencies;
    for (int i = 1; i < argc; ++i)
        latencies.push_back(std::atoi(argv[i]));
    if (latencies.empty())
        latencies = {2, 16};
    std::printf("Start to exit on a line paced at 115200 bps (%.0f bytes/s each way): share of its capacity\n",
                bench::bytes_per_second);
    std::printf("%-10s %7s %6s %9s %8s %8s  %s\n", "protocol", "latency", "KiB", "ours", "lrzsz", "ratio",
                "target / baseline");
    bool met = true;
    for (const Row& row : rows)
        for (int ms : latencies) {
            std::string data = bench::paced_line_bytes(row.bytes);
            std::chrono::milliseconds latency(ms);
            double ideal = double(row.bytes) / bench::bytes_per_second;
            double our_seconds = ours(row, data, latency);
            double their_seconds = lrzsz(row, data, latency);
            double our_share = our_seconds > 0 ? 100 * ideal / our_seconds : 0;
            double their_share = their_seconds > 0 ? 100 * ideal / their_seconds : 0;
            bool targeted = row.target_latency_ms == 0 || row.target_latency_ms == ms;
            bool ok = !targeted || our_share >= row.target_percent;
            met = met && ok;
            std::printf("%-10s %4d ms %6zu %7.1f %% %6.1f %% %8.2f  %s%s\n", row.name, ms, row.bytes / 1024,
                        our_share, their_share, their_share > 0 ? our_share / their_share : 0.0,
                        targeted ? (std::string(">= ") + percent(row.target_percent) + " %" +
                                    (ok ? " met" : " MISSED") + "; ")
                                       .c_str()
                                 : "",
                        row.lrzsz_note);
        }
    // One flipped bit in 10^5 each way, at the first latency: what arrives
    // whole, and how fast. YMODEM-g has no retry, so it is expected to fail.
    std::printf("\nThe same with one bit in 10^5 flipped each way, %d ms: goodput as a share of the line\n",
                latencies.front());
    for (const Row& row : rows) {
        std::string data = bench::paced_line_bytes(row.bytes);
        std::chrono::milliseconds latency(latencies.front());
        double ideal = double(row.bytes) / bench::bytes_per_second;
        auto share = [&](double seconds) {
            return seconds > 0 ? std::to_string(int(1000 * ideal / seconds) / 10.0).substr(0, 4) + " %" : "failed";
        };
        std::printf("%-10s %4d ms %6zu %9s %8s  %s\n", row.name, latencies.front(), row.bytes / 1024,
                    share(ours(row, data, latency, noise_per_byte)).c_str(),
                    share(lrzsz(row, data, latency, noise_per_byte)).c_str(), row.lrzsz_note);
    }
    return met ? 0 : 1;
}
