// The time-stretch engine's source reader: a clip's sample stream read in
// playback direction under the stream's readers count, and the clip's slice
// boundaries, from its onsets or from a beat grid.
//
// The engine builds a reader when it configures a worker (the stream is not
// owned and must outlive the reader), sets the block's beat position, beats
// per sample and rate before each process call, and hands it to the worker.
// Reading copies into the reader's own buffers, so the frames stay valid
// after the stream's blocks move; a read that meets a block that is not
// loaded reports a read underrun (the stream's media statistics) and
// consumes nothing.
#pragma once

#include "engine/media/SampleStream.h"
#include "engine/media/timestretch/TimeStretch.h"
#include "engine/media/timestretch/TimeStretchEngine.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

// The base of the stretch engines: their source reader.
class AbstractTimeStretchEngine : public TimeStretchEngine {
public:
    class Reader;
};

class AbstractTimeStretchEngine::Reader final : public TimeStretchReader {
public:
    // Frames one read may ask for.
    static constexpr int32_t kMaxReadFrames = 32768;

    // Slice modes: the clip's transient_rate.
    static constexpr int32_t kSliceAtOnsets = 0;
    static constexpr int32_t kSliceThirtySecond = 1;
    static constexpr int32_t kSliceQuarter = 4;

    Reader() = default;
    // onsets: integer source frames from the clip start, ascending.
    // startFrame: the first frame to read (in the sample, playback
    // direction). Set-up thread.
    Reader(engine::SampleStream* stream, bool reverse, int64_t startFrame, int32_t sliceMode,
           std::vector<int64_t> onsets);

    // The block's 32.32 beat position at its first frame, 32.32 beats per
    // output frame and 32.32 rate. Stretch thread.
    void setBlock(int64_t beatPosition, int64_t beatsPerSample, int64_t rate) noexcept VANTOR_NONBLOCKING
    {
        mBeatPosition = beatPosition;
        mBeatsPerSample = beatsPerSample;
        mRate = rate;
    }

    // At most kMaxReadFrames frames; a longer read, or one without a
    // stream, answers false without an underrun. On false left and right
    // point at silence.
    bool read(int32_t frameCount, const float*& left, const float*& right) noexcept VANTOR_NONBLOCKING override;
    // Slice mode 0: the first onset after `after`. Modes 1 to 4: the first
    // line after `after` of a grid of 8, 4, 2 or 1 lines per beat, mapped to
    // source positions from timelinePosition at frame frameIndex of the
    // block; none while beats per sample or the rate is not positive.
    int64_t& nextSliceBoundary(int64_t& result, int64_t timelinePosition, int64_t after,
                               int32_t frameIndex) noexcept VANTOR_NONBLOCKING override;
    void skip(int64_t frameCount) noexcept VANTOR_NONBLOCKING override { mPosition += frameCount; }

    int64_t position() const noexcept { return mPosition; }
    const float* left() const noexcept { return mLeft; }
    const float* right() const noexcept { return mRight; }

private:
    const float* mLeft = nullptr;
    const float* mRight = nullptr;
    alignas(64) float mBuffers[2][kMaxReadFrames] = {};
    std::vector<int64_t> mOnsets;
    engine::SampleStream* mStream = nullptr;
    int64_t mBeatPosition = 0;
    int64_t mBeatsPerSample = 0;
    bool mReverse = false;
    int64_t mPosition = 0;
    int32_t mSliceMode = kSliceAtOnsets;
    int64_t mRate = 0;
};

} // namespace zrv::core
