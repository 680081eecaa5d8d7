// What decoding and reading a key costs: the decoder alone over the whole
// sequence table, keys read through a pipe byte by byte, and how long a
// lone Esc takes to come out (the escape wait).
#include "key_decoder.hh"
#include "key_reader.hh"
#include "key_table.hh"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A mix of what users press: letters, F-keys in three forms, cursor keys
// with modifiers, Alt+letter, an unknown sequence.
const std::string mixed = std::string("a\x1bOP\x1b[[A\x1b[11~\x1b[1;5A\x1b[24;3~\x1bx\r\x1b[99~") + "\x1b[6~";
constexpr int keys_in_mixed = 10;

double decoder_ns_per_key(const daxi::KeyTable& table, int rounds)
{
    long decoded = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::string_view rest(mixed);
        while (!rest.empty()) {
            const auto d = daxi::decode_key(rest, table, false);
            rest.remove_prefix(d.length);
            ++decoded;
        }
    }
    const std::chrono::duration<double, std::nano> spent = Clock::now() - start;
    return spent.count() / static_cast<double>(decoded);
}

double pipe_keys_per_second(const daxi::KeyTable& table, int rounds)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    std::thread writer([&] {
        for (int r = 0; r < rounds; ++r)
            if (write(fds[1], mixed.data(), mixed.size()) < 0)
                break;
        close(fds[1]);
    });
    daxi::TerminalMode mode(fds[0]);
    daxi::KeyReader reader(fds[0], mode, table);
    long codes = 0;
    const auto start = Clock::now();
    while (reader.read_key())
        ++codes;
    const std::chrono::duration<double> spent = Clock::now() - start;
    writer.join();
    close(fds[0]);
    (void)codes;
    return static_cast<double>(rounds) * keys_in_mixed / spent.count();
}

double lone_escape_ms()
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    daxi::TerminalMode mode(fds[0]);
    daxi::KeyReader reader(fds[0], mode, daxi::builtin_key_sequences());
    if (write(fds[1], "\x1b", 1) != 1)
        return 0;
    const auto start = Clock::now();
    reader.read_key();
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    close(fds[0]);
    close(fds[1]);
    return spent.count();
}

} // namespace

int main()
{
    const daxi::KeyTable table = daxi::builtin_key_sequences();
    std::printf("sequence table: %zu rows\n", table.size());
    std::printf("decoder: %.0f ns per key\n", decoder_ns_per_key(table, 20000));
    std::printf("read through a pipe: %.0f keys per second\n", pipe_keys_per_second(table, 20000));
    std::printf("lone Esc comes out after %.1f ms (escape wait %lld ms)\n", lone_escape_ms(),
                static_cast<long long>(daxi::escape_wait.count()));
    return 0;
}
