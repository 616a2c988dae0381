// Musical time in fixed point: beat positions and distances are signed 64-bit
// 32.32 values in quarter-note beats (1.0 beat = 2^32); sample offsets inside
// a block are signed 32-bit 24.8 values (sample index << 8, the low byte
// orders events that share a sample).
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

inline constexpr int64_t kOneBeat = int64_t{1} << 32;

// Double to int64 as the processor's truncating conversion does it: toward
// zero, and the "integer indefinite" INT64_MIN for NaN and for values outside
// the int64 range (a plain cast would be undefined there).
constexpr int64_t truncateToInt64(double x) noexcept VANTOR_NONBLOCKING
{
    // 2^63 is exact in double; every double below it and at least -2^63 fits.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

// a + b with two's-complement wrap-around instead of undefined overflow.
constexpr int64_t wrappingAdd(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrappingSubtract(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

} // namespace engine
