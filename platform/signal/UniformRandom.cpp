#include "platform/signal/UniformRandom.h"

#include <cmath>

namespace platform::signal {

void fillUniform(float* dst, int32_t count, float low, float high, uint32_t& seed) noexcept
{
    const double span = static_cast<double>(high) - static_cast<double>(low);
    // Rounding to float may land on high itself; keep the interval half-open.
    const float top = std::nextafter(high, low);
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
