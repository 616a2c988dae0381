// What the stretch workers' .cpp files share: the block loop of at most
// 1024 frames and the checked conversions of real values to 32.32 steps and
// frame counts.
// Internal to engine/media/timestretch.
#pragma once

#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace zrv::core::stretch_detail {

// Runs a worker's block body over pieces of at most 1024 frames, each
// written through one write of two stack arrays.
template <typename Body>
void forEachBlock(StretchOutputWriter& out, int32_t frameCount, Body&& body) noexcept VANTOR_NONBLOCKING
{
    float left[kStretchBlockFrames];
    float right[kStretchBlockFrames];
    for (int32_t done = 0; done < frameCount;) {
        const int32_t n = std::min(kStretchBlockFrames, frameCount - done);
        body(left, right, n);
        out.write(n, left, right);
        done += n;
    }
}

// A 32.32 value from a real one, truncated; NaN and values out of range
// give 0 (for a step: a stopped head).
inline int64_t fixedOf(double value) noexcept VANTOR_NONBLOCKING
{
    const double scaled = value * 0x1p32;
    if (!(std::fabs(scaled) < 0x1p62))
        return 0;
    return static_cast<int64_t>(scaled);
}

inline int64_t stepOf(float ratio) noexcept VANTOR_NONBLOCKING { return fixedOf(static_cast<double>(ratio)); }

// A real count of frames as an int64, truncated; NaN and values beyond
// +-2^62 give `otherwise`.
inline int64_t wholeFramesOf(double frames, int64_t otherwise = 0) noexcept VANTOR_NONBLOCKING
{
    if (!(std::fabs(frames) < 0x1p62))
        return otherwise;
    return static_cast<int64_t>(frames);
}

// A real count of frames as an int32, truncated and limited to lo ... hi;
// NaN gives lo.
inline int32_t clampedFrames(double frames, int32_t lo, int32_t hi) noexcept VANTOR_NONBLOCKING
{
    if (!(frames >= static_cast<double>(lo)))
        return lo;
    if (!(frames < static_cast<double>(hi)))
        return hi;
    return static_cast<int32_t>(frames);
}

// The output ring is read by the audio thread while a late job may still
// write it (an underrun before it is seen): relaxed atomic accesses, plain
// moves on x86, keep that a defined race.
inline float loadRing(const float* ring, int32_t index) noexcept VANTOR_NONBLOCKING
{
    return std::atomic_ref<const float>(ring[index]).load(std::memory_order_relaxed);
}

inline void storeRing(float* ring, int32_t index, float value) noexcept VANTOR_NONBLOCKING
{
    std::atomic_ref<float>(ring[index]).store(value, std::memory_order_relaxed);
}

} // namespace zrv::core::stretch_detail
