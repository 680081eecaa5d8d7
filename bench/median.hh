// The middle of a benchmark's samples (the upper one of an even count).
#pragma once

#include <algorithm>
#include <vector>

namespace daxi::bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace daxi::bench
