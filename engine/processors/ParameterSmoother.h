// The value smoother of control values: a linear ramp of the target, and in
// the smoothed mode a speed-limited approach of the output to it.
//
// Owners set rate, curveConstant (7) and minimumSpeedFraction (0.1; -1
// switches smoothing off), call setRange, and then write the fields: target
// and stepsRemaining = 0 for a jump of the target (value too when nothing
// should be smoothed), step and stepsRemaining for a ramp. Smoothed, a jump
// of the whole range starts at e^7 ranges per second, slows with the square
// of the remaining distance, moves at least minimumSpeedFraction ranges per
// second and lands exactly on the target.
//
// Embedded in its owner and used on its thread (the audio thread).
#pragma once

#include "engine/dsp/AudioBuffer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

struct ParameterSmoother {
    float target = 0.0f;               // the linearly stepping target
    float value = 0.0f;                // the current output
    float step = 0.0f;                 // added to target per sample while steps remain
    int32_t stepsRemaining = 0;        //
    float curve = 1.0f;                // k
    float minimumStep = 0.0f;          // c
    float rate = 0.0f;                 // the owner's sample rate << its oversampling shift
    float curveConstant = 7.0f;        //
    float minimumSpeedFraction = 0.1f; // -1: linear mode
    float range = 0.0f;                // as last given to setRange

    // k = exp(curveConstant - ln(rate)) / range (1 for range 0); c = range x
    // minimumSpeedFraction / rate.
    void setRange(float newRange) noexcept VANTOR_NONBLOCKING;

    // Fills frames samples of a mono buffer and answers whether the value
    // still moves; a settled smoother writes a constant block and answers
    // false.
    bool processBlock(AudioBuffer& out, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The same for data[start .. end - 1]; settled, every element gets the
    // target.
    bool processRange(float* data, int32_t start, int32_t end) noexcept VANTOR_NONBLOCKING;

    bool isSettled() const noexcept VANTOR_NONBLOCKING { return stepsRemaining == 0 && value == target; }

private:
    void render(float* data, int32_t count) noexcept VANTOR_NONBLOCKING;
};

} // namespace engine
