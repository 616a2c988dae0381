// A whole-frame delay of a multichannel signal through a power-of-two ring.
//
// The ring holds _cbufLen frames of _channels interleaved floats followed by
// 4 floats that mirror its first 4 (kept up to date after every process
// call). Owners and readers use the public fields directly: the ring, the
// write index and the delay (a value written n frames ago sits at frame
// (_writeIndex - n) mod _cbufLen), and _settleCount, which owners set to
// output that many frames of silence while the ring fills.
//
// One owner on one audio thread; process neither allocates nor locks.
#pragma once

#include "engine/dsp/AlignedFloatArray.h"
#include "engine/dsp/AudioBuffer.h"

#include <cstdint>

namespace engine {

class DelayLine {
public:
    // A zeroed ring of the smallest power of two not below maxDelay frames,
    // at least 8. channels must be at least 1 (std::invalid_argument);
    // std::bad_alloc when memory runs out.
    DelayLine(int32_t maxDelay, uint32_t channels);
    // The single-channel form.
    explicit DelayLine(int32_t maxDelay) : DelayLine(maxDelay, 1) {}
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Sets the delay in frames without clearing the ring. A delay above
    // _cbufLen is reported (while engine assertions are enabled) and taken
    // modulo _cbufLen. Any time, by the owner.
    void setDelay(uint32_t time);

    // output (per-sample) = input delayed by _delay frames: for each frame the
    // delayed frame is read before the input frame is stored, so delays 1 ...
    // _cbufLen return the input of that many frames earlier and a delay of 0
    // behaves as _cbufLen. While _settleCount is positive the output frame is
    // 0 (the input is still stored) and the count drops by one. A constant
    // input repeats its frame. Both buffers have the line's channel count.
    // Audio thread.
    void process(const AudioBuffer& input, AudioBuffer& output, int32_t frames) noexcept VANTOR_NONBLOCKING;

    // The single-channel step: answers the sample written _delay steps ago
    // (0 while _settleCount runs, which then counts down; a delay of 0
    // behaves as _cbufLen), then stores x. The same rule as process, one
    // sample at a time. Audio thread.
    float step(float x) noexcept
    {
        const uint32_t mask = static_cast<uint32_t>(_cbufLen) - 1;
        float* ring = mRing.data();
        float delayed = ring[(_writeIndex - _delay) & mask];
        if (_settleCount > 0) {
            delayed = 0.0f;
            --_settleCount;
        }
        ring[_writeIndex] = x;
        if (_writeIndex < 4)
            ring[_writeIndex + static_cast<uint32_t>(_cbufLen)] = x;
        _writeIndex = (_writeIndex + 1) & mask;
        return delayed;
    }
    // The sample that step stored n steps ago, 1 ... _cbufLen (single channel).
    float written(uint32_t n) const noexcept
    {
        return mRing.data()[(_writeIndex - n) & (static_cast<uint32_t>(_cbufLen) - 1)];
    }
    // Zeroes the ring, the write index and the settle count; keeps the delay.
    // Off the audio thread or between blocks, by the owner.
    void clear() noexcept;

    float* ring() noexcept { return mRing.data(); }
    const float* ring() const noexcept { return mRing.data(); }
    // Floats in the ring: _cbufLen x _channels + 4.
    uint32_t ringLength() const noexcept { return mRingLength; }

private:
    AlignedFloatArray mRing;
    uint32_t mRingLength;

public:
    int32_t _cbufLen;         // ring capacity in frames, a power of two
    uint32_t _delay = 0;      // frames, below or equal to _cbufLen
    uint32_t _writeIndex = 0; // frame of the next write, 0 ... _cbufLen - 1
    uint32_t _channels;
    uint32_t _settleCount = 0; // frames still to output as silence
};

} // namespace engine
