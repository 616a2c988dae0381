#include "vamp/onset/OnsetDetector.h"
#include "vamp/onset/OnsetPicker.h"

#include "TestSignals.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace {

using vamp::onset::MovingAverage;
using vamp::onset::OnsetCandidate;
using vamp::onset::OnsetDetector;
using vamp::onset::OnsetEnvelopes;
using vamp::onset::OnsetPicker;
using vamp::onset::testing::bursts;
using vamp::onset::testing::noise;

// --- envelopes ---------------------------------------------------------------------

// The update written plainly, lane by lane, in single precision.
struct ReferenceEnvelopes {
    float slow[4] = {};
    float fast[4] = {};
    float floor = 0.001f;

    float next(const float bands[4])
    {
        float product = 1.0f;
        for (int k = 0; k < 4; ++k) {
            const float e = std::fabs(bands[k]) > floor ? std::fabs(bands[k]) : floor;
            slow[k] = slow[k] * (1.0f - 0.002f) + 0.002f * e;
            const float c = fast[k] < e ? 0.004f : 0.002f;
            fast[k] = fast[k] * (1.0f - c) + c * e;
            product *= fast[k] / slow[k];
        }
        return std::log(product);
    }
};

TEST(OnsetEnvelopes, TheFirstDetectionValueIsLn16)
{
    OnsetEnvelopes envelopes;
    EXPECT_EQ(envelopes.next(0.3f, -0.2f, 0.0f, 0.7f), std::log(16.0f));
    envelopes.reset();
    EXPECT_EQ(envelopes.slow(0), 0.0f);
    EXPECT_EQ(envelopes.next(0.0f, 0.0f, 0.0f, 0.0f), std::log(16.0f));
}

TEST(OnsetEnvelopes, FourLanesFollowTheScalarRule)
{
    OnsetEnvelopes envelopes;
    envelopes.setFloor(0.01f);
    ReferenceEnvelopes reference;
    reference.floor = 0.01f;
    const auto x = noise(4 * 20000);
    for (size_t i = 0; i < 20000; ++i) {
        // Bursts and gaps, so that the fast envelopes rise and fall.
        const float gain = (i / 700) % 3 == 0 ? 0.0f : static_cast<float>((i / 700) % 5);
        float bands[4];
        for (int k = 0; k < 4; ++k)
            bands[k] = gain * x[4 * i + static_cast<size_t>(k)] * static_cast<float>(k + 1);
        const float expected = reference.next(bands);
        ASSERT_EQ(envelopes.next(bands[0], bands[1], bands[2], bands[3]), expected) << i;
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(envelopes.slow(k), reference.slow[k]);
            ASSERT_EQ(envelopes.fast(k), reference.fast[k]);
        }
    }
}

TEST(OnsetEnvelopes, SteadySilenceDrivesTheDetectionValueToZero)
{
    OnsetEnvelopes envelopes;
    float d = 0.0f;
    for (int i = 0; i < 20000; ++i)
        d = envelopes.next(0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(d, 0.0f, 1e-5f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(envelopes.slow(k), 0.001f, 1e-8f);
        EXPECT_NEAR(envelopes.fast(k), 0.001f, 1e-8f);
    }
}

TEST(OnsetEnvelopes, ANanSampleCountsAsTheFloor)
{
    OnsetEnvelopes envelopes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(std::isfinite(envelopes.next(nan, 0.1f, nan, 0.2f)));
    EXPECT_NEAR(envelopes.slow(0), envelopes.slow(2), 0.0f);
}

// --- detector ----------------------------------------------------------------------

std::vector<std::pair<uint32_t, float>> detectAll(OnsetDetector& detector, const float* x, uint32_t length)
{
    std::vector<std::pair<uint32_t, float>> values;
    detector.detect(x, length, [&](uint32_t offset, float d) { values.emplace_back(offset, d); });
    return values;
}

TEST(OnsetDetector, OneValueForEveryFourthSampleOfAPiece)
{
    OnsetDetector detector(44100.0f, 65536);
    const auto x = noise(65536);
    for (uint32_t length : {65536u, 1001u, 4u, 3u, 1u}) {
        const auto values = detectAll(detector, x.data(), length);
        ASSERT_EQ(values.size(), (length + 3) / 4) << length;
        for (size_t j = 0; j < values.size(); ++j)
            ASSERT_EQ(values[j].first, 4 * j);
    }
    EXPECT_EQ(detectAll(detector, x.data(), 70000).size(), 16384u); // at most the longest piece
}

// The 256 samples before a piece are the detector's own: short pieces give
// the values of one long piece (up to the rounding of other FFT segments).
TEST(OnsetDetector, PiecesOfAnyLengthFilterLikeOnePiece)
{
    const auto x = bursts(30000, {3000, 12000, 20000}, 44100.0f);
    OnsetDetector whole(44100.0f, 30000);
    const auto expected = detectAll(whole, x.data(), 30000);

    OnsetDetector pieces(44100.0f, 1000);
    std::vector<float> values;
    const uint32_t lengths[] = {4, 100, 8, 256, 260, 1000, 12, 64};
    size_t at = 0;
    for (size_t p = 0; at < x.size(); ++p) {
        const uint32_t n = std::min<uint32_t>(lengths[p % 8], static_cast<uint32_t>(x.size() - at));
        for (const auto& v : detectAll(pieces, x.data() + at, n))
            values.push_back(v.second);
        at += n;
    }
    ASSERT_EQ(values.size(), expected.size());
    for (size_t j = 0; j < values.size(); ++j)
        ASSERT_NEAR(values[j], expected[j].second, 1e-4f) << j;
}

TEST(OnsetDetector, ResetForgetsTheSignal)
{
    const auto x = bursts(20000, {5000}, 44100.0f);
    OnsetDetector fresh(44100.0f, 20000);
    OnsetDetector reused(44100.0f, 20000);
    detectAll(reused, x.data() + 5000, 15000);
    reused.reset();
    EXPECT_EQ(detectAll(reused, x.data(), 20000), detectAll(fresh, x.data(), 20000));
}

// --- picker ------------------------------------------------------------------------

struct Picked {
    size_t step;
    OnsetCandidate onset;
};

// Pushes every step of d, keeping what the picker reports and where.
std::vector<Picked> pick(OnsetPicker& picker, const std::vector<float>& d)
{
    std::vector<Picked> found;
    for (size_t s = 0; s < d.size(); ++s) {
        OnsetCandidate c;
        if (picker.push(d[s], c))
            found.push_back({s, c});
    }
    return found;
}

// Pushes d = height for `length` steps from step `start` on, 0 elsewhere.
std::vector<Picked> pickPulse(OnsetPicker& picker, size_t start, size_t length, float height, size_t steps = 3000)
{
    std::vector<float> d(steps, 0.0f);
    std::fill(d.begin() + static_cast<std::ptrdiff_t>(std::min(start, steps)),
              d.begin() + static_cast<std::ptrdiff_t>(std::min(start + length, steps)), height);
    return pick(picker, d);
}

// A pulse in d rises the short average from the pulse's first step on: the
// search walks back down the whole rise, and the onset lies 72 samples before
// that step (4 x (100 + i) + 64 samples before the maximum).
TEST(OnsetPicker, APulseIsOneOnsetAtItsStart)
{
    const struct {
        float height;
        float expectedStrength;
    } cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {3.5f, 2.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases) {
        OnsetPicker picker;
        const auto found = pickPulse(picker, 1000, 399, c.height);
        ASSERT_EQ(found.size(), 1u) << c.height;
        EXPECT_NEAR(found[0].onset.strength, c.expectedStrength, 1e-5f) << c.height;
        EXPECT_LE(found[0].onset.strength, 2.0f);
        const int64_t onsetSample = 4 * static_cast<int64_t>(found[0].step) - found[0].onset.samplesBefore;
        EXPECT_EQ(onsetSample, 4 * 1000 - 72) << c.height;
    }
}

// A pulse from the first step on, so that its rise is steep enough whatever
// its height (the slope test counts the steps since the last minimum).
TEST(OnsetPicker, ARiseMustPassTheThreshold)
{
    const struct {
        float threshold;
        float height;
        bool found;
    } cases[] = {{12.0f, 0.1f, false}, {12.0f, 0.13f, true},   {5.0f, 0.1f, true},   {5.0f, 0.04f, false},
                 {0.0f, 0.1f, true},   {100.0f, 0.99f, false}, {100.0f, 1.01f, true}};
    for (const auto& c : cases) {
        OnsetPicker picker;
        picker.setThreshold(c.threshold);
        EXPECT_EQ(!pickPulse(picker, 0, 399, c.height).empty(), c.found)
            << "threshold " << c.threshold << " height " << c.height;
    }
}

// A rise spread over many steps since the last minimum is too slow.
TEST(OnsetPicker, ASlowRiseIsNoOnset)
{
    OnsetPicker picker;
    OnsetCandidate c;
    size_t onsets = 0;
    // d climbs 0.15 over 2000 steps, then falls back.
    for (size_t s = 0; s < 6000; ++s) {
        const float d = s < 2000 ? 0.15f * static_cast<float>(s) / 2000.0f : (s < 2200 ? 0.15f : 0.0f);
        onsets += picker.push(d, c) ? 1 : 0;
    }
    EXPECT_EQ(onsets, 0u);
}

// Digital silence holds y exactly constant: the rise out of it is measured
// from there, however long the silence lasted.
TEST(OnsetPicker, APulseAfterALongSilenceIsFound)
{
    for (size_t silence : {1000u, 10000u, 50000u}) {
        OnsetPicker picker;
        ASSERT_EQ(pickPulse(picker, 500, 399, 1.0f, 2000).size(), 1u);
        const auto found = pickPulse(picker, silence, 399, 1.0f, silence + 2000);
        ASSERT_EQ(found.size(), 1u) << silence;
        EXPECT_EQ(4 * static_cast<int64_t>(found[0].step) - found[0].onset.samplesBefore,
                  4 * static_cast<int64_t>(silence) - 72);
    }
}

// d as a sequence of (steps, height) stretches, and the smoothed value y
// that the picker computes from it.
std::vector<float> stretches(std::initializer_list<std::pair<size_t, float>> parts)
{
    std::vector<float> d;
    for (const auto& [steps, height] : parts)
        d.insert(d.end(), steps, height);
    return d;
}

std::vector<float> smoothed(const std::vector<float>& d)
{
    MovingAverage first(4096, 200, 0.005f);
    MovingAverage second(4096, 200, 0.005f);
    std::vector<float> y;
    for (float v : d)
        y.push_back(second.push(first.push(v)));
    return y;
}

// The length of the first stretch of two or more exactly equal values of y
// from its highest value on (0 when there is none).
size_t flatStepsFromThePeak(const std::vector<float>& y)
{
    for (auto i = std::max_element(y.begin(), y.end()); i + 1 < y.end(); ++i) {
        if (*i != 0.0f && *(i + 1) == *i)
            return static_cast<size_t>(std::find_if(i, y.end(), [&](float v) { return v != *i; }) - i);
    }
    return 0;
}

// A pulse of 400 steps or more gives y a top of two or more equal floats:
// its last step is the maximum.
TEST(OnsetPicker, AFlatTopIsOneOnsetAtItsStart)
{
    const struct {
        size_t length;
        size_t flatSteps;
    } cases[] = {{400, 2}, {402, 4}, {800, 402}};
    for (const auto& c : cases) {
        const auto d = stretches({{1000, 0.0f}, {c.length, 1.0f}, {2000, 0.0f}});
        const auto y = smoothed(d);
        ASSERT_EQ(flatStepsFromThePeak(y), c.flatSteps) << c.length;
        OnsetPicker picker;
        const auto found = pick(picker, d);
        ASSERT_EQ(found.size(), 1u) << c.length;
        EXPECT_NEAR(found[0].onset.strength, 1.0f, 1e-5f) << c.length;
        EXPECT_EQ(4 * static_cast<int64_t>(found[0].step) - found[0].onset.samplesBefore, 4 * 1000 - 72) << c.length;
    }
}

// y falls from a peak onto a flat shelf and on down: the shelf's end is no
// maximum, so the one rise stays one onset.
TEST(OnsetPicker, AFlatShelfOnTheWayDownIsNoOnset)
{
    for (size_t shelf : {400u, 800u}) {
        const auto d = stretches({{1000, 0.0f}, {399, 1.0f}, {shelf, 0.5f}, {2000, 0.0f}});
        const auto y = smoothed(d);
        ASSERT_GE(flatStepsFromThePeak(y), 2u) << shelf;
        OnsetPicker picker;
        const auto found = pick(picker, d);
        ASSERT_EQ(found.size(), 1u) << shelf;
        EXPECT_EQ(4 * static_cast<int64_t>(found[0].step) - found[0].onset.samplesBefore, 4 * 1000 - 72);
    }
}

TEST(OnsetPicker, ResetStartsOver)
{
    OnsetPicker fresh;
    const auto expected = pickPulse(fresh, 600, 399, 1.0f);
    ASSERT_EQ(expected.size(), 1u);
    OnsetPicker reused;
    pickPulse(reused, 100, 399, 0.7f, 500); // stops inside its own rise
    reused.reset();
    const auto again = pickPulse(reused, 600, 399, 1.0f);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].step, expected[0].step);
    EXPECT_EQ(again[0].onset.samplesBefore, expected[0].onset.samplesBefore);
    EXPECT_EQ(again[0].onset.strength, expected[0].onset.strength);
}

} // namespace
