// The middle of a benchmark's samples (the upper one of an even count), and
// the fastest, the one least disturbed by other load on the machine.
#pragma once

#include <algorithm>
#include <vector>

namespace daxi::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

} // namespace daxi::bench
