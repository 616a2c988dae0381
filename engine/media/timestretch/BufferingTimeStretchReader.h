// Random access to a worker's sequential source: the last N frames read, in
// one ring per channel, filled in chunks of 2048 frames, with a 16-tap
// windowed-sinc read at any 32.32 position (the small sinc table of
// engine/dsp/SincTables.h, which must have been made).
//
// Frame f of channel c is at f mod N of that channel's ring. Frames before 0,
// frames older than the last N and frames the source could not deliver read
// as zeros: a failed fill (the source reported an underrun) leaves the ring
// as it was and the read answers silence, never stale frames. After a failed
// fill the reader stops asking the source until retryFills, which each
// worker calls at the start of its process call: a source that is behind
// costs one failed read per call, not one per output frame.
//
// Owned by one worker and used on its thread; nothing here allocates, locks
// or blocks.
#pragma once

#include "engine/dsp/SincTables.h"
#include "engine/media/timestretch/TimeStretch.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
};

// The 16 weights of the small sinc table for a 32-bit fraction: its row
// plus the slope times bits 8 ... 23.
inline void sincTapWeights(uint32_t fraction, float* taps) noexcept VANTOR_NONBLOCKING
{
    const float* row = engine::sincInterpolationTable() + (fraction >> 24) * engine::kSincRowFloats;
    const auto q = static_cast<float>((fraction >> 8) & 0xFFFF);
    for (int32_t i = 0; i < engine::kSincTaps; ++i)
        taps[i] = row[i] + q * row[engine::kSincTaps + i];
}

template <int32_t N>
class BufferingTimeStretchReader {
    static_assert(N >= 4096 && (N & (N - 1)) == 0);

public:
    static constexpr int32_t kRingFrames = N;
    static constexpr int32_t kChunkFrames = 2048;

    BufferingTimeStretchReader() = default;
    virtual ~BufferingTimeStretchReader() = default;
    BufferingTimeStretchReader(const BufferingTimeStretchReader&) = delete;
    BufferingTimeStretchReader& operator=(const BufferingTimeStretchReader&) = delete;

    // Forgets what was read (the next fill reads frame 0 of the ring anew).
    void resetBuffer() noexcept VANTOR_NONBLOCKING
    {
        mFilled = 0;
        mStalled = false;
    }
    // Lets the next fill ask the source again after a failed one.
    void retryFills() noexcept VANTOR_NONBLOCKING { mStalled = false; }
    // Source frames read so far (a multiple of 2048).
    int64_t filled() const noexcept VANTOR_NONBLOCKING { return mFilled; }

    // Reads the next 2048 frames into the rings; false when the source
    // could not deliver them (one attempt, stalled or not).
    bool fillChunk(TimeStretchReader& source) noexcept VANTOR_NONBLOCKING;
    // count frames of one channel from firstFrame into out, filling as
    // needed; on a failed fill count zeros and false.
    bool readFrames(TimeStretchReader& source, int64_t firstFrame, int64_t count, int32_t channel,
                    float* out) noexcept VANTOR_NONBLOCKING;
    // Channel `channel` at a 32.32 position: the 16 frames from
    // (position >> 32) - 7 to (position >> 32) + 8 through the sinc row of
    // the position's fraction; 0 on a failed fill.
    float interpolate(TimeStretchReader& source, int64_t position, int32_t channel) noexcept VANTOR_NONBLOCKING;
    // Both channels at once (the same values as two interpolate calls, the
    // weights computed once).
    StereoFrame interpolateFrame(TimeStretchReader& source, int64_t position) noexcept VANTOR_NONBLOCKING;

    const float* ring(int32_t channel) const noexcept VANTOR_NONBLOCKING { return mRing[channel]; }

    // The 16 frames from first of a ring of N floats whose oldest valid
    // frame is oldest (at least 0): in place, or in scratch with zeros for
    // the frames before oldest.
    static const float* tapFrames(const float* ring, int64_t first, int64_t oldest,
                                  float* scratch) noexcept VANTOR_NONBLOCKING;

protected:
    // Frames firstFrame ... firstFrame + frameCount - 1 have just been
    // stored.
    virtual void onChunkFilled(int64_t firstFrame, int32_t frameCount) noexcept VANTOR_NONBLOCKING;

    // Fills until `frames` frames have been read; false on a failed fill,
    // and at once while stalled.
    bool fillTo(TimeStretchReader& source, int64_t frames) noexcept VANTOR_NONBLOCKING;
    // The 16-tap read over one of this reader's rings (or an aligned ring
    // of N floats of the derived reader); the ring must hold frames up to
    // first + 15.
    float interpolateRing(const float* ring, int64_t first, uint32_t fraction) const noexcept VANTOR_NONBLOCKING;
    // The 16 frames from first of a ring: in place, or in scratch with
    // zeros for the frames before 0 or older than the last N.
    const float* tapFrames(const float* ring, int64_t first, float* scratch) const noexcept VANTOR_NONBLOCKING;

    int64_t mFilled = 0;
    bool mStalled = false;
    alignas(64) float mRing[2][N] = {};
};

extern template class BufferingTimeStretchReader<16384>;
extern template class BufferingTimeStretchReader<65536>;

} // namespace zrv::core
