// Writes an envelope as linear ramps of four samples into a one-channel
// audio buffer. A ramp that does not fit the block is written as far as it
// fits; its remaining samples open the next block.
//
// Used in place on the owning processor, on the audio thread.
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>

namespace engine {

class EnvelopeWriter {
public:
    // The value ramps start from: a field of the owner.
    explicit EnvelopeWriter(float* lastValue) noexcept : mLastValue(lastValue) {}

    // Marks the buffer per-sample, starts at its first sample and writes the
    // samples carried over from the previous block. Answers how many.
    int32_t beginBlock(AudioBuffer& output) noexcept VANTOR_NONBLOCKING
    {
        output.mode = static_cast<int32_t>(output.channels);
        mPosition = output.samples();
        const int32_t carried = mCarried;
        for (int32_t i = 0; i < carried; ++i)
            *mPosition++ = mPending[static_cast<size_t>(4 - carried + i)];
        mCarried = 0;
        return carried;
    }

    // The ramp last + (value - last) x 1/4, 2/4, 3/4, 4/4: four samples when
    // `left` (the samples left in the block) allows, else `left` of them and
    // the rest carried. value becomes the last value.
    void writeRamp4(float value, int32_t left) noexcept VANTOR_NONBLOCKING
    {
        const float last = *mLastValue;
        const std::array<float, 4> ramp = {value * 0.25f + last * 0.75f, value * 0.5f + last * 0.5f,
                                           value * 0.75f + last * 0.25f, value};
        const int32_t count = left < 0 ? 0 : left < 4 ? left : 4;
        for (int32_t i = 0; i < count; ++i)
            *mPosition++ = ramp[static_cast<size_t>(i)];
        if (count < 4) {
            mPending = ramp;
            mCarried = 4 - count;
        }
        *mLastValue = value;
    }

    int32_t carried() const noexcept VANTOR_NONBLOCKING { return mCarried; }
    void clearCarried() noexcept VANTOR_NONBLOCKING { mCarried = 0; }

private:
    float* mPosition = nullptr;
    float* mLastValue;
    int32_t mCarried = 0;
    std::array<float, 4> mPending{};
};

} // namespace engine
