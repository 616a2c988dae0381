// Float to integer sample conversion: scale, truncate toward zero, hold to
// the width's range. Written out so that NaN and out-of-range values have a
// defined result (a plain cast would be undefined behaviour there): values
// at or beyond full scale give the extreme code of their sign, NaN gives 0.
#pragma once

#include <cstdint>

namespace engine {

// Truncates v toward zero into [lo, hi]; NaN gives 0. lo must be exact as a
// float; hi may round up (2^31 - 1 becomes 2^31), which the "at or above"
// test covers: every value left for the cast truncates into [lo, hi].
constexpr int32_t truncateToRange(float v, int32_t lo, int32_t hi) noexcept
{
    if (!(v == v))
        return 0;
    if (v >= static_cast<float>(hi))
        return hi;
    if (v <= static_cast<float>(lo))
        return lo;
    return static_cast<int32_t>(v);
}

constexpr int16_t floatToInt16(float x) noexcept
{
    return static_cast<int16_t>(truncateToRange(x * 32768.0f, -32768, 32767));
}

// The 24-bit code in the low bits of an int32.
constexpr int32_t floatToInt24(float x) noexcept { return truncateToRange(x * 8388608.0f, -8388608, 8388607); }

constexpr int32_t floatToInt32(float x) noexcept { return truncateToRange(x * 2147483648.0f, INT32_MIN, INT32_MAX); }

// Stores a 24-bit code as 3 bytes, little-endian.
inline void storeInt24(uint8_t* p, int32_t code) noexcept
{
    const uint32_t u = static_cast<uint32_t>(code);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
}

} // namespace engine
