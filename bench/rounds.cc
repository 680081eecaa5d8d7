#include "rounds.hh"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace daxi::bench {

std::vector<int> turn_order(int round, int ways)
{
    std::vector<int> order;
    for (int turn = 0; turn < ways; ++turn)
        order.push_back((round + turn) % ways);
    return order;
}

RoundTimes timed_rounds(int rounds, std::span<const char* const> names, const std::function<double(int way)>& once)
{
    const int ways = int(names.size());
    RoundTimes times;
    times.seconds.resize(names.size());
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:", round + 1);
        for (int way : turn_order(round, ways)) {
            double seconds = once(way);
            if (seconds < 0) {
                times.failed = way;
                return times;
            }
            times.seconds[size_t(way)].push_back(seconds);
            std::printf(" %s %.3f s;", names[size_t(way)], seconds);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    return times;
}

std::optional<DszRounds> dsz_and_rounds(int argc, char** argv, int fallback)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DSZ [ROUNDS]\n", argv[0]);
        return std::nullopt;
    }
    return DszRounds{std::filesystem::absolute(argv[1]).string(), argc > 2 ? std::max(1, std::atoi(argv[2])) : fallback};
}

} // namespace daxi::bench
