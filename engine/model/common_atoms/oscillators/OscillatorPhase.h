// The phase arithmetic of the sine-like oscillators: a 32-bit phase that
// wraps (2^32 is one cycle; read as a signed number, -2^31 is -pi) and the
// parabolic sine read from it. Plain functions for the audio threads.
#pragma once

#include "base/core/system/Realtime.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zrv::common_atoms {

inline constexpr double kPhaseUnitsPerCycle = 4294967296.0; // 2^32

// A phase step of `units` (cycles x 2^32), truncated towards zero and
// wrapped modulo 2^32, so that a step of half a cycle or more aliases
// deterministically; NaN and infinities count as 0.
inline int32_t wrappedPhaseStep(double units) noexcept VANTOR_NONBLOCKING
{
    if (!std::isfinite(units))
        return 0;
    const double wrapped = std::fmod(std::trunc(units), kPhaseUnitsPerCycle); // exact
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(wrapped)));
}

// Phase units per hertz at a sample rate (0 for a rate that is not
// positive).
inline double phaseUnitsPerHertz(double sampleRate) noexcept VANTOR_NONBLOCKING
{
    return sampleRate > 0.0 ? kPhaseUnitsPerCycle / sampleRate : 0.0;
}

// a + b modulo 2^32.
inline int32_t addPhase(int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a x n modulo 2^32.
inline int32_t scalePhase(int32_t a, uint32_t n) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * n);
}

// The phase as x in [-1, 1): x = 1 is +pi.
inline float phaseToUnit(int32_t phase) noexcept VANTOR_NONBLOCKING { return static_cast<float>(phase) * 0x1p-31f; }

// 4 (x - x |x|), a parabola through sin(pi x) at x = 0, +-1/2 and +-1.
inline float parabolicSine(float x) noexcept VANTOR_NONBLOCKING { return 4.0f * (x - x * std::fabs(x)); }

// The parabola refined: 0.225 (y |y| - y) + y.
inline float refinedSine(float y) noexcept VANTOR_NONBLOCKING { return 0.225f * (y * std::fabs(y) - y) + y; }

// Every channel of frame j of a per-sample buffer of `channels` set to value.
inline void putFrameToAll(float* samples, uint32_t channels, int32_t j, float value) noexcept VANTOR_NONBLOCKING
{
    float* frame = samples + static_cast<std::ptrdiff_t>(j) * channels;
    for (uint32_t c = 0; c < channels; ++c)
        frame[c] = value;
}

} // namespace zrv::common_atoms
