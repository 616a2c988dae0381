// Parameter ramps: a value that glides or jumps to targets inside a block.
//
// The owner queues segments {start offset in the next block, target,
// duration in samples (0: jump)} as events arrive, in non-decreasing start
// order; the ramp either renders the block into a one-channel AudioBuffer
// (constant when nothing moves) or is advanced through it without output.
// A segment whose start lies before the ramp's position starts at once; one
// at or past the block's end starts at the end of the block.
//
// Starting a segment: duration 0 sets the value and a zero increment;
// otherwise the increment is (target - value) / (duration + 1) for
// ParameterRamp, which therefore moves duration / (duration + 1) of the way,
// and (target - value) / duration for SmallParameterRamp, which arrives.
// While `remaining` is above 0 each sample adds the increment.
//
// A plain value object embedded in its owner; one owner on one audio thread;
// no allocation.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

class AudioBuffer;
struct BlockTimeInfo;

struct RampSegment {
    int32_t start; // sample offset in the block
    float target;
    int32_t duration; // samples; 0: jump
};

template <int32_t RingSize>
struct RampState {
    static_assert((RingSize & (RingSize - 1)) == 0, "a power-of-two ring");
    static constexpr int32_t kRingSize = RingSize;

    float value = 0.0f;
    float increment = 0.0f;
    int32_t remaining = 0;
    RampSegment segments[RingSize] = {};
    int32_t writeIndex = 0; // where the next segment goes
    int32_t readIndex = 0;  // the next segment to start; equal to writeIndex: none

    bool hasPendingSegments() const noexcept VANTOR_NONBLOCKING { return readIndex != writeIndex; }
    // Queues a segment; false (nothing queued) when RingSize - 1 are pending.
    bool pushSegment(int32_t start, float target, int32_t duration) noexcept VANTOR_NONBLOCKING
    {
        const int32_t next = (writeIndex + 1) & (RingSize - 1);
        if (next == readIndex)
            return false;
        segments[writeIndex] = RampSegment{start, target, duration};
        writeIndex = next;
        return true;
    }
    // Both indices 0; every segment's target and duration 0.
    void clearSegments() noexcept VANTOR_NONBLOCKING
    {
        writeIndex = 0;
        readIndex = 0;
        for (RampSegment& segment : segments) {
            segment.target = 0.0f;
            segment.duration = 0;
        }
    }
};

class ParameterRamp : public RampState<64> {
public:
    // Fills the block's frames (at most the buffer's capacity): constant when
    // the increment is 0 (or NaN) and no segment is pending, else per sample.
    void render(const BlockTimeInfo* time, AudioBuffer& out) noexcept VANTOR_NONBLOCKING;
    // Moves the state from offset `from` to offset `to` as rendering that
    // span would, without output.
    void advance(uint32_t from, uint32_t to) noexcept VANTOR_NONBLOCKING;
};

class SmallParameterRamp : public RampState<8> {
public:
    // As ParameterRamp::render, but constant only when no segment is pending
    // and remaining is 0.
    void render(const BlockTimeInfo* time, AudioBuffer& out) noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
