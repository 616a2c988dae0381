#include "platform/signal/UniformRandom.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace platform::signal {

namespace {

// The float next to high towards low (low < high), as std::nextafter gives.
float belowTowards(float high, float low) noexcept VANTOR_NONBLOCKING
{
    if (high != high || low != low)
        return high + low; // NaN
    if (high == 0.0f)
        return -std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<uint32_t>(high);
    return std::bit_cast<float>(high > 0.0f ? bits - 1 : bits + 1);
}

} // namespace

void fillUniform(float* dst, int32_t count, float low, float high, uint32_t& seed) noexcept VANTOR_NONBLOCKING
{
    const double span = static_cast<double>(high) - static_cast<double>(low);
    // Rounding to float may land on high itself; keep the interval half-open.
    const float top = belowTowards(high, low);
    uint32_t state = seed;
    for (int32_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double unit = static_cast<double>(state >> 8) * 0x1p-24;
        const float v = static_cast<float>(static_cast<double>(low) + span * unit);
        dst[i] = v < high ? v : top;
    }
    seed = state;
}

} // namespace platform::signal
