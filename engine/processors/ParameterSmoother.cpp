/*
 * Turns the target, value and step fields into samples, one block at a time. Both process calls
 * ask isSettled first: a settled smoother writes its target, a moving one goes through render,
 * which writes its state back so that a ramp can span blocks. setRange caches curve and
 * minimumStep, so it must run again after rate, curveConstant or minimumSpeedFraction changes, and
 * rate must be above 0 by then.
 */
#include "engine/processors/ParameterSmoother.h"

#include <algorithm>
#include <cmath>

namespace engine {

void ParameterSmoother::setRange(float newRange) noexcept VANTOR_NONBLOCKING
{
    range = newRange;
    curve = newRange != 0.0f ? std::exp(curveConstant - std::log(rate)) / newRange : 1.0f;
    minimumStep = newRange * minimumSpeedFraction / rate;
}

void ParameterSmoother::render(float* data, int32_t count) noexcept VANTOR_NONBLOCKING
{
    const bool linear = minimumSpeedFraction == -1.0f;
    float t = target;
    float v = value;
    int32_t steps = stepsRemaining;
    for (int32_t i = 0; i < count; ++i) {
        if (steps > 0) {
            --steps;
            t += step;
        }
        if (linear) {
            v = t;
        } else {
            // Held to 1: a far target is reached, never passed.
            const float a = std::min(std::fabs(t - v) * curve, 1.0f);
            // About (t - v) * a, so the step shrinks with the square of the distance: with curve
            // 0.02, distance 1 moves 0.02 and distance 0.5 moves 0.5 * 0.01 = 0.005.
            const float delta = t * a + v * (1.0f - a) - v;
            const float before = v;
            if (std::fabs(delta) <= minimumStep)
                v = std::min(std::max(t, v - minimumStep), v + minimumStep);
            else
                v += delta;
            // A step below the value's float resolution would never land.
            if (v == before)
                v = t;
        }
        data[i] = v;
    }
    target = t;
    value = v;
    stepsRemaining = steps;
}

bool ParameterSmoother::processBlock(AudioBuffer& out, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    if (isSettled()) {
        out.mode = 0;
        std::fill_n(out.samples(), 8, target);
        return false;
    }
    out.mode = static_cast<int32_t>(out.channels);
    render(out.samples(), frames);
    // Also true for the block in which the value lands; the next call answers false.
    return true;
}

bool ParameterSmoother::processRange(float* data, int32_t start, int32_t end) noexcept VANTOR_NONBLOCKING
{
    if (isSettled()) {
        std::fill(data + start, data + end, target);
        return false;
    }
    render(data + start, end - start);
    return true;
}

} // namespace engine
