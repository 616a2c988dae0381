/*
 * Turns curved automation into jumps and straight ramps, and plays those back as a running value.
 * The sequencer in the header calls curveValue for each segment's end value and rampSamples for
 * its length, and pushes both as events. On the receiving side, consume reads the events due at a
 * sample and sets value, slope and remaining length, which advance then uses to move the value
 * forward.
 */
#include "engine/nodes/sequencing/FloatAutomation.h"

#include "engine/io/audio/Engine.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

float curveValue(double a, double b, double x, double c) noexcept VANTOR_NONBLOCKING
{
    if (a == b)
        return static_cast<float>(a);
    double y = x;
    const float* table = engine::curveTable();
    // The ends, a zero amount and a missing table skip the lookup, so y stays x and the result is
    // a plain line.
    if (x > 0.0 && x < 1.0 && c != 0.0 && table != nullptr) {
        // x in 63 x 2^20 steps: the column above, the fraction below.
        constexpr int32_t kSteps = 66060288;
        // x = 0.5 gives k = 33030144, which is column 31 with a fraction of 0.5.
        const auto k = static_cast<int32_t>(x * static_cast<double>(kSteps));
        if (k <= 0) {
            y = 0.0;
        } else if (k >= kSteps) {
            y = 1.0;
        } else {
            // Amounts of -0.9 and 0.9 land at about 0 and 1023. Rows are truncated, not blended;
            // only neighbouring columns are.
            const double r = c * 568.3333333333334 + 511.5;
            // NaN and amounts past the ends take the end rows.
            const int32_t row = !(r >= 0.0)                   ? 0
                                : r >= engine::kCurveRows - 1 ? engine::kCurveRows - 1
                                                              : static_cast<int32_t>(r);
            // k is below kSteps here, so column is at most 62 and entries[1] stays within column
            // 63.
            const int32_t column = k >> 20;
            const double f = static_cast<double>(k & 0xfffff) * 0x1p-20;
            const float* entries = table + row * engine::kCurveColumns + column;
            y = static_cast<double>(entries[0]) * (1.0 - f) + static_cast<double>(entries[1]) * f;
        }
    }
    return static_cast<float>((1.0 - y) * a + y * b);
}

int32_t rampSamples(int64_t beats, double sampleRate, double tempo) noexcept VANTOR_NONBLOCKING
{
    if (!(tempo > 0.0) || beats <= 0)
        return 0;
    // An eighth of a beat (2^29) at 48000 Hz and tempo 120 gives 0.125 * 48000 * 60 / 120 = 3000
    // samples.
    const double samples = static_cast<double>(beats) * 0x1p-32 * sampleRate * 60.0 / tempo;
    if (!(samples >= 0.0))
        return 0;
    return samples >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(samples);
}

AutomationInterpolator::~AutomationInterpolator() = default;

bool FloatAutomationInterpolator::consume(const engine::EventBuffer<FloatAutomationEvent>* buffer,
                                          int32_t s) noexcept VANTOR_NONBLOCKING
{
    if (buffer == nullptr)
        return false;
    bool jumped = false;
    while (mNextIndex < buffer->getCount()) {
        const FloatAutomationEvent& event = *buffer->eventAt(static_cast<uint16_t>(mNextIndex));
        const int32_t sample = event.time >> 8;
        if (sample > s)
            break;
        mPlaying = event.active;
        mHasValue = event.rampLength != INT32_MIN;
        // The old value is kept; only the ramp stops.
        if (event.rampLength == INT32_MIN) {
            mSlope = 0.0f;
            mRemaining = 0;
        } else if (event.rampLength != 0) {
            // The slope starts from the value held now, so a jump that precedes the ramp must
            // already be applied: from 0 to 1 over 4 samples gives 0.25.
            mSlope = (event.target - mValue) / static_cast<float>(event.rampLength);
            mRemaining = event.rampLength;
        } else {
            mValue = event.target;
            mSlope = 0.0f;
            mRemaining = 0;
            jumped = true;
            // Returning here lets the caller see the jumped value before a ramp at the same sample
            // is read by the next call.
            if (sample == s) {
                ++mNextIndex;
                return true;
            }
        }
        ++mNextIndex;
    }
    return jumped;
}

void FloatAutomationInterpolator::advance(int32_t n) noexcept VANTOR_NONBLOCKING
{
    if (n <= 0 || mRemaining <= 0)
        return;
    const int32_t steps = std::min(n, mRemaining);
    mValue += static_cast<float>(steps) * mSlope;
    mRemaining -= steps;
    // A zero slope is what makes hasEvents report that the ramp is over.
    if (mRemaining == 0)
        mSlope = 0.0f;
}

} // namespace zrv::core
