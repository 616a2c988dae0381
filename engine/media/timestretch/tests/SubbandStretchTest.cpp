#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using namespace stretchtest;

using MonoReader = SubbandEnvelopeFollowingTimeStretchReader<24, 1>;
using StereoReader = SubbandEnvelopeFollowingTimeStretchReader<24, 2>;
using MonoMK2 = MK2TimeStretchWorker<24, 1>;
using StereoMK2 = MK2TimeStretchWorker<24, 2>;

class Subbands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { makeTables(); }
    void TearDown() override
    {
        stretch_settings::soloSubband.store(-1);
        stretch_settings::uhdFilterlen.store(1.0);
        stretch_settings::uhdEnableAmplifier.store(true);
        stretch_settings::uhdFadeTime.store(stretch_settings::kInitialUhdFadeTime);
    }
};

// The middle of band b. The bank's crossovers reach half amplitude at half
// the table's frequencies: band b spans kCriticalBands[b - 1] / 2 ...
// kCriticalBands[b] / 2.
double bandCentre(int32_t b)
{
    return ((b == 0 ? 0.0 : static_cast<double>(kCriticalBands[b - 1])) + static_cast<double>(kCriticalBands[b])) / 4.0;
}

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> v(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        v[i] = a[i] + b[i];
    return v;
}

// The level of one frequency in v from `from` on (a windowed DFT bin).
double levelAt(const std::vector<float>& v, double hz, size_t from, size_t count)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / count);
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate;
        const auto x = static_cast<double>(v[from + i]);
        re += w * x * std::cos(phase);
        im += w * x * std::sin(phase);
    }
    return 4.0 * std::hypot(re, im) / static_cast<double>(count);
}

// ------------------------------------------------------------ reader

TEST_F(Subbands, WindowsFadesAndScalesFollowTheBandTable)
{
    for (int32_t fadeTime : {80, 1000}) {
        SCOPED_TRACE(fadeTime);
        stretch_settings::uhdFadeTime.store(fadeTime);
        auto reader = std::make_unique<MonoReader>(1, kRate, true);
        // The 100 Hz band: l = 60, ceil(48000 / 60) = 800.
        EXPECT_EQ(reader->window(0), 800);
        EXPECT_EQ(reader->minWindow(), 480);
        EXPECT_EQ(reader->fade(0), std::max(fadeTime, 800));
        // The top band: l = 10010, ceil(48000 / 10010) = 5, below the minimum.
        EXPECT_EQ(reader->window(23), 480);
        EXPECT_EQ(reader->fade(23), std::max(fadeTime, 5));
        EXPECT_EQ(reader->maxWindow(), 800);
        EXPECT_NEAR(reader->derivativeScale(0), 0.31831927423205475 / 100.0 * kRate, 1e-3);
        EXPECT_EQ(reader->bank().bands(), 24u);
        EXPECT_EQ(reader->bank().kernelLength(), 4097u);
        EXPECT_EQ(reader->bank().lookAhead(), 2048);
    }
    // Hard transients: the shorter minimum; a longer filter length scales.
    stretch_settings::uhdFilterlen.store(2.5);
    auto hard = std::make_unique<MonoReader>(1, kRate, false);
    EXPECT_EQ(hard->minWindow(), 240);
    EXPECT_EQ(hard->window(0), 2000);
    EXPECT_EQ(hard->window(23), 240); // 5 x 2.5 truncated is 12
}

TEST_F(Subbands, AWindowLongerThanTheDelayLinesIsCutToThem)
{
    // 192 kHz with the longest filter: 3200 x 10 frames for the lowest band.
    stretch_settings::uhdFilterlen.store(10.0);
    auto reader = std::make_unique<MonoReader>(1, 192000, true);
    EXPECT_EQ(reader->window(0), MovingSumStage::kCapacity);
    EXPECT_EQ(reader->maxWindow(), MovingSumStage::kCapacity);
    // 192000 / 160 x 10 = 12000 fits.
    EXPECT_EQ(reader->window(2), 12000);
    // A constant's envelope over the cut window is the band's level (the
    // short kernel passes most of it to band 0), not stale history.
    VectorSource source(std::vector<float>(120000, 0.5f));
    reader->analyseTo(source, 100000);
    EXPECT_GT(reader->band(90000, 0, 0), 0.4f);
    EXPECT_NEAR(reader->envelope(90000, 0, 0), reader->band(90000, 0, 0), 1e-3);
}

TEST_F(Subbands, TheBandsAddUpToTheSourceAtItsOwnTime)
{
    const std::vector<float> left = chirp(50, 15000, 40000, 0.4);
    const std::vector<float> right = sine(700, 40000, 0.3);
    VectorSource source(left, right);
    auto reader = std::make_unique<StereoReader>(2, kRate, true);
    reader->analyseTo(source, 30000);
    EXPECT_EQ(reader->analysed() % StereoReader::kValidFrames, 0);
    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& in = c == 0 ? left : right;
        EXPECT_LT(worstBandSumError(in, 3000, 28000, 24, [&](int64_t t, int32_t b) { return reader->band(t, b, c); }),
                  1e-4)
            << "channel " << c;
    }
    // Nothing is answered beyond the analysis or before the source.
    EXPECT_EQ(reader->band(reader->analysed(), 5, 0), 0.0f);
    EXPECT_EQ(reader->carrier(-1, 5, 0), 0.0f);
}

TEST_F(Subbands, EnvelopesFollowTheLevelAndCarriersAreNormalised)
{
    VectorSource source(sine(bandCentre(8), 60000, 0.5));
    auto reader = std::make_unique<MonoReader>(1, kRate, true);
    reader->analyseTo(source, 40000);
    double peak = 0.0;
    for (int64_t t = 10000; t < 30000; ++t) {
        EXPECT_NEAR(reader->envelope(t, 8, 0), 0.5, 0.06) << t;
        peak = std::max(peak, static_cast<double>(std::fabs(reader->carrier(t, 8, 0))));
    }
    // band / (envelope + 0.01): just under 1 at the peaks.
    EXPECT_NEAR(peak, 0.5 / 0.51, 0.08);
    // A band with nothing in it has a zero carrier, not a NaN.
    EXPECT_EQ(reader->carrier(20000, 20, 0), reader->carrier(20000, 20, 0));
    EXPECT_LT(std::fabs(reader->carrier(20000, 20, 0)), 0.05f);
}

// ------------------------------------------------------------ worker

TEST_F(Subbands, SoloSubbandOutputsOneBandAndMinusOneAllOfThem)
{
    const double lowHz = bandCentre(5), highHz = bandCentre(10);
    const std::vector<float> in = sum(sine(lowHz, 150000, 0.3), sine(highHz, 150000, 0.3));
    struct Case {
        int32_t solo;
        bool low, high;
    };
    for (const Case& c : {Case{-1, true, true}, Case{5, true, false}, Case{10, false, true}, Case{3, false, false}}) {
        SCOPED_TRACE(c.solo);
        stretch_settings::soloSubband.store(c.solo);
        auto worker = std::make_unique<MonoMK2>(1, kRate, kRate, 1, false, 1);
        VectorSource source(in);
        const Output out = run(*worker, source, 40000, {ratio(0.8), 1.0f});
        ASSERT_TRUE(clean(out.left));
        const double low = levelAt(out.left, lowHz, 20000, 16384);
        const double high = levelAt(out.left, highHz, 20000, 16384);
        EXPECT_EQ(low > 0.15, c.low) << low;
        EXPECT_EQ(high > 0.15, c.high) << high;
        if (!c.low) {
            EXPECT_LT(low, 0.01);
        }
        if (!c.high) {
            EXPECT_LT(high, 0.01);
        }
    }
}

TEST_F(Subbands, WithoutTheAmplifierTheOutputIsTheSumOfNormalisedCarriers)
{
    // Two levels 12 dB apart: with envelopes they stay apart, without them
    // both come out at the carriers' level.
    double levels[2][2] = {};
    for (bool amplifier : {true, false}) {
        stretch_settings::uhdEnableAmplifier.store(amplifier);
        for (int32_t i = 0; i < 2; ++i) {
            auto worker = std::make_unique<MonoMK2>(1, kRate, kRate, 1, false, 1);
            VectorSource source(sine(bandCentre(8), 100000, i == 0 ? 0.1 : 0.4));
            const Output out = run(*worker, source, 30000, {ratio(0.8), 1.0f});
            ASSERT_TRUE(clean(out.left));
            levels[amplifier ? 1 : 0][i] = rms(out.left, 10000);
        }
    }
    EXPECT_NEAR(decibels(levels[1][1] / levels[1][0]), 12.0, 1.0);
    EXPECT_NEAR(decibels(levels[0][1] / levels[0][0]), 0.0, 1.0);
    // A normalised sine carrier: an RMS near 1 / sqrt(2).
    EXPECT_NEAR(levels[0][1], std::sqrt(0.5), 0.1);
}

TEST_F(Subbands, BoundariesAreSplicedToOnlyWhenTransientsArePreserved)
{
    for (int32_t preserve : {0, 1, 2}) {
        SCOPED_TRACE(preserve);
        auto worker = std::make_unique<MonoMK2>(1, kRate, kRate, preserve, true, 1);
        VectorSource source(sine(440, 100000));
        for (int64_t o = 3000; o < 100000; o += 6000)
            source.onsets.push_back(o);
        run(*worker, source, 20000, {ratio(0.5), 1.0f});
        // 10000 source frames: the boundaries at 3000 and 9000.
        // Every band not in a fade splices to each boundary.
        if (preserve == 0) {
            EXPECT_EQ(worker->boundarySplices(), 0);
        } else {
            EXPECT_GT(worker->boundarySplices(), 24);
            EXPECT_LE(worker->boundarySplices(), 2 * 24);
        }
        EXPECT_EQ(worker->nextBoundary(), preserve == 0 ? 3000 * kStretchUnity : 15000 * kStretchUnity);
        EXPECT_TRUE(worker->warpOptionFlag());
        EXPECT_EQ(worker->reader().minWindow(), preserve == 2 ? 240 : 480);
    }
}

TEST_F(Subbands, ABandWithoutUpwardZeroCrossingsKeepsDriftingWhileOthersJump)
{
    // A constant: band 0 holds it (a positive carrier throughout); the
    // sine's band jumps back to the timeline again and again.
    std::vector<float> in = sine(bandCentre(8), 200000, 0.3);
    for (float& x : in)
        x += 0.3f;
    auto worker = std::make_unique<MonoMK2>(1, kRate, kRate, 0, false, 1);
    VectorSource source(in);
    const Output out = run(*worker, source, 40000, {ratio(0.5), 1.0f});
    ASSERT_TRUE(clean(out.left));
    EXPECT_EQ(worker->jumps(0), 0);
    // 40000 frames at half speed: the head is 20000 frames ahead.
    EXPECT_EQ(worker->positionA(0) - worker->timeline(), 20000 * kStretchUnity);
    EXPECT_GT(worker->jumps(8), 10);
    EXPECT_LE(std::llabs(worker->positionA(8) - worker->timeline()),
              worker->jumpThreshold(8) + 2 * worker->reader().fade(8) * kStretchUnity);
    // Thresholds: 10 ms x 2 for band 8 (normal grains), 50 ms x 2 capped
    // at 70 ms for band 0.
    EXPECT_EQ(worker->jumpThreshold(8), static_cast<int64_t>(20.0 * kRate * 4294967.296));
    EXPECT_EQ(worker->jumpThreshold(0), static_cast<int64_t>(70.0 * kRate * 4294967.296));
    EXPECT_EQ(MonoMK2(1, kRate, kRate, 0, false, 0).jumpThreshold(23), static_cast<int64_t>(7.5 * kRate * 4294967.296));
    EXPECT_EQ(MonoMK2(1, kRate, kRate, 0, false, 2).jumpThreshold(4), static_cast<int64_t>(45.0 * kRate * 4294967.296));
    EXPECT_EQ(MonoMK2(1, kRate, kRate, 0, false, 5).jumpThreshold(12), static_cast<int64_t>(5.0 * kRate * 4294967.296));
}

} // namespace
