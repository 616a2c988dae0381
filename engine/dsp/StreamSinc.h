// Band-limited reads of disk-streamed samples through the shared sinc
// tables (SincTables.h), at a 32.32 frame position and a 32.32 playback
// rate.
//
// The rate picks the set (sharedSincSet) and so the taps N; the first tap
// is at frame (position >> 32) - (N/2 - 1) and the phase row is the top ten
// bits of the position's fraction (no interpolation between rows). The
// frames come from a cache of 128 frames per channel that the caller keeps
// across calls; it is refilled from the stream only when the taps leave it,
// at most once per 128 - N frames of steady playback.
//
// A stream is anything with the sample stream's reading protocol:
// beginRead registers a reader (spinning while the stream's loader holds
// readers off), copyFrames copies 128 frames of one channel from a frame
// position, endRead deregisters. The readers hold the registration only for
// the copy. Audio threads; nothing here locks or allocates.
#pragma once

#include "engine/dsp/SincTables.h"

#include "base/core/system/Realtime.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace engine {

template <typename Stream>
concept SincStream = requires(Stream& stream, float* destination, uint32_t channel, int64_t position)
{
    stream.beginRead();
    stream.copyFrames(destination, channel, position);
    stream.endRead();
};

inline constexpr int32_t kStreamSincCacheFrames = 128;

// The caller's window on the stream: the first cached frame, then 128
// frames of channel 0 (and 128 of channel 1 for the stereo reader). A new
// cache holds nothing.
template <int32_t Channels>
struct StreamSincCache {
    static_assert(Channels == 1 || Channels == 2);
    int64_t firstFrame = std::numeric_limits<int64_t>::min();
    alignas(32) float frames[Channels * kStreamSincCacheFrames] = {};
};

namespace detail {

// The set, its taps and the cache index of the first tap, refilling the
// cache when the taps leave it.
template <int32_t Channels, SincStream Stream>
const float* streamSincTaps(Stream& stream, int64_t position, uint64_t rate, StreamSincCache<Channels>& cache,
                            int32_t& taps, int32_t& index) noexcept VANTOR_NONBLOCKING
{
    const int32_t h = sharedSincSet(rate);
    taps = sharedSincTaps(h);
    const int64_t first = (position >> 32) - (taps / 2 - 1);
    if (first < cache.firstFrame || first + taps > cache.firstFrame + kStreamSincCacheFrames) {
        stream.beginRead();
        for (int32_t channel = 0; channel < Channels; ++channel)
            stream.copyFrames(cache.frames + channel * kStreamSincCacheFrames, static_cast<uint32_t>(channel), first);
        stream.endRead();
        cache.firstFrame = first;
    }
    index = static_cast<int32_t>(first - cache.firstFrame);
    const auto row = static_cast<int32_t>((static_cast<uint64_t>(position) >> 22) & (kSharedSincPhases - 1));
    return sharedSincTables() + static_cast<size_t>(h) * kSharedSincSetFloats + row * kSharedSincRowFloats;
}

} // namespace detail

// One sample of channel 0.
template <SincStream Stream>
float readStreamSincMono(Stream& stream, int64_t position, uint64_t rate,
                         StreamSincCache<1>& cache) noexcept VANTOR_NONBLOCKING
{
    int32_t taps = 0;
    int32_t index = 0;
    const float* row = detail::streamSincTaps(stream, position, rate, cache, taps, index);
    return dotTaps(row, cache.frames + index, taps);
}

// One frame of channels 0 and 1: out[0] left, out[1] right; out has room
// for 4 floats.
template <SincStream Stream>
void readStreamSincStereo(float* out, Stream& stream, int64_t position, uint64_t rate,
                          StreamSincCache<2>& cache) noexcept VANTOR_NONBLOCKING
{
    int32_t taps = 0;
    int32_t index = 0;
    const float* row = detail::streamSincTaps(stream, position, rate, cache, taps, index);
    out[0] = dotTaps(row, cache.frames + index, taps);
    out[1] = dotTaps(row, cache.frames + kStreamSincCacheFrames + index, taps);
}

} // namespace engine
