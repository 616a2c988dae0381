// The state-variable filter's coefficient preparation: every instance
// against a scalar model of its steps (same operations, same order, the
// same hardware estimates) over random per-sample controls, whole and in
// chunks; the rows of its behaviour with constant controls; and the
// estimates it relies on.
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"

#include "engine/dsp/AudioBuffer.h"
#include "platform/signal/VectorMath.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
using namespace zrv::common_atoms::svf;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The instruction set bounds the error of this estimate but not its bits, so processors may return
// different values. Expected results therefore run the same instruction at test time instead of
// being written as literals.
float rcp(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
float rsqrt(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
float tanOf(float x)
{
    platform::signal::vectorTan(&x, &x, 1);
    return x;
}

AudioBufferPtr constantBlock(float value, int32_t frames = kChunkFrames)
{
    AudioBufferPtr b = AudioBuffer::create(frames, 1);
    const float frame[1] = {value};
    AudioBuffer::setConstantFrame(*b, frame);
    return b;
}

AudioBufferPtr perSampleBlock(const std::vector<float>& values)
{
    AudioBufferPtr b = AudioBuffer::create(static_cast<int32_t>(values.size()), 1);
    std::memcpy(b->samples(), values.data(), values.size() * sizeof(float));
    // The samples were copied in directly, so the mode has to be set by hand. It is also the
    // stride at() multiplies the index by: 1 steps through the samples, 0 would return the first
    // one for every j.
    b->mode = 1;
    return b;
}

// Value j of a prepared block, by its own mode.
float at(const Block& block, int32_t j) { return block.buffer().samples()[j * block.buffer().mode]; }

// One frame's coefficients by the documented steps, in scalar float.
struct Frame {
    float g, k, a1, m, d;
};

// The order and grouping of the float operations are part of the expectation. Rewriting an
// expression into an algebraically equal one can change the last bit and fail the bitwise
// comparison in checkInstance.
template <Family F, int32_t N, bool Limited>
Frame reference(float cutoff, float gain, float resonance, int32_t mode, float r)
{
    Frame f{};
    // Formed in double and rounded to float once. At 48 kHz and N = 1 the step is about 6.545e-5
    // radians per hertz, so 1000 Hz gives an angle of about 0.06545.
    const auto step = static_cast<float>((1.0 / kRate) * (3.14159265358979323846 / N));
    float g = cutoff * step;
    // The comparison is written so that a NaN, which compares false, takes the limit. The floor at
    // zero has to come second: applied first it would turn a NaN into 0, while
    // HostileControlsGiveFiniteCoefficients expects the limit.
    g = g < cutoffLimit(N) ? g : cutoffLimit(N);
    g = g > 0.0f ? g : 0.0f;
    f.g = tanOf(g);
    if (F == Family::shelf) {
        f.k = 1.0f;
    } else if (F == Family::bell) {
        // Q is floored at 0.1, and a NaN lands on the floor too. The estimate is then taken of Q
        // squared times the gain, which gives 1 / (Q sqrt G): Q = 2 and G = 4 make 16, and k is
        // about 0.25. The mode is not read.
        float q = resonance > 0.1f ? resonance : 0.1f;
        q = q * q;
        q = q * gain;
        // A gain of zero or below makes the product zero or negative, for which a reciprocal
        // square root is infinite or NaN. The floor caps k at about 1e10.
        q = q > 1e-20f ? q : 1e-20f;
        f.k = rsqrt(q);
    } else {
        // Mode Q inverts the floored resonance, so k stays at about 10 or below. In the other mode
        // the resonance is k as it stands, with no floor and no estimate.
        f.k = mode == kResonanceQ ? rcp(resonance > 0.1f ? resonance : 0.1f) : resonance;
    }
    f.a1 = rcp((f.g + f.k) * f.g + 1.0f) * f.g;
    if (F == Family::bell)
        f.m = (gain + -1.0f) * f.k;
    if (Limited) {
        // Once k passes 0.9 this factor stays at 0.1, which keeps it from reaching zero or turning
        // negative. For k = 2 and r = 1, d is 0.1 * 0.1 * g, or 0.01 g.
        float d = 1.0f - f.k;
        d = d > 0.1f ? d : 0.1f;
        f.d = d * (0.1f * r) * f.g;
    }
    return f;
}

::testing::AssertionResult sameBits(float a, float b)
{
    // Stricter than ==: 0 and -0 count as different, and two NaNs with the same bit pattern count
    // as equal.
    if (std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " against " << b;
}

// Random per-sample controls over 256 frames, prepared whole and as chunks
// of 100 and 156 frames: both equal the scalar model bit for bit.
template <Family F, int32_t N, bool Limited>
void checkInstance(const char* name)
{
    SCOPED_TRACE(name);
    std::mt19937 random(N * 31 + static_cast<int>(F) * 7 + (Limited ? 1 : 0));
    // The range reaches past both clamps. The limit and the step are both divided by N, so the
    // upper clamp sits at 0.495 * 48000 = 23760 Hz for each sub-step count.
    std::uniform_real_distribution<float> hz(-200.0f, 30000.0f);
    std::uniform_real_distribution<float> linear(0.0f, 4.0f);
    std::uniform_real_distribution<float> q(0.0f, 12.0f);
    std::vector<float> c(kChunkFrames), gn(kChunkFrames), res(kChunkFrames);
    for (int32_t j = 0; j < kChunkFrames; ++j) {
        c[j] = hz(random);
        gn[j] = linear(random);
        res[j] = q(random);
    }
    const AudioBufferPtr cutoff = perSampleBlock(c);
    const AudioBufferPtr gain = perSampleBlock(gn);
    const AudioBufferPtr resonance = perSampleBlock(res);
    // In the scalar model only the two-pole family reads the mode, so bell and shelf instances
    // have to give the same coefficients on both passes.
    for (int32_t mode : {kResonanceQ, kResonanceR2}) {
        const float r = 0.25f;
        // Controls carries raw pointers; the three AudioBufferPtr locals above keep the blocks
        // alive while it is used. The last member is the reciprocal of the clip gain, so r = 0.25
        // corresponds to a clip gain of 4.
        const Controls controls{cutoff.get(), gain.get(), resonance.get(), 1.0 / kRate, mode, r};
        // A prepared block is indexed from its own start, the controls from the start of the whole
        // range. For the second chunk, j = 0 is compared with control frame 100. An ASSERT leaves
        // only this lambda, so the later checks still run.
        const auto check = [&](const CoefficientBlocks& b, int32_t offset, int32_t frames) {
            for (int32_t j = 0; j < frames; ++j) {
                const int32_t i = offset + j;
                const Frame e = reference<F, N, Limited>(c[i], gn[i], res[i], mode, r);
                ASSERT_TRUE(sameBits(at(b.g, j), e.g)) << "g, frame " << i << ", mode " << mode;
                ASSERT_TRUE(sameBits(at(b.k, j), e.k)) << "k, frame " << i << ", mode " << mode;
                ASSERT_TRUE(sameBits(at(b.a1, j), e.a1)) << "a1, frame " << i << ", mode " << mode;
                if (F == Family::bell) {
                    ASSERT_TRUE(sameBits(at(b.m, j), e.m)) << "m, frame " << i;
                }
                if (Limited) {
                    ASSERT_TRUE(sameBits(at(b.d, j), e.d)) << "d, frame " << i << ", mode " << mode;
                }
            }
        };
        CoefficientBlocks whole;
        prepareCoefficients<F, N, Limited>(controls, 0, kChunkFrames, whole);
        EXPECT_EQ(whole.g.buffer().mode, 1);
        EXPECT_EQ(whole.a1.buffer().mode, 1);
        check(whole, 0, kChunkFrames);
        // Neither 100 nor 156 is a multiple of 8, so both calls end in a part-filled group of
        // eight, and the second also starts reading the controls at an index that is not a
        // multiple of 8.
        CoefficientBlocks first;
        CoefficientBlocks second;
        prepareCoefficients<F, N, Limited>(controls, 0, 100, first);
        prepareCoefficients<F, N, Limited>(controls, 100, 156, second);
        check(first, 0, 100);
        check(second, 100, 156);
    }
}

TEST(SvfCoefficients, EveryInstanceFollowsItsStepsWholeAndInChunks)
{
    checkInstance<Family::twoPole, 1, false>("two-pole 1");
    checkInstance<Family::twoPole, 2, false>("two-pole 2");
    checkInstance<Family::twoPole, 3, false>("two-pole 3");
    checkInstance<Family::twoPole, 4, false>("two-pole 4");
    checkInstance<Family::twoPole, 1, true>("two-pole 1 limited");
    checkInstance<Family::twoPole, 2, true>("two-pole 2 limited");
    checkInstance<Family::twoPole, 3, true>("two-pole 3 limited");
    checkInstance<Family::twoPole, 4, true>("two-pole 4 limited");
    checkInstance<Family::bell, 1, false>("bell");
    checkInstance<Family::bell, 1, true>("bell limited");
    checkInstance<Family::shelf, 1, false>("shelf 1");
    checkInstance<Family::shelf, 2, false>("shelf 2");
    checkInstance<Family::shelf, 3, false>("shelf 3");
    checkInstance<Family::shelf, 4, false>("shelf 4");
}

TEST(SvfCoefficients, CutoffLimitsAreTheSinglePrecisionConstants)
{
    // The values are 0.99 * (pi / 2) / n in single precision. Staying below pi / 2 keeps the
    // tangent off its pole; at n = 1 it peaks at about 63.66.
    EXPECT_EQ(cutoffLimit(1), 1.5550884f);
    EXPECT_EQ(cutoffLimit(2), 0.7775442f);
    EXPECT_EQ(cutoffLimit(3), 0.51836282f);
    EXPECT_EQ(cutoffLimit(4), 0.3887721f);
    for (int32_t n = 1; n <= 4; ++n)
        EXPECT_NEAR(cutoffLimit(n), 0.99 * 1.5707963267948966 / n, 1e-7) << n;
}

// One preparation with constant controls (or the per-sample ones given).
struct Case {
    std::string name;
    AudioBufferPtr cutoff = constantBlock(1000.0f);
    AudioBufferPtr gain = constantBlock(1.0f);
    AudioBufferPtr resonance = constantBlock(0.7071f);
    int32_t mode = kResonanceQ;
    float r = 1.0f;
};

template <Family F, int32_t N, bool Limited>
void prepare(const Case& c, CoefficientBlocks& blocks, int32_t frames = 64)
{
    const Controls controls{c.cutoff.get(), c.gain.get(), c.resonance.get(), 1.0 / kRate, c.mode, c.r};
    prepareCoefficients<F, N, Limited>(controls, 0, frames, blocks);
}

TEST(SvfCoefficients, ConstantControlsGiveConstantBlocks)
{
    Case c;
    CoefficientBlocks two;
    CoefficientBlocks bell;
    CoefficientBlocks shelf;
    c.gain = constantBlock(2.0f);
    prepare<Family::twoPole, 3, true>(c, two);
    prepare<Family::bell, 1, true>(c, bell);
    prepare<Family::shelf, 4, false>(c, shelf);
    for (const Block* b : {&two.g, &two.k, &two.a1, &two.d, &bell.g, &bell.k, &bell.a1, &bell.m, &bell.d, &shelf.g,
                           &shelf.k, &shelf.a1}) {
        EXPECT_EQ(b->buffer().mode, 0);
        // Mode 0 makes at() look at sample 0 only. The first eight samples still have to agree, so
        // that loading eight lanes at once sees the constant in each.
        for (int i = 1; i < 8; ++i)
            EXPECT_TRUE(sameBits(b->buffer().samples()[i], b->buffer().samples()[0])) << "lane " << i;
    }
    EXPECT_EQ(shelf.k.buffer().samples()[0], 1.0f) << "the shelf damps with k = 1";
}

TEST(SvfCoefficients, Rows)
{
    const float g1 = tanOf(1.5550884f);
    EXPECT_NEAR(g1, 63.66f, 0.01f);
    {
        SCOPED_TRACE("a cutoff at or above 0.495 fs at one sub-step");
        for (float hz : {0.495f * 48000.0f, 23761.0f, 30000.0f, std::numeric_limits<float>::infinity()}) {
            Case c;
            c.cutoff = constantBlock(hz);
            CoefficientBlocks b;
            prepare<Family::twoPole, 1, false>(c, b);
            // Close to the limit the tangent's slope is about 4053, so a single float step of the
            // angle, 1.2e-7, moves g by about 0.0005. The tolerance of 0.001 leaves room for about
            // two such steps. Infinity stays infinite after scaling and takes the limit.
            if (hz > 0.495f * 48000.0f)
                EXPECT_TRUE(sameBits(at(b.g, 0), g1)) << hz << ": the limit";
            else
                EXPECT_NEAR(at(b.g, 0), g1, 0.001f) << "0.495 pi lies just below the single-precision limit";
        }
    }
    {
        SCOPED_TRACE("mode Q with resonance 0.05: the estimate of 1/0.1");
        Case c;
        c.resonance = constantBlock(0.05f);
        CoefficientBlocks b;
        prepare<Family::twoPole, 1, false>(c, b);
        EXPECT_TRUE(sameBits(at(b.k, 0), rcp(0.1f)));
        EXPECT_NEAR(at(b.k, 0), 10.0f, 10.0f * 1.5f / 4096.0f);
    }
    {
        SCOPED_TRACE("mode R2 with resonance 0.3: the resonance itself");
        Case c;
        c.resonance = constantBlock(0.3f);
        c.mode = kResonanceR2;
        CoefficientBlocks b;
        prepare<Family::twoPole, 2, true>(c, b);
        EXPECT_EQ(at(b.k, 0), 0.3f);
    }
    {
        SCOPED_TRACE("k = 2 raises 1 - k to 0.1; +36 dB makes d about 63.1 times smaller");
        Case c;
        // The estimate of 1 / 0.5 need not be exactly 2, but 1 - k is far below the floor, so the
        // bitwise check on d does not depend on its error.
        c.resonance = constantBlock(0.5f);
        CoefficientBlocks unity;
        prepare<Family::twoPole, 1, true>(c, unity);
        const float g = at(unity.g, 0);
        EXPECT_TRUE(sameBits(at(unity.d, 0), 0.1f * (0.1f * 1.0f) * g));
        EXPECT_NEAR(at(unity.d, 0), g * 0.01f, g * 1e-6f);
        c.r = 1.0f / static_cast<float>(std::pow(10.0, 36.0 * 0.05));
        CoefficientBlocks loud;
        prepare<Family::twoPole, 1, true>(c, loud);
        EXPECT_NEAR(at(unity.d, 0) / at(loud.d, 0), 63.0957f, 63.0957f * 1e-5f);
    }
    {
        SCOPED_TRACE("a per-sample cutoff with constant resonance: g, a1 and d per sample, k constant");
        Case c;
        std::vector<float> ramp(64);
        for (int32_t j = 0; j < 64; ++j)
            ramp[j] = 100.0f + 50.0f * static_cast<float>(j);
        c.cutoff = perSampleBlock(ramp);
        CoefficientBlocks b;
        prepare<Family::twoPole, 2, true>(c, b);
        EXPECT_EQ(b.g.buffer().mode, 1);
        EXPECT_EQ(b.a1.buffer().mode, 1);
        EXPECT_EQ(b.d.buffer().mode, 1);
        EXPECT_EQ(b.k.buffer().mode, 0);
        EXPECT_LT(at(b.g, 0), at(b.g, 63));
    }
    {
        SCOPED_TRACE("a per-sample bell gain of all 1: m = 0 for every frame");
        Case c;
        c.gain = perSampleBlock(std::vector<float>(64, 1.0f));
        CoefficientBlocks b;
        prepare<Family::bell, 1, false>(c, b);
        // Whether a result is per sample follows from the control's mode, not from its values: 64
        // equal gains are not collapsed into a constant block.
        EXPECT_EQ(b.m.buffer().mode, 1);
        for (int32_t j = 0; j < 64; ++j)
            EXPECT_EQ(at(b.m, j), 0.0f) << j;
    }
    {
        SCOPED_TRACE("the bell reads the resonance as a Q in either mode");
        Case q;
        q.gain = constantBlock(4.0f);
        q.resonance = constantBlock(2.0f);
        Case r2 = Case{};
        r2.gain = constantBlock(4.0f);
        r2.resonance = constantBlock(2.0f);
        r2.mode = kResonanceR2;
        CoefficientBlocks a;
        CoefficientBlocks b;
        prepare<Family::bell, 1, false>(q, a);
        prepare<Family::bell, 1, false>(r2, b);
        EXPECT_TRUE(sameBits(at(a.k, 0), at(b.k, 0)));
        EXPECT_NEAR(at(a.k, 0), 0.25f, 0.25f * 1.5f / 4096.0f) << "1 / (Q sqrt G)";
    }
}

// A cutoff below 0 Hz or NaN, a bell gain of 0 or below and a NaN resonance
// all give finite coefficients; a negative cutoff stops the filter (g = 0)
// instead of putting its poles in the right half plane.
TEST(SvfCoefficients, HostileControlsGiveFiniteCoefficients)
{
    struct Row {
        const char* name;
        float cutoff;
        float gain;
        float resonance;
        // A negative value means that g is not compared and only finiteness is checked.
        float g; // expected g, NaN for "the limit"
    };
    const Row rows[] = {
        {"cutoff -100 Hz", -100.0f, 1.5f, 0.7f, 0.0f},
        {"cutoff -inf", -1e30f, 1.5f, 0.7f, 0.0f},
        {"cutoff NaN", kNaN, 1.5f, 0.7f, kNaN},
        {"bell gain 0", 1000.0f, 0.0f, 0.7f, -1.0f},
        {"bell gain -3", 1000.0f, -3.0f, 0.7f, -1.0f},
        {"resonance NaN", 1000.0f, 2.0f, kNaN, -1.0f},
        {"resonance 0, gain 1e-30", 1000.0f, 1e-30f, 0.0f, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool perSample : {false, true}) {
            Case c;
            c.cutoff = perSample ? perSampleBlock(std::vector<float>(64, row.cutoff)) : constantBlock(row.cutoff);
            c.gain = perSample ? perSampleBlock(std::vector<float>(64, row.gain)) : constantBlock(row.gain);
            c.resonance = constantBlock(row.resonance);
            CoefficientBlocks two;
            CoefficientBlocks bell;
            prepare<Family::twoPole, 1, true>(c, two);
            prepare<Family::bell, 1, true>(c, bell);
            for (const Block* b : {&two.g, &two.k, &two.a1, &two.d, &bell.g, &bell.k, &bell.a1, &bell.m, &bell.d})
                for (int32_t j = 0; j < 64; ++j)
                    ASSERT_TRUE(std::isfinite(at(*b, j))) << "frame " << j << (perSample ? ", per sample" : "");
            // NaN has to be tested first, since NaN >= 0 is false and the row would pass with no
            // check of g.
            if (std::isnan(row.g)) {
                EXPECT_TRUE(sameBits(at(two.g, 0), tanOf(1.5550884f)));
            } else if (row.g >= 0.0f) {
                EXPECT_EQ(at(two.g, 0), row.g);
            }
        }
    }
}

// The exact variant: a1 = g / (1 + g (g + k)) with real divisions.
TEST(SvfCoefficients, ExactReciprocalsForReferences)
{
    Case c;
    c.gain = constantBlock(2.0f);
    CoefficientBlocks two;
    CoefficientBlocks bell;
    const Controls controls{c.cutoff.get(), c.gain.get(), c.resonance.get(), 1.0 / kRate, kResonanceQ, 1.0f};
    // Tolerances of a few 1e-7 are over a thousand times tighter than the estimates' bound of
    // 3.7e-4. With k about 1.4142 and g about 0.06554, a1 comes to about 0.0597.
    prepareCoefficients<Family::twoPole, 1, false, Reciprocals::exact>(controls, 0, 64, two);
    prepareCoefficients<Family::bell, 1, false, Reciprocals::exact>(controls, 0, 64, bell);
    const double g = std::tan(3.14159265358979323846 * 1000.0 / kRate);
    const double k = 1.0 / 0.7071;
    EXPECT_NEAR(at(two.g, 0), g, g * 1e-7);
    EXPECT_NEAR(at(two.k, 0), k, k * 2e-7);
    EXPECT_NEAR(at(two.a1, 0), g / (1.0 + g * (g + k)), 1e-7);
    const double kb = 1.0 / (0.7071 * std::sqrt(2.0));
    EXPECT_NEAR(at(bell.k, 0), kb, kb * 3e-7);
    EXPECT_NEAR(at(bell.m, 0), (2.0 - 1.0) * kb, kb * 3e-7);
}

// The estimates the preparation relies on, over a dense grid of eight
// decades: relative error at most 1.5 x 2^-12.
TEST(SvfCoefficients, TheEstimatesAreWithinTheirBound)
{
    constexpr int32_t kCount = 1 << 16;
    constexpr double kBound = 1.5 / 4096.0;
    AudioBufferPtr x = AudioBuffer::create(kCount, 1);
    AudioBufferPtr y = AudioBuffer::create(kCount, 1);
    for (int32_t i = 0; i < kCount; ++i)
        x->samples()[i] = static_cast<float>(std::pow(10.0, -4.0 + 8.0 * (i + 0.5) / kCount));
    x->mode = 1;
    AudioBuffer::copyFrom(*y, *x, kCount);
    AudioBuffer::reciprocalInPlace(*y, kCount);
    // x keeps the inputs, so y * x - 1 is the relative error with no division. The product of two
    // floats is exact in double, so it adds no rounding of its own.
    double worst = 0.0;
    for (int32_t i = 0; i < kCount; ++i)
        worst = std::max(worst,
                         std::abs(static_cast<double>(y->samples()[i]) * static_cast<double>(x->samples()[i]) - 1.0));
    EXPECT_LE(worst, kBound) << "reciprocal";
    AudioBuffer::copyFrom(*y, *x, kCount);
    AudioBuffer::reciprocalSqrtInPlace(*y, kCount);
    worst = 0.0;
    for (int32_t i = 0; i < kCount; ++i)
        worst = std::max(
            worst,
            std::abs(static_cast<double>(y->samples()[i]) * std::sqrt(static_cast<double>(x->samples()[i])) - 1.0));
    EXPECT_LE(worst, kBound) << "reciprocal square root";
}

// Past a control block's capacity its last frame holds; a wider control
// block is read on channel 0.
TEST(SvfCoefficients, ShortAndWideControlBlocks)
{
    AudioBufferPtr shortCutoff = perSampleBlock({1000.0f, 2000.0f, 3000.0f, 4000.0f});
    AudioBufferPtr stereo = AudioBuffer::create(8, 2);
    for (int32_t j = 0; j < 8; ++j) {
        stereo->samples()[2 * j] = 0.5f + static_cast<float>(j);
        // Channel 1 is NaN, so a read from the wrong channel makes the equality checks on k fail.
        stereo->samples()[2 * j + 1] = kNaN;
    }
    stereo->mode = 2;
    const AudioBufferPtr gain = constantBlock(1.0f);
    const Controls controls{shortCutoff.get(), gain.get(), stereo.get(), 1.0 / kRate, kResonanceR2, 1.0f};
    CoefficientBlocks b;
    // Eight frames from offset 2 ask for control frames 2 to 9. The cutoff has four, so prepared
    // frame 1 is its last own value and the rest repeat 4000 Hz. The resonance has eight, so
    // prepared frame 5 reads 7.5 and frames 6 and 7 repeat it.
    prepareCoefficients<Family::twoPole, 1, false>(controls, 2, 8, b);
    const float g4000 = tanOf(4000.0f * static_cast<float>((1.0 / kRate) * 3.14159265358979323846));
    EXPECT_TRUE(sameBits(at(b.g, 1), g4000));
    for (int32_t j = 2; j < 8; ++j)
        EXPECT_TRUE(sameBits(at(b.g, j), g4000)) << j;
    for (int32_t j = 0; j < 6; ++j)
        EXPECT_EQ(at(b.k, j), 2.5f + static_cast<float>(j)) << "channel 0 from frame 2 on";
    EXPECT_EQ(at(b.k, 6), 7.5f) << "then the last frame holds";
}

} // namespace
