#include "engine/media/timestretch/Tarsola.h"

#include "engine/dsp/FadeInTable.h"
#include "engine/media/timestretch/BufferingTimeStretchReader.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using namespace stretchtest;

class Tarsola : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        makeTables();
        engine::buildFadeInTable();
    }
    void TearDown() override
    {
        stretch_settings::fadeMs.store(7.0);
        stretch_settings::onsetExtendMs.store(30.0);
    }
};

std::unique_ptr<TARSOLA> makeStretcher(int32_t channels, bool subbands, int32_t preserve = 1, bool flag = false,
                                       int32_t grain = 1, int32_t sourceRate = kRate)
{
    auto t = std::make_unique<TARSOLA>(channels, sourceRate, kRate, subbands, preserve, flag, grain);
    t->reset();
    return t;
}

TEST_F(Tarsola, TheCrossfadeComesFromFadeMsInMultiplesOfFourWithinItsLimits)
{
    struct Case {
        double ms;
        int32_t frames;
    };
    for (const Case& c : {Case{7.0, 336}, Case{0.01, 4}, Case{100.0, 2044}, Case{1.0, 48}, Case{1.03, 48}}) {
        SCOPED_TRACE(c.ms);
        stretch_settings::fadeMs.store(c.ms);
        auto t = makeStretcher(2, false);
        EXPECT_EQ(t->crossfade(), c.frames);
    }
    // Read at each reset.
    stretch_settings::fadeMs.store(7.0);
    auto t = makeStretcher(2, false);
    stretch_settings::fadeMs.store(2.0);
    EXPECT_EQ(t->crossfade(), 336);
    t->reset();
    EXPECT_EQ(t->crossfade(), 96);
}

TEST_F(Tarsola, GrainLengthsFollowTheGrainOptionAndTriggeredGrainsAreLonger)
{
    struct Case {
        int32_t option;
        int32_t normal;
    };
    for (const Case& c : {Case{0, 960}, Case{1, 1440}, Case{2, 2160}}) {
        SCOPED_TRACE(c.option);
        auto t = makeStretcher(2, false, 0, false, c.option);
        VectorSource source(sine(440, 100000));
        // The first grain after a reset starts on a boundary: longer by 30 ms.
        run(*t, source, 1);
        EXPECT_EQ(t->countdown(), c.normal + 1440 - 1);
        run(*t, source, c.normal + 1440 - 1);
        EXPECT_EQ(t->countdown(), 0);
        run(*t, source, 1);
        EXPECT_EQ(t->countdown(), c.normal - 1);
    }
    // Never shorter than the crossfade and 8 frames.
    stretch_settings::fadeMs.store(100.0);
    auto t = makeStretcher(2, false, 0, false, 0);
    VectorSource source(sine(440, 100000));
    // The first grain: 50 ms; the next one 2044 + 8 frames, not 20 ms.
    run(*t, source, 2400 + 1);
    EXPECT_EQ(t->countdown(), 2052 - 1);
}

TEST_F(Tarsola, TheDecimationShiftAndSearchWindowsFollowTheSourceRate)
{
    struct Case {
        int32_t rate;
        int32_t shift;
    };
    for (const Case& c :
         {Case{44100, 2}, Case{48000, 2}, Case{88200, 3}, Case{96000, 3}, Case{176400, 4}, Case{192000, 4}}) {
        SCOPED_TRACE(c.rate);
        auto t = makeStretcher(2, true, 1, false, 1, c.rate);
        EXPECT_EQ(t->decimationShift(), c.shift);
        EXPECT_EQ(t->searchWindow(), static_cast<int32_t>(c.rate * 0.03));
        EXPECT_EQ(t->bandSearchWindow(0), static_cast<int32_t>(c.rate * 0.03));
        EXPECT_EQ(t->bandSearchWindow(2), static_cast<int32_t>(c.rate * 0.01));
        EXPECT_EQ(t->bandSearchWindow(3), static_cast<int32_t>(c.rate * 0.005));
    }
}

TEST_F(Tarsola, TheFirstGrainAfterAResetPlaysTheSourceAtFullGainUnaligned)
{
    const std::vector<float> in = chirp(100, 3000, 20000, 0.5);
    for (bool subbands : {false, true}) {
        SCOPED_TRACE(subbands);
        auto t = makeStretcher(1, subbands);
        VectorSource source(in);
        const Output out = run(*t, source, 2000, {ratio(0.5), 1.0f});
        EXPECT_EQ(t->voice(t->currentVoice()).bandOffsets[0], 0);
        // Pitch 1.0: whole frames, at full gain from the first; the four
        // bands add up to the source.
        for (size_t i = 0; i < 2000; ++i) {
            if (subbands)
                ASSERT_NEAR(out.left[i], in[i], 1e-4f) << i;
            else
                ASSERT_EQ(out.left[i], in[i]) << i;
            ASSERT_EQ(out.right[i], out.left[i]);
        }
    }
}

TEST_F(Tarsola, PitchChoosesDirectInterpolatedOrAntiAliasedReads)
{
    makeTables();
    const std::vector<float> in = chirp(100, 3000, 40000, 0.5);
    // 1.2 interpolates exactly as the buffering reader does.
    {
        auto t = makeStretcher(2, false);
        VectorSource source(in);
        const Output out = run(*t, source, 1000, {kStretchUnity, 1.2f});
        EXPECT_FALSE(t->voice(t->currentVoice()).antiAlias);
        auto reference = std::make_unique<BufferingTimeStretchReader<65536>>();
        VectorSource again(in);
        const auto step = static_cast<int64_t>(1.2f * 0x1p32f);
        for (int64_t i = 0; i < 1000; ++i)
            ASSERT_NEAR(out.left[static_cast<size_t>(i)], reference->interpolate(again, i * step, 0), 1e-6f) << i;
    }
    // 1.2001 decimates through the half-band filter: it passes the low
    // frequencies and differs from the plain read.
    {
        auto t = makeStretcher(2, false);
        VectorSource source(sine(200, 40000, 0.5));
        const Output out = run(*t, source, 2000, {kStretchUnity, 1.2001f});
        EXPECT_TRUE(t->voice(t->currentVoice()).antiAlias);
        EXPECT_NEAR(dominantFrequency(out.left, 0, 10), 240.0, 12.0);
        EXPECT_NEAR(rms(out.left, 500, 1500), 0.5 / std::sqrt(2.0), 0.05);
    }
}

TEST_F(Tarsola, WithTheWarpOptionFlagOnlyBoundaryGrainsAreAudible)
{
    auto t = makeStretcher(2, false, 1, true);
    VectorSource source(sine(440, 100000));
    const Output out = run(*t, source, 20000, {ratio(0.5), 1.0f});
    // The first grain (2880 frames and its fade-out) plays; none after it.
    EXPECT_GT(rms(out.left, 0, 2000), 0.3);
    EXPECT_EQ(rms(out.left, 2880 + 336), 0.0);

    // A boundary makes its grain audible again.
    auto u = makeStretcher(2, false, 1, true);
    VectorSource withOnset(sine(440, 100000));
    withOnset.onsets = {5000};
    const Output played = run(*u, withOnset, 20000, {ratio(0.5), 1.0f});
    EXPECT_EQ(rms(played.left, 4000, 9000), 0.0);
    EXPECT_GT(rms(played.left, 10000, 12000), 0.3);
}

TEST_F(Tarsola, HardTransientsFadeTheGrainToTheTablesFirstEntryAtItsEndFrame)
{
    // A constant at rate 1 and pitch 1: the grain before the boundary at
    // 20000 ends at 20000 - 336 and follows the fade table down to it.
    const int32_t crossfade = 336;
    const int64_t endFrame = 20000 - crossfade;
    auto t = makeStretcher(1, false, 2);
    VectorSource source(std::vector<float>(60000, 1.0f));
    source.onsets = {20000};
    const Output out = run(*t, source, 22000);
    const float* row = engine::fadeInTable() + (crossfade / 4 - 1) * engine::kFadeInRowFloats;
    for (int64_t f = endFrame - crossfade + 1; f < endFrame; ++f)
        ASSERT_NEAR(out.left[static_cast<size_t>(f)], row[endFrame - f], 1e-6f) << f;
    EXPECT_EQ(out.left[static_cast<size_t>(endFrame - crossfade - 1)], 1.0f);
    // At the end frame both grains sit at the first entry; the new one rises.
    EXPECT_NEAR(out.left[static_cast<size_t>(endFrame)], 2.0f * row[0], 1e-6f);
    EXPECT_EQ(t->lastTransient(), endFrame);
    // Soft transients move the grain but do not cut it.
    auto soft = makeStretcher(1, false, 1);
    VectorSource other(std::vector<float>(60000, 1.0f));
    other.onsets = {20000};
    const Output smooth = run(*soft, other, 22000);
    for (int64_t f = endFrame - crossfade; f < endFrame + crossfade; ++f)
        ASSERT_NEAR(smooth.left[static_cast<size_t>(f)], 1.0f, 1e-5f) << f;
}

TEST_F(Tarsola, FourBandReadsAreTheBandRingsAndAddUpToTheSource)
{
    auto t = makeStretcher(2, true);
    const std::vector<float> left = chirp(50, 15000, 30000, 0.4);
    const std::vector<float> right = sine(3000, 30000, 0.3);
    VectorSource source(left, right);
    run(*t, source, 20000);
    const SubbandTimeStretchReader& reader = t->subbandReader();
    EXPECT_EQ(reader.bank().bands(), 4u);
    EXPECT_EQ(reader.bank().kernelLength(), 1025u);
    EXPECT_EQ(reader.bank().lookAhead(), 512);
    for (int32_t c = 0; c < 2; ++c) {
        const std::vector<float>& in = c == 0 ? left : right;
        EXPECT_LT(
            worstBandSumError(in, 1000, 19000, 4, [&](int64_t f, int32_t k) { return reader.bandRing(c * 4 + k)[f]; }),
            1e-4)
            << "channel " << c;
    }
}

TEST_F(Tarsola, ASourceRateBeyondTheSearchArraysIsSearchedWithinThem)
{
    // 600 kHz: a 30 ms window is 18000 frames, more than the 16384-frame
    // arrays hold; the search is cut to them (a stack overflow otherwise).
    for (bool subbands : {false, true}) {
        SCOPED_TRACE(subbands);
        auto t = makeStretcher(2, subbands, 0, false, 1, 600000);
        EXPECT_EQ(t->searchWindow(), 18000);
        VectorSource source(sine(400, 400000, 0.5, 600000));
        // Half speed at the engine's rate.
        const Output out = run(*t, source, 30000, {ratio(6.25), 12.5f});
        EXPECT_TRUE(clean(out.left));
        EXPECT_GT(rms(out.left, 5000), 0.2);
    }
}

} // namespace
