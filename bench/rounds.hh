// Benchmarks that time a few ways of doing one thing side by side run them
// in rounds, each way once a round, and take turns at going first so that
// none always follows another's writes.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace daxi::bench {

// The ways in the order they go in this round: 0 first in round 0, 1 first
// in round 1, and so on.
std::vector<int> turn_order(int round, int ways);

// Each way's seconds, by way; failed is the way whose run failed, if one did
// (the rounds stop there).
struct RoundTimes {
    std::vector<std::vector<double>> seconds;
    int failed = -1;
};

// Runs once(way) for every way named, rounds rounds, printing a line a round
// ("round N: NAME S s; ..."). once returns seconds, or a negative number
// when the run failed or its copy differs; the failure's line is left open
// for the caller's message.
RoundTimes timed_rounds(int rounds, std::span<const char* const> names, const std::function<double(int way)>& once);

// The words DSZ [ROUNDS] of a benchmark that runs dsz beside a baseline.
struct DszRounds {
    std::string dsz;  // absolute
    int rounds;       // at least one
};
// From argv, rounds being fallback when not given; nullopt, after printing
// the usage line, when DSZ is missing.
std::optional<DszRounds> dsz_and_rounds(int argc, char** argv, int fallback);

} // namespace daxi::bench
