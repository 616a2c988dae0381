// Percentiles of lateness samples (nanoseconds), reported in microseconds:
// what the timing benchmarks print for a paced path and its baseline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct Percentiles {
    double p50, p99, max;
};

inline Percentiles percentiles(std::vector<int64_t> lateness)
{
    if (lateness.empty())
        return {0, 0, 0};
    std::sort(lateness.begin(), lateness.end());
    const auto at = [&](double q) {
        return static_cast<double>(lateness[static_cast<size_t>(q * static_cast<double>(lateness.size() - 1))]) /
               1000.0;
    };
    return {at(0.5), at(0.99), static_cast<double>(lateness.back()) / 1000.0};
}

} // namespace bench
