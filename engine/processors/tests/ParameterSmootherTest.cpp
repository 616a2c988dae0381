// The parameter smoother: settled blocks, linear ramps and the smoothed
// approach.
#include "engine/processors/ParameterSmoother.h"

#include "gtest/gtest.h"

#include <cmath>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using engine::ParameterSmoother;

// Sets up a smoother, runs it over a block or part of an array, and checks the samples and the
// state left behind. A run moves the value towards the target, either by a fixed step for a
// counted number of samples or by a curve that slows as it gets near. It returns true while there
// was movement and false once settled. Value, target and steps carry over from one run to the
// next.
ParameterSmoother smoother(float rate, bool smoothed, float range = 1.0f)
{
    ParameterSmoother s;
    s.rate = rate;
    s.curveConstant = 7.0f;
    // The sign picks the mode: -1 gives the linear ramp driven by step and stepsRemaining, 0.1 the
    // curved approach with a floor under its speed.
    s.minimumSpeedFraction = smoothed ? 0.1f : -1.0f;
    // The range comes last because the curve and the smallest step are computed from the fields
    // set above.
    s.setRange(range);
    return s;
}

TEST(ParameterSmoother, SettledGivesAConstantBlock)
{
    ParameterSmoother s = smoother(48000.0f, true);
    s.target = s.value = 0.25f;
    AudioBufferPtr out = AudioBuffer::create(64, 1);
    // Starts the buffer as varying, so the constant state checked below must come from the call.
    out->mode = 1;
    EXPECT_FALSE(s.processBlock(*out, 64));
    EXPECT_TRUE(out->isConstant());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out->samples()[i], 0.25f);

    std::vector<float> range(10, -1.0f);
    // The two numbers are begin and end, with the end left out: indices 2 to 5 are written and the
    // rest keep -1.
    EXPECT_FALSE(s.processRange(range.data(), 2, 6));
    EXPECT_EQ(range, (std::vector<float>{-1, -1, 0.25f, 0.25f, 0.25f, 0.25f, -1, -1, -1, -1}));
}

TEST(ParameterSmoother, LinearRampReachesItsTargetAfterItsSteps)
{
    ParameterSmoother s = smoother(48000.0f, false);
    // 64 steps of 1/64 cover the way from the initial value 0 to the initial target 1.
    s.step = 1.0f / 64.0f;
    s.stepsRemaining = 64;
    AudioBufferPtr out = AudioBuffer::create(128, 1);
    EXPECT_TRUE(s.processBlock(*out, 128));
    EXPECT_EQ(out->mode, 1);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(out->samples()[i], static_cast<float>(i + 1) / 64.0f, 1e-6f) << i;
    // Sample 63 is already at the target, because each sample is written after its step: the first
    // is 1/64, not 0.
    for (int i = 63; i < 128; ++i)
        EXPECT_NEAR(out->samples()[i], 1.0f, 1e-6f) << i;
    EXPECT_EQ(s.value, s.target);
    EXPECT_EQ(s.stepsRemaining, 0);
    EXPECT_FALSE(s.processBlock(*out, 128)) << "settled once the ramp is done";
}

TEST(ParameterSmoother, FullRangeJumpLandsExactlyWithoutOvershoot)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        ParameterSmoother s = smoother(rate, true);
        s.value = 0.0f;
        s.target = 1.0f;
        std::vector<float> data(static_cast<size_t>(rate)); // one second
        ASSERT_TRUE(s.processRange(data.data(), 0, static_cast<int32_t>(data.size())));
        // The array size stands for not landed yet.
        size_t landed = data.size();
        float previous = 0.0f;
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_LE(data[i], 1.0f) << "overshoot at " << i;
            ASSERT_GE(data[i], previous) << "went back at " << i;
            previous = data[i];
            if (data[i] == 1.0f && landed == data.size())
                landed = i;
        }
        ASSERT_LT(landed, data.size()) << rate;
        // With k = exp(7) = 1097 per second, the curve takes about 0.095 s to slow to the floor of
        // 0.1 per second, which it meets at distance sqrt(0.1 / 1097) = 0.0095. Covering that rest
        // at the floor takes another 0.095 s. The sum does not depend on the sample rate.
        EXPECT_NEAR(static_cast<double>(landed) / static_cast<double>(rate), 0.19, 0.02) << rate;
        EXPECT_EQ(s.value, 1.0f);
        EXPECT_FALSE(s.processRange(data.data(), 0, 8));
    }
}

// At 48 kHz k is 0.0228 per sample, so a jump of 50 already gives a factor of 1.14, more than the
// whole distance. The step must be held to what is left.
TEST(ParameterSmoother, AJumpFarBeyondItsRangeNeverPassesTheTarget)
{
    // |d| k above 2 once overshot and grew without end.
    for (float jump : {50.0f, 1000.0f, -2001.0f, 1e6f}) {
        ParameterSmoother s = smoother(48000.0f, true);
        s.value = 0.0f;
        s.target = jump;
        std::vector<float> data(4800);
        s.processRange(data.data(), 0, static_cast<int32_t>(data.size()));
        float previous = 0.0f;
        for (size_t i = 0; i < data.size(); ++i) {
            ASSERT_TRUE(std::isfinite(data[i])) << jump << " at " << i;
            // Starting from 0, magnitudes serve for jumps of either sign.
            ASSERT_LE(std::fabs(data[i]), std::fabs(jump)) << jump << " passed at " << i;
            ASSERT_GE(std::fabs(data[i]), std::fabs(previous)) << jump << " went back at " << i;
            previous = data[i];
        }
        EXPECT_EQ(s.value, jump) << "settled within 0.1 s";
    }
}

TEST(ParameterSmoother, LandsWhereItsStepsFallBelowTheValuesResolution)
{
    // A unit range far from zero: its smallest step (2e-6) is below a
    // float's resolution at 90 (8e-6), so the value stood still short of
    // the target.
    for (float from : {120.0f, 60.0f, -200.0f}) {
        // The targets are approached from both sides, so the checks below use the distance to 90
        // and not the direction.
        ParameterSmoother s = smoother(48000.0f, true);
        s.value = from;
        s.target = 90.0f;
        std::vector<float> data(48000);
        s.processRange(data.data(), 0, static_cast<int32_t>(data.size()));
        EXPECT_EQ(s.value, 90.0f) << from;
        EXPECT_EQ(data.back(), 90.0f) << from;
        for (size_t i = 1; i < data.size(); ++i)
            ASSERT_LE(std::fabs(data[i] - 90.0f), std::fabs(data[i - 1] - 90.0f)) << from << " at " << i;
    }
}

TEST(ParameterSmoother, TheApproachSlowsNearTheTarget)
{
    ParameterSmoother s = smoother(48000.0f, true, 2.0f);
    EXPECT_NEAR(s.curve, std::exp(7.0f) / 48000.0f / 2.0f, 1e-7f);
    EXPECT_NEAR(s.minimumStep, 2.0f * 0.1f / 48000.0f, 1e-10f);
    s.value = -1.0f;
    s.target = 1.0f;
    float data[2];
    s.processRange(data, 0, 2);
    // The value started at -1, so adding 1 gives the size of the first step: 2 * 2 * 0.0114, about
    // 0.046.
    const float firstStep = data[0] + 1.0f;
    EXPECT_NEAR(firstStep, 2.0f * 2.0f * s.curve, 1e-5f); // a x d with a = |d| k
    EXPECT_GT(firstStep, data[1] - data[0]);
}

// Dividing by a range of zero would make the curve infinite, so it falls back to 1, and the
// smallest step becomes zero.
TEST(ParameterSmoother, ZeroRangeUsesUnitCurve)
{
    ParameterSmoother s = smoother(48000.0f, true, 0.0f);
    EXPECT_EQ(s.curve, 1.0f);
    EXPECT_EQ(s.minimumStep, 0.0f);
}

} // namespace
