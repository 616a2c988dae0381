#include "vamp/onset/OnsetPicker.h"

#include <cstring>

namespace vamp::onset {

MovingAverage::MovingAverage(int32_t capacity, uint32_t length, float scale) : mLine(capacity), mScale(scale)
{
    mLine.setDelay(length);
}

void MovingAverage::clear() noexcept
{
    mLine.clear();
    mSum = 0.0f;
}

OnsetPicker::OnsetPicker()
    : mShort(4096, 24, 1.0f / 24.0f),
      mShortHistory(65536),
      mSmoothFirst(4096, 200, 0.005f),
      mSmoothSecond(4096, 200, 0.005f),
      mSmoothed(65536)
{
    mShortHistory.setDelay(kDelaySteps);
    mSmoothed.setDelay(16);
}

bool OnsetPicker::push(float d, OnsetCandidate& onset) noexcept
{
    const float a = mShort.push(d);
    const float l = mShortHistory.step(a); // 0 while fewer than 100 values exist
    const float y = mSmoothSecond.push(mSmoothFirst.push(d));
    const float f = mSmoothed.written(1);
    const float g = mSmoothed.written(2);
    mSmoothed.step(y);
    const bool roseToF = mRoseToLast;
    mRoseToLast = y > f || (y == f && roseToF);

    // A minimum one step back; a rise out of a flat stretch (digital
    // silence holds y exactly constant) counts as one, or a rise after a
    // long silence would be measured from a minimum long ago and fail the
    // slope test.
    if (f < y && f <= g) {
        mBaseline = l;
        mSteps = 0;
    }
    ++mSteps;
    // A maximum one step back; the last step of a flat top counts as one
    // (y often holds equal for a step or more at its peak), a flat shelf
    // on the way down does not.
    if (!(f > y && roseToF))
        return false;
    const float rise = l - mBaseline;
    if (!(rise > mThreshold * 0.01f && rise / static_cast<float>(mSteps) > kMinSlope))
        return false;

    // a was stored last, so l sits 101 values back; K = a from i - 1 steps
    // before l, K' the value before K.
    const float halfway = l - 0.5f * rise;
    uint32_t i = 1;
    for (; i < kSearchSteps; ++i) {
        const float k = mShortHistory.written(kDelaySteps + i);
        const float before = mShortHistory.written(kDelaySteps + 1 + i);
        if (!(k > halfway || k - 0.0001f > before))
            break;
    }
    onset.samplesBefore = static_cast<int32_t>(kStepSamples * (kDelaySteps + i) + 64);
    onset.strength = rise < kMaxStrength ? rise : kMaxStrength;
    return true;
}

void OnsetPicker::reset() noexcept
{
    mShort.clear();
    mShortHistory.clear();
    mSmoothFirst.clear();
    mSmoothSecond.clear();
    mSmoothed.clear();
    mBaseline = 0.0f;
    mSteps = 0;
    mRoseToLast = false;
}

} // namespace vamp::onset
