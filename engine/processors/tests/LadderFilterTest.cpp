// The ladder filters: their per-sample coefficients, the Moog and multimode
// ladders against a scalar reference of the same recurrence, and the
// saturation's bound.
#include "engine/processors/LadderFilterProcessors.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "gtest/gtest.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace processor_harness;

// The port code of a channel count: 1, 2 and 4 give 0, 1 and 2. Any other count gives 3, which the
// tests use for 8 channels.
uint32_t code(uint32_t channels) { return channels == 1 ? 0 : channels == 2 ? 1 : channels == 4 ? 2 : 3; }

float frame(const AudioBuffer& b, int32_t i) { return sampleAt(b, i, 0); }

// ---- coefficients

struct CoefficientCase {
    const char* name;
    // A pitch in semitones, not Hz: 69 is 440 Hz, and 57, an octave lower, is 220 Hz.
    float cutoff;
    float resonance;
    double rate;
    // For pitch 69 at 44100 Hz, w = 2 pi 440 / 44100 = 0.06269 and g = 1 - exp(-w) = 0.06076.
    float g;
    float r;
    // The input gain that goes with the feedback r: 1 without resonance, 3 / 0.85 = 3.53 at full
    // resonance.
    float s;
};

class LadderCoefficientTable : public ::testing::TestWithParam<CoefficientCase> {};

TEST_P(LadderCoefficientTable, ConstantInputsGiveConstantCoefficients)
{
    const CoefficientCase& c = GetParam();
    Harness h(256, c.rate);
    auto moog = h.build<MoogFilterProcessor>({0, 0, 0}, {0});
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    setConstant(cutoff, {c.cutoff});
    setConstant(resonance, {c.resonance});
    // The coefficients are asked for directly, so the ports need no connection and the processor
    // does not run.
    const LadderCoefficients k = moog->computeCoefficients(h.time(), *cutoff.buffer(), *resonance.buffer());
    EXPECT_TRUE(k.g.isConstant());
    EXPECT_TRUE(k.r.isConstant());
    EXPECT_TRUE(k.s.isConstant());
    EXPECT_NEAR(frame(k.g, 0), c.g, 1e-5f);
    EXPECT_NEAR(frame(k.r, 0), c.r, 1e-6f);
    // Through the reciprocal estimate: within 1.5 x 2^-12 relative.
    EXPECT_NEAR(frame(k.s, 0), c.s, c.s * 4e-4f);
}

// g = 1 - exp(-2 pi f / R); r = 2.15 q held to [0, 2.15]; s = 3 / (3 - r).
INSTANTIATE_TEST_SUITE_P(
    Ladder, LadderCoefficientTable,
    ::testing::Values(CoefficientCase{"a440_no_resonance", 69.0f, 0.0f, 44100.0, 0.06076f, 0.0f, 1.0f},
                      CoefficientCase{"full_resonance", 69.0f, 1.0f, 44100.0, 0.06076f, 2.15f, 3.0f / 0.85f},
                      CoefficientCase{"negative_resonance", 69.0f, -1.0f, 44100.0, 0.06076f, 0.0f, 1.0f},
                      CoefficientCase{"half_resonance", 57.0f, 0.5f, 48000.0, 0.028387f, 1.075f, 3.0f / 1.925f},
                      // w is held at 1.17495573.
                      CoefficientCase{"above_the_limit_of_w", 140.0f, 0.0f, 44100.0, 0.69116f, 0.0f, 1.0f}),
    [](const ::testing::TestParamInfo<CoefficientCase>& row) { return std::string(row.param.name); });

TEST(LadderCoefficients, A440AtCdRateIsTheStatedStep)
{
    Harness h(256, 44100.0);
    auto moog = h.build<MoogFilterProcessor>({0, 0, 0}, {0});
    AudioOutport& cutoff = h.audio(1);
    setConstant(cutoff, {69.0f});
    // The cutoff buffer also serves as the resonance. Its 69 is far out of range and r is held at
    // 2.15, but g depends on the cutoff and the rate alone.
    const LadderCoefficients k = moog->computeCoefficients(h.time(), *cutoff.buffer(), *cutoff.buffer());
    // Solves g = 1 - exp(-w) for w, which the next checks turn back into Hz.
    const double w = -std::log(1.0 - static_cast<double>(frame(k.g, 0)));
    EXPECT_NEAR(w, 0.06269, 1e-5);
    EXPECT_NEAR(w * 44100.0 / (2.0 * 3.14159265358979), 440.0, 0.1);
}

TEST(LadderCoefficients, CutoffIsHeldAt160)
{
    // At 768 kHz the limit on w does not hide the limit on the cutoff.
    Harness h(256, 768000.0);
    auto moog = h.build<MoogFilterProcessor>({0, 0, 0}, {0});
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    setConstant(resonance, {0.0f});
    float g[3];
    const float pitches[3] = {160.0f, 200.0f, 150.0f};
    for (int i = 0; i < 3; ++i) {
        setConstant(cutoff, {pitches[i]});
        g[i] = frame(moog->computeCoefficients(h.time(), *cutoff.buffer(), *resonance.buffer()).g, 0);
    }
    // Pitch 160 is about 84.4 kHz, so w = 0.690 and g = 0.499. Pitch 200 must give the very same
    // value, and 150 a smaller one, which shows that the limit does not set in too early.
    EXPECT_EQ(g[0], g[1]);
    EXPECT_LT(g[2], g[0]);
    EXPECT_LT(g[0], 0.69f) << "below the limit of w";
}

TEST(LadderCoefficients, PerSampleInputsGivePerSampleCoefficients)
{
    Harness h(256, 48000.0);
    auto moog = h.build<MoogFilterProcessor>({0, 0, 0}, {0});
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    // The cutoff climbs from 30 to 106.5, about 3.8 kHz, where w is near 0.5. That stays below the
    // limit of w, so g can rise strictly up to the last frame.
    setFrames(cutoff, 256, [](int32_t i, uint32_t) { return 30.0f + static_cast<float>(i) * 0.3f; });
    setConstant(resonance, {0.5f});
    const LadderCoefficients k = moog->computeCoefficients(h.time(), *cutoff.buffer(), *resonance.buffer());
    EXPECT_FALSE(k.g.isConstant());
    // The resonance is constant, yet s comes per sample too: one per-sample input is enough.
    EXPECT_FALSE(k.s.isConstant());
    for (int32_t i = 1; i < 256; ++i)
        ASSERT_GT(frame(k.g, i), frame(k.g, i - 1)) << "rises with the cutoff at " << i;
    EXPECT_NEAR(frame(k.r, 100), 1.075f, 1e-6f);
}

// ---- the ladders against a scalar reference

// The reference of one channel: the recurrence written out per sample.
struct ReferenceLadder {
    // z1 to z3 are the states of the first three one-pole stages. y1 is both the state of the
    // fourth and the last output, y2 the output before it. All start at zero, so a reference
    // matches a newly built processor.
    float z1 = 0, z2 = 0, z3 = 0, y1 = 0, y2 = 0;

    // Clamps to [-12, 12], then bends with a cubic. At the edge 12 - 1728 / 3456 = 11.5, the
    // largest magnitude it returns.
    static float saturate(float u)
    {
        // Comparisons with NaN are false, so NaN takes the value -12 here and leaves as -11.5.
        // Turning the comparison round would let it through.
        u = u > -12.0f ? u : -12.0f;
        u = u < 12.0f ? u : 12.0f;
        return u - u * u * u * (1.0f / 3456.0f);
    }
    float moog(float x, float g, float r, float s)
    {
        // The feedback uses the two previous outputs, so the new one need not be solved for.
        const float in = s * x - r * (y1 + y2);
        // This ladder saturates the state of its first stage. Each later stage reads the value its
        // predecessor has just been given, so the order of these updates is part of the result.
        z1 = saturate(z1 + g * (in - z1));
        z2 += g * (z1 - z2);
        z3 += g * (z2 - z3);
        const float y = y1 + g * (z3 - y1);
        // y2 takes the old y1 before y1 is overwritten.
        y2 = y1;
        y1 = y;
        return y;
    }
    // Here the saturation sits on the input u and the four stages are linear. The feedback is
    // taken from the fourth stage, not from the weighted sum, so the weights do not alter the
    // recurrence.
    float multimode(float x, float g, float r, float s, const float m[5])
    {
        const float u = saturate(s * x - r * (y1 + y2));
        z1 += g * (u - z1);
        z2 += g * (z1 - z2);
        z3 += g * (z2 - z3);
        const float y = y1 + g * (z3 - y1);
        y2 = y1;
        y1 = y;
        return m[0] * u + m[1] * z1 + m[2] * z2 + m[3] * z3 + m[4] * y;
    }
};

// The block's coefficients as a twin processor computes them.
struct Coefficients {
    std::vector<float> g, r, s;
};

Coefficients coefficientsOf(Harness& h, const AudioBuffer& cutoff, const AudioBuffer& resonance)
{
    // A new twin for each call keeps the tested processor untouched. It has seen no earlier block,
    // so the coefficients must follow from this block's inputs alone.
    auto twin = h.build<MoogFilterProcessor>({0, 0, 0}, {0});
    const LadderCoefficients k = twin->computeCoefficients(h.time(), cutoff, resonance);
    Coefficients c;
    // Constant coefficients are spread out to one entry per frame, so the tests can index g, r and
    // s alike.
    for (int32_t i = 0; i < h.blockSize(); ++i) {
        c.g.push_back(frame(k.g, i));
        c.r.push_back(frame(k.r, i));
        c.s.push_back(frame(k.s, i));
    }
    return c;
}

// A sine with an offset. Its frequency differs per channel, so swapped channels would show, and t
// runs on over the blocks of 256 frames without a jump.
float input(int32_t block, int32_t i, uint32_t ch)
{
    const auto t = static_cast<float>(block * 256 + i);
    return 0.8f * std::sin(t * 0.05f * static_cast<float>(ch + 1)) + (ch % 2 == 0 ? 0.3f : -0.2f);
}

TEST(MoogFilter, EveryChannelCountFollowsTheReference)
{
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        Harness h;
        auto moog = h.build<MoogFilterProcessor>({code(channels), 0, 0}, {code(channels)});
        AudioOutport& in = h.audio(channels);
        AudioOutport& cutoff = h.audio(1);
        AudioOutport& resonance = h.audio(1);
        h.connect(*moog, 0, in);
        h.connect(*moog, 1, cutoff);
        h.connect(*moog, 2, resonance);
        EXPECT_EQ(moog->getInportCount(), 3u);
        // Made outside the block loop: the references carry their state over the block borders as
        // the processor must.
        std::vector<ReferenceLadder> reference(channels);
        for (int32_t block = 0; block < 4; ++block) {
            setFrames(in, 256, [&](int32_t i, uint32_t ch) { return input(block, i, ch); });
            setFrames(cutoff, 256,
                      [&](int32_t i, uint32_t) { return 60.0f + 30.0f * std::sin(0.01f * (block * 256 + i)); });
            // Even blocks have a constant resonance, odd ones a ramp from 0 to 255 / 256, so the
            // processor changes between the two kinds of input while its state runs on.
            if (block % 2 == 0)
                setConstant(resonance, {0.9f});
            else
                setFrames(resonance, 256, [](int32_t i, uint32_t) { return static_cast<float>(i) / 256.0f; });
            const Coefficients c = coefficientsOf(h, *cutoff.buffer(), *resonance.buffer());
            ASSERT_TRUE(h.run(*moog));
            const AudioBuffer& out = *resolve(moog->getOutport(0));
            ASSERT_EQ(out.mode, static_cast<int32_t>(channels));
            // Each call of the reference moves it on by one frame, so it must be called once per
            // frame and channel, with frames in rising order.
            for (int32_t i = 0; i < 256; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch)
                    ASSERT_NEAR(sampleAt(out, i, ch), reference[ch].moog(input(block, i, ch), c.g[i], c.r[i], c.s[i]),
                                1e-5f)
                        << channels << " channels: channel " << ch << ", block " << block << ", frame " << i;
        }
    }
}

TEST(MoogFilter, LoudInputKeepsTheFirstStageWithinTheSaturation)
{
    Harness h;
    auto moog = h.build<MoogFilterProcessor>({3, 0, 0}, {3});
    AudioOutport& in = h.audio(8);
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    h.connect(*moog, 0, in);
    h.connect(*moog, 1, cutoff);
    h.connect(*moog, 2, resonance);
    setConstant(cutoff, {120.0f});
    setConstant(resonance, {1.0f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t block = 0; block < 20; ++block) {
        // A square wave of 17 frames per half, 1000 to 8000 in height by channel. In block 3 one
        // frame is NaN on channel 5 and infinite on the others; the 16 blocks after it show
        // whether the state stays usable.
        setFrames(in, 256, [&](int32_t i, uint32_t ch) {
            if (block == 3 && i == 7)
                return ch == 5 ? nan : std::numeric_limits<float>::infinity();
            return ((i / 17) % 2 == 0 ? 1000.0f : -1000.0f) * static_cast<float>(ch + 1);
        });
        ASSERT_TRUE(h.run(*moog));
        // Eight channels are held as two groups of four lanes.
        for (int32_t group = 0; group < 2; ++group)
            for (int lane = 0; lane < 4; ++lane) {
                // The comparison is false for NaN, so a NaN state fails here as well.
                ASSERT_LE(std::fabs(moog->groupState(group).z1[lane]), LadderFilterProcessor::kSaturationLimit);
                ASSERT_TRUE(std::isfinite(moog->groupState(group).y1[lane])) << "group " << group << " lane " << lane;
            }
    }
}

struct MultimodeRig {
    // Must stay the first member: the filter and the ports below are made from it in order of
    // declaration, and it is destroyed after the filter.
    Harness h;
    std::unique_ptr<MultimodeFilterProcessor> filter;
    AudioOutport& in;
    AudioOutport& cutoff = h.audio(1);
    AudioOutport& resonance = h.audio(1);
    std::vector<AudioOutport*> weights;

    explicit MultimodeRig(uint32_t channels)
        : filter(h.build<MultimodeFilterProcessor>({code(channels), 0, 0, 0, 0, 0, 0, 0}, {code(channels)})),
          in(h.audio(channels))
    {
        h.connect(*filter, 0, in);
        h.connect(*filter, 1, cutoff);
        h.connect(*filter, 2, resonance);
        // The five weights are inports 3 to 7: weight 0 for the saturated input, 1 to 4 for the
        // stages.
        for (uint32_t w = 0; w < 5; ++w) {
            weights.push_back(&h.audio(1));
            h.connect(*filter, 3 + w, *weights.back());
        }
    }
    // Weight w at frame i of a block.
    static float weight(int32_t block, int32_t i, uint32_t w)
    {
        // Weight 4 is a steady 1, which lets a test feed it as a constant and still compute the
        // reference from this function.
        return w == 4 ? 1.0f : 0.25f * std::cos(0.003f * static_cast<float>((block * 256 + i) * (w + 1)));
    }
};

TEST(MultimodeFilter, MonoAndStereoFollowTheReference)
{
    for (uint32_t channels : {1u, 2u}) {
        MultimodeRig rig(channels);
        EXPECT_EQ(rig.filter->getInportCount(), 8u);
        std::vector<ReferenceLadder> reference(channels);
        for (int32_t block = 0; block < 3; ++block) {
            // Three times louder than in the Moog test, so that the cubic counts: at resonance 0.7
            // s is about 2, and a peak of 3.3 gives u near 6.6 before feedback, where the bend
            // takes off about 0.08.
            setFrames(rig.in, 256, [&](int32_t i, uint32_t ch) { return 3.0f * input(block, i, ch); });
            setFrames(rig.cutoff, 256, [&](int32_t i, uint32_t) { return 70.0f + 0.05f * static_cast<float>(i); });
            setConstant(rig.resonance, {0.7f});
            // Four weights vary per frame and one is constant, so both kinds meet in one block.
            for (uint32_t w = 0; w < 5; ++w) {
                if (w == 4)
                    setConstant(*rig.weights[w], {1.0f});
                else
                    setFrames(*rig.weights[w], 256,
                              [&](int32_t i, uint32_t) { return MultimodeRig::weight(block, i, w); });
            }
            const Coefficients c = coefficientsOf(rig.h, *rig.cutoff.buffer(), *rig.resonance.buffer());
            ASSERT_TRUE(rig.h.run(*rig.filter));
            const AudioBuffer& out = *resolve(rig.filter->getOutport(0));
            ASSERT_EQ(out.mode, static_cast<int32_t>(channels));
            for (int32_t i = 0; i < 256; ++i) {
                float m[5];
                for (uint32_t w = 0; w < 5; ++w)
                    m[w] = MultimodeRig::weight(block, i, w);
                for (uint32_t ch = 0; ch < channels; ++ch)
                    ASSERT_NEAR(sampleAt(out, i, ch),
                                reference[ch].multimode(3.0f * input(block, i, ch), c.g[i], c.r[i], c.s[i], m), 1e-5f)
                        << channels << " channels: channel " << ch << ", block " << block << ", frame " << i;
            }
        }
    }
}

TEST(MultimodeFilter, FourChannelsFilterChannelZeroOnly)
{
    MultimodeRig rig(4);
    ReferenceLadder reference;
    setFrames(rig.in, 256, [](int32_t i, uint32_t ch) { return input(0, i, ch); });
    setConstant(rig.cutoff, {64.0f});
    setConstant(rig.resonance, {0.3f});
    // Weight on the second stage alone: the expected output is z2.
    const float m[5] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (uint32_t w = 0; w < 5; ++w)
        setConstant(*rig.weights[w], {m[w]});
    const Coefficients c = coefficientsOf(rig.h, *rig.cutoff.buffer(), *rig.resonance.buffer());
    ASSERT_TRUE(rig.h.run(*rig.filter));
    const AudioBuffer& out = *resolve(rig.filter->getOutport(0));
    EXPECT_EQ(out.mode, 4);
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(sampleAt(out, i, 0), reference.multimode(input(0, i, 0), c.g[i], c.r[i], c.s[i], m), 1e-6f);
        for (uint32_t ch = 1; ch < 4; ++ch)
            ASSERT_EQ(sampleAt(out, i, ch), 0.0f) << "channel " << ch << " is left alone";
    }
}

TEST(MultimodeFilter, TheSaturationSitsOnTheInput)
{
    // Weight 1 on u alone: the output is the saturated input, bounded by
    // 11.5 however loud the input.
    MultimodeRig rig(1);
    setFrames(rig.in, 256, [](int32_t i, uint32_t) { return i % 2 == 0 ? 500.0f : -500.0f; });
    setConstant(rig.cutoff, {90.0f});
    // Zero resonance gives r = 0 and s = 1, so no feedback reaches the input.
    setConstant(rig.resonance, {0.0f});
    for (uint32_t w = 0; w < 5; ++w)
        setConstant(*rig.weights[w], {w == 0 ? 1.0f : 0.0f});
    ASSERT_TRUE(rig.h.run(*rig.filter));
    const AudioBuffer& out = *resolve(rig.filter->getOutport(0));
    // 500 is held to 12, which gives 12 - 0.5 = 11.5. The input is so far beyond the limit that a
    // small error in s cannot show, so the check can be exact.
    EXPECT_EQ(sampleAt(out, 0, 0), 11.5f);
    EXPECT_EQ(sampleAt(out, 1, 0), -11.5f);
}

} // namespace
