// Synthetic test signals for the onset finder: silence with decaying noise
// bursts at known times.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vamp::onset::testing {

// Deterministic white noise in [-1, 1).
inline std::vector<float> noise(size_t n, uint32_t seed = 777)
{
    std::vector<float> v(n);
    uint32_t s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        x = static_cast<float>(s >> 8) * 0x1p-23f - 1.0f;
    }
    return v;
}

// `frames` samples of silence with a burst of noise (amplitude `level`,
// decaying by 1/e every 20 ms) starting at each of `starts` (samples).
inline std::vector<float> bursts(size_t frames, const std::vector<size_t>& starts, float rate, float level = 0.5f)
{
    std::vector<float> x(frames, 0.0f);
    const auto n = noise(frames, 4242);
    const size_t length = static_cast<size_t>(0.2f * rate);
    for (size_t start : starts)
        for (size_t i = 0; i < length && start + i < frames; ++i)
            x[start + i] += level * n[start + i] * std::exp(-static_cast<float>(i) / (0.02f * rate));
    return x;
}

} // namespace vamp::onset::testing
