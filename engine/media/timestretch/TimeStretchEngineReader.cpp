/*
 * Copies stream frames into the reader's own buffers and finds where the next slice starts. A read
 * either delivers all its frames and moves the position, or fails and leaves it, so the same
 * frames can be asked for again. Boundaries come from the onset list, or from a beat grid that
 * answers none until setBlock has supplied the tempo and rate.
 */
#include "engine/media/timestretch/TimeStretchEngineReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace zrv::core {

AbstractTimeStretchEngine::Reader::Reader(engine::SampleStream* stream, bool reverse, int64_t startFrame,
                                          int32_t sliceMode, std::vector<int64_t> onsets)
    : mOnsets(std::move(onsets)), mStream(stream), mReverse(reverse), mPosition(startFrame), mSliceMode(sliceMode)
{
}

bool AbstractTimeStretchEngine::Reader::read(int32_t frameCount, const float*& left,
                                             const float*& right) noexcept VANTOR_NONBLOCKING
{
    const float* silence = engine::SampleStream::zeroFrames();
    left = right = silence;
    // Each buffer holds kMaxReadFrames floats, so the length is checked before anything is
    // written.
    if (mStream == nullptr || frameCount < 0 || frameCount > kMaxReadFrames)
        return false;
    if (frameCount == 0) {
        left = right = mBuffers[0];
        return true;
    }
    const uint32_t channels = std::min<uint32_t>(mStream->getChannelCount(), 2);
    bool underrun = false;
    {
        engine::SampleStream::ReadScope scope(*mStream);
        for (uint32_t c = 0; c < channels; ++c) {
            // A pointer into a block is valid only inside the scope: copy.
            float* buffer = mBuffers[c];
            const float* frames = mStream->readFrames(mReverse, c, mPosition, frameCount, buffer, underrun);
            // The frames may already be in the buffer passed in, and memcpy must not be given
            // overlapping ranges.
            if (frames != buffer)
                std::memcpy(buffer, frames, static_cast<size_t>(frameCount) * sizeof(float));
        }
    }
    // The stream has reported the underrun to the media statistics.
    if (underrun || channels == 0) {
        mLeft = mRight = silence;
        return false;
    }
    mLeft = mBuffers[0];
    // A mono source shares one buffer between both sides instead of copying it.
    mRight = channels > 1 ? mBuffers[1] : mBuffers[0];
    left = mLeft;
    right = mRight;
    mPosition += frameCount;
    return true;
}

int64_t& AbstractTimeStretchEngine::Reader::nextSliceBoundary(int64_t& result, int64_t timelinePosition, int64_t after,
                                                              int32_t frameIndex) noexcept VANTOR_NONBLOCKING
{
    result = kNoSliceBoundary;
    if (mSliceMode == kSliceAtOnsets) {
        const int64_t frame = wholeFrame(after);
        // The search needs ascending onsets and finds one strictly later in whole frames: with
        // onsets 0, 100 and 250, an after of 100.5 gives 250.
        const auto next = std::upper_bound(mOnsets.begin(), mOnsets.end(), frame);
        // A frame above 2147483647 does not fit the upper 32 bits of a position, so it counts as
        // no boundary.
        if (next != mOnsets.end() && *next <= wholeFrame(kNoSliceBoundary))
            result = framePosition(*next);
        return result;
    }
    // A zero rate or tempo would make the division below meaningless.
    if (mSliceMode < kSliceThirtySecond || mSliceMode > kSliceQuarter || mBeatsPerSample <= 0 || mRate <= 0)
        return result;
    // Grid lines per beat: 8, 4, 2, 1.
    const int64_t lines = int64_t{8} >> (mSliceMode - kSliceThirtySecond);
    // 32.32 grid units at the frame, and the distance to the next line.
    // (Wrapping arithmetic: a beat position beyond the range wraps, never traps.)
    const uint64_t beat = static_cast<uint64_t>(mBeatPosition) +
                          static_cast<uint64_t>(frameIndex) * static_cast<uint64_t>(mBeatsPerSample);
    const auto units = static_cast<int64_t>(beat * static_cast<uint64_t>(lines));
    // The distance is above 0 and at most one unit: beat 1.3 on 4 lines per beat is 5.2 units,
    // leaving 0.8, while a position exactly on a line gets a whole unit.
    const int64_t toLine = (units & ~(kStretchUnity - 1)) + kStretchUnity - units;
    // Source frames per grid unit.
    const double perUnit = (static_cast<double>(mRate) * 0x1p-32) /
                           (static_cast<double>(mBeatsPerSample) * 0x1p-32 * static_cast<double>(lines));
    // With rate 1.0, 24000 output frames per beat and 4 lines, a unit is 6000 source frames, so a
    // distance of 0.8 lands 4800 frames past timelinePosition.
    const auto candidateAt = [&](double distance) noexcept VANTOR_NONBLOCKING -> int64_t {
        const double offset = distance * perUnit;
        int64_t at = 0;
        // The range test comes before the cast, since converting a double that does not fit is
        // undefined; its negated form also catches NaN.
        if (!(offset < 0x1p62) || __builtin_add_overflow(timelinePosition, static_cast<int64_t>(offset), &at))
            return kNoSliceBoundary;
        return at & ~(kStretchUnity - 1);
    };
    // The first line whose candidate passes `after`: found directly, then
    // confirmed line by line (rounding may move it by one).
    double distance = static_cast<double>(toLine);
    const double target = static_cast<double>((after & ~(kStretchUnity - 1)) + kStretchUnity);
    const double lacking = (target - static_cast<double>(timelinePosition)) / perUnit - distance;
    // Jumps to one line short of the estimate and leaves the last step to the loop: 3.4 units
    // lacking adds 3 here. Without the jump, a distant after could lie beyond the loop's 64 steps.
    if (lacking > 0x1p32)
        distance += (std::ceil(lacking * 0x1p-32) - 1.0) * 0x1p32;
    int64_t candidate = candidateAt(distance);
    // Candidates are rounded down to whole frames, so closely spaced lines can share a frame and
    // take several steps to pass after. The guard bounds the work on the stretch thread.
    for (int32_t guard = 0; candidate <= after && candidate != kNoSliceBoundary && guard < 64; ++guard) {
        distance += 0x1p32;
        candidate = candidateAt(distance);
    }
    if (candidate <= after)
        candidate = kNoSliceBoundary;
    result = candidate;
    return result;
}

} // namespace zrv::core
