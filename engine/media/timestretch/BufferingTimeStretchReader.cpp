/*
 * Gives workers random access to recent frames of a source that is itself read only forward. A
 * read first has fillTo pull whole chunks until mFilled passes its last frame, then finds samples
 * by masking the frame number with N - 1. The interpolating reads share tapFrames, which lends a
 * pointer into the ring where it can and copies where it can't.
 */
#include "engine/media/timestretch/BufferingTimeStretchReader.h"

#include <algorithm>
#include <cstring>

namespace zrv::core {

template <int32_t N>
void BufferingTimeStretchReader<N>::onChunkFilled(int64_t, int32_t) noexcept VANTOR_NONBLOCKING
{
}

template <int32_t N>
bool BufferingTimeStretchReader<N>::fillChunk(TimeStretchReader& source) noexcept VANTOR_NONBLOCKING
{
    const float* left = nullptr;
    const float* right = nullptr;
    if (!source.read(kChunkFrames, left, right)) {
        mStalled = true;
        return false;
    }
    // Chunks never wrap: N is a multiple of the chunk.
    const auto at = static_cast<size_t>(mFilled & (N - 1));
    // With N = 16384 and mFilled = 18432, at is 2048, so this chunk replaces frames 2048 to 4095.
    std::memcpy(mRing[0] + at, left, kChunkFrames * sizeof(float));
    std::memcpy(mRing[1] + at, right, kChunkFrames * sizeof(float));
    // The samples are already in the ring, but mFilled still holds the chunk's first frame while
    // the hook runs.
    onChunkFilled(mFilled, kChunkFrames);
    mFilled += kChunkFrames;
    return true;
}

template <int32_t N>
bool BufferingTimeStretchReader<N>::fillTo(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING
{
    // Filling goes by whole chunks: a request for 2049 frames on an empty ring reads 4096. Frames
    // already held satisfy a request even while stalled.
    while (mFilled < frames)
        if (mStalled || !fillChunk(source))
            return false;
    return true;
}

template <int32_t N>
bool BufferingTimeStretchReader<N>::readFrames(TimeStretchReader& source, int64_t firstFrame, int64_t count,
                                               int32_t channel, float* out) noexcept VANTOR_NONBLOCKING
{
    if (count <= 0)
        return true;
    if (!fillTo(source, firstFrame + count)) {
        std::memset(out, 0, static_cast<size_t>(count) * sizeof(float));
        return false;
    }
    const float* ring = mRing[channel];
    // Frames still in the ring: from max(0, filled - N).
    const int64_t oldest = std::max<int64_t>(0, mFilled - N);
    // The test f < oldest also catches negative frames, as oldest is at least 0; fillTo has
    // covered the upper end.
    for (int64_t i = 0; i < count; ++i) {
        const int64_t f = firstFrame + i;
        out[i] = f < oldest ? 0.0f : ring[f & (N - 1)];
    }
    return true;
}

template <int32_t N>
const float* BufferingTimeStretchReader<N>::tapFrames(const float* ring, int64_t first,
                                                      float* scratch) const noexcept VANTOR_NONBLOCKING
{
    return tapFrames(ring, first, std::max<int64_t>(0, mFilled - N), scratch);
}

template <int32_t N>
const float* BufferingTimeStretchReader<N>::tapFrames(const float* ring, int64_t first, int64_t oldest,
                                                      float* scratch) noexcept VANTOR_NONBLOCKING
{
    const auto at = static_cast<uint32_t>(first & (N - 1));
    // For N = 16384, at = 16368 is the last start that fits in place; 16369 would run past the end
    // and goes through scratch.
    if (first >= oldest && at + engine::kSincTaps <= static_cast<uint32_t>(N))
        return ring + at;
    for (int64_t t = 0; t < engine::kSincTaps; ++t)
        scratch[t] = first + t < oldest ? 0.0f : ring[(first + t) & (N - 1)];
    return scratch;
}

template <int32_t N>
float BufferingTimeStretchReader<N>::interpolateRing(const float* ring, int64_t first,
                                                     uint32_t fraction) const noexcept VANTOR_NONBLOCKING
{
    alignas(32) float taps[engine::kSincTaps];
    alignas(32) float scratch[engine::kSincTaps];
    sincTapWeights(fraction, taps);
    return engine::dotTaps(taps, tapFrames(ring, first, scratch), engine::kSincTaps);
}

template <int32_t N>
float BufferingTimeStretchReader<N>::interpolate(TimeStretchReader& source, int64_t position,
                                                 int32_t channel) noexcept VANTOR_NONBLOCKING
{
    const int64_t frame = wholeFrame(position);
    // The last tap is frame + 8, so frame + 9 frames must have been read.
    if (!fillTo(source, frame + 9))
        return 0.0f;
    return interpolateRing(mRing[channel], frame - 7, static_cast<uint32_t>(position));
}

template <int32_t N>
StereoFrame BufferingTimeStretchReader<N>::interpolateFrame(TimeStretchReader& source,
                                                            int64_t position) noexcept VANTOR_NONBLOCKING
{
    const int64_t frame = wholeFrame(position);
    if (!fillTo(source, frame + 9))
        return {};
    alignas(32) float taps[engine::kSincTaps];
    alignas(32) float scratch[engine::kSincTaps];
    sincTapWeights(static_cast<uint32_t>(position), taps);
    // Both channels can share scratch because the left sum is finished before the right one
    // refills it.
    const float left = engine::dotTaps(taps, tapFrames(mRing[0], frame - 7, scratch), engine::kSincTaps);
    const float right = engine::dotTaps(taps, tapFrames(mRing[1], frame - 7, scratch), engine::kSincTaps);
    return {left, right};
}

// The member bodies live here, so another ring size needs its own line to link.
template class BufferingTimeStretchReader<16384>;
template class BufferingTimeStretchReader<65536>;

} // namespace zrv::core
