// The second half of the onset finder: picks the rises of the detection
// value, one value per step of four samples.
//
// Per step: a = 24-point moving average of d; l = a from 100 steps earlier;
// y = 200-point moving average of the 200-point moving average of d. A local
// minimum of y (one step back, or the last step of a flat stretch before a
// rise) records the baseline l; a local maximum (one step back, or the last
// step of a flat top reached by a rise) makes a candidate when its rise
// l - baseline passes the attack threshold and rises steeply enough. The
// onset itself lies where a started to rise: the history of a is searched
// back from l for the start of the rise.
//
// Single precision throughout; the running sums are floats. Nothing is
// allocated after construction. One thread.
#pragma once

#include "engine/dsp/DelayLine.h"

#include <cstdint>

namespace vamp::onset {

// A moving average over a delay line: the running sum gains each new value
// and loses the one `length` values earlier.
class MovingAverage {
public:
    MovingAverage(int32_t capacity, uint32_t length, float scale);

    float push(float x) noexcept
    {
        mSum += x;
        mSum -= mLine.step(x);
        return mSum * mScale;
    }
    void clear() noexcept;

private:
    engine::DelayLine mLine;
    float mSum = 0.0f;
    float mScale;
};

struct OnsetCandidate {
    int32_t samplesBefore = 0; // the onset lies this many samples before the current step
    float strength = 0.0f;     // the rise, at most kMaxStrength
};

class OnsetPicker {
public:
    static constexpr float kMaxStrength = 2.0f;
    static constexpr uint32_t kStepSamples = 4;
    static constexpr uint32_t kDelaySteps = 100; // of l behind a
    static constexpr uint32_t kSearchSteps = 1000;
    static constexpr float kMinSlope = 0.0002f; // rise per step since the minimum

    OnsetPicker();
    OnsetPicker(const OnsetPicker&) = delete;
    OnsetPicker& operator=(const OnsetPicker&) = delete;

    // The attack threshold in percent of the detection value.
    void setThreshold(float percent) noexcept { mThreshold = percent; }
    float threshold() const noexcept { return mThreshold; }

    // Takes the next detection value; true when it completes a rise, then
    // described in `onset`.
    bool push(float d, OnsetCandidate& onset) noexcept;

    // Back to the state after construction; the threshold stays.
    void reset() noexcept;

private:
    MovingAverage mShort;
    engine::DelayLine mShortHistory; // a, read 100 steps late and searched back
    MovingAverage mSmoothFirst;
    MovingAverage mSmoothSecond;
    engine::DelayLine mSmoothed; // y, read one and two steps back
    float mBaseline = 0.0f;
    int32_t mSteps = 0;
    bool mRoseToLast = false; // the last change of y up to the newest one stored was a rise
    float mThreshold = 12.0f;
};

} // namespace vamp::onset
