// The all-pass delays against a per-sample reference with a plain history:
// impulses, wrap-around through the mirror, odd block lengths, per-sample
// and constant coefficients, and the delays that are run clamped.
#include "engine/processors/AllpassDelay.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

using namespace engine;

// A one-channel buffer holding `values` per sample.
AudioBufferPtr perSample(const std::vector<float>& values)
{
    // The length in frames is the vector's size and the channel count is 1, so sample i of the
    // vector is frame i of the buffer.
    AudioBufferPtr buffer = AudioBuffer::create(static_cast<int32_t>(values.size()), 1);
    for (size_t i = 0; i < values.size(); ++i)
        buffer->samples()[i] = values[i];
    // Mode 1 marks one value per frame, so that process reads a sample for each frame. run()
    // expects the same mode of its output.
    buffer->mode = 1;
    return buffer;
}

AudioBufferPtr constant(float value)
{
    AudioBufferPtr buffer = AudioBuffer::create(8, 1);
    AudioBuffer::setConstantFrame(*buffer, &value);
    return buffer;
}

std::vector<float> slice(const std::vector<float>& v, size_t begin, size_t n)
{
    return {v.begin() + static_cast<std::ptrdiff_t>(begin), v.begin() + static_cast<std::ptrdiff_t>(begin + n)};
}

// Values stay within -1 to 1 for i from 0 up: i = 0 gives (13 - 1000) / 1000 = -0.987 and i = 1
// gives 0.929. As 7919 and 2001 share no factor, the sequence repeats only after 2001 samples,
// longer than any input here, so a read from a wrong position shows.
float noise(int32_t i) { return static_cast<float>((i * 7919 + 13) % 2001 - 1000) / 1000.0f; }

// The reference: histories of every value written, read `delay` back.
struct ReferenceAllpass {
    std::vector<float> v;
    int32_t delay;
    float read(const std::vector<float>& h, int32_t d) const
    {
        // The newest value is at d = 1, so d has to be at least 1. Until d values are written the
        // result is 0, which matches a ring that starts cleared.
        return static_cast<int32_t>(h.size()) >= d ? h[h.size() - static_cast<size_t>(d)] : 0.0f;
    }
    float step(float x, float g)
    {
        // The read has to come before the push, as the delay is counted back from the end of the
        // history.
        const float d = read(v, delay);
        const float vn = x - g * d;
        v.push_back(vn);
        // With g = 0.5 and a delay of 10, an impulse gives v = 1 and y = 0.5 at sample 0. At
        // sample 10, d = 1 and v = -0.5, so y = -0.25 + 1 = 0.75.
        return g * vn + d;
    }
};

struct ReferenceNested {
    // The outer delay reads from a and the inner one from b. Both grow by one value per step.
    std::vector<float> a, b;
    int32_t outer, inner;
    static float read(const std::vector<float>& h, int32_t d)
    {
        return static_cast<int32_t>(h.size()) >= d ? h[h.size() - static_cast<size_t>(d)] : 0.0f;
    }
    float step(float x, float g1, float g2)
    {
        const float bo = read(a, outer);
        const float ci = read(b, inner);
        const float y = g1 * (x - g1 * bo) + bo;
        const float w = x - g1 * bo - g2 * ci;
        // The inner all-pass sits inside the outer loop: w feeds its delay, and its output g2 * w
        // + ci is what the outer delay line stores. Both reads are done before these pushes, as in
        // the plain reference.
        a.push_back(g2 * w + ci);
        b.push_back(w);
        return y;
    }
};

// A ring and its storage.
struct Ring {
    AlignedFloatArray storage;
    AllpassDelay delay;
    Ring(int32_t size, int32_t samples) : storage(makeAllpassRing(size))
    {
        // The delay works directly in the storage's memory, so the storage has to live for as long
        // as the delay is run.
        delay.ring = storage.data();
        delay.size = size;
        delay.delay = samples;
    }
};

// Runs `input` through the ring in blocks of the given lengths (repeated),
// with per-sample coefficients g.
std::vector<float> run(AllpassDelay& delay, const std::vector<float>& input, const std::vector<float>& g,
                       const std::vector<int32_t>& blocks)
{
    std::vector<float> output;
    size_t at = 0;
    for (size_t b = 0; at < input.size(); ++b) {
        // The block lengths are used in turn and the last block is cut to what remains. The list
        // must not be empty and its lengths must be positive, or the loop would not advance. The
        // coefficients need at least as many values as the input.
        const auto n = std::min(static_cast<size_t>(blocks[b % blocks.size()]), input.size() - at);
        AudioBufferPtr x = perSample(slice(input, at, n));
        AudioBufferPtr c = perSample(slice(g, at, n));
        AudioBufferPtr y = AudioBuffer::create(static_cast<int32_t>(n), 1);
        AllpassDelay::process(delay, *c, *x, *y, static_cast<int32_t>(n));
        EXPECT_EQ(y->mode, 1);
        for (size_t i = 0; i < n; ++i)
            output.push_back(y->samples()[i]);
        at += n;
        // The write position is the count of samples so far modulo the ring size: after 100
        // samples in a ring of 64 it is 36. Checking it per block finds a bad wrap at the block
        // that causes it.
        EXPECT_EQ(delay.writePosition, static_cast<int32_t>(at % static_cast<size_t>(delay.size)));
    }
    return output;
}

TEST(AllpassDelay, ImpulseGivesTheCombsFirstEchoes)
{
    Ring ring(64, 10);
    std::vector<float> x(64, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> y = run(ring.delay, x, std::vector<float>(64, 0.5f), {64});
    EXPECT_EQ(y[0], 0.5f);
    for (int32_t i = 1; i < 10; ++i)
        EXPECT_EQ(y[i], 0.0f) << i;
    EXPECT_EQ(y[10], 0.75f);
    // At sample 20 the delayed value is the -0.5 written at sample 10, so v = 0.25 and y = 0.125 -
    // 0.5 = -0.375.
    EXPECT_EQ(y[20], -0.375f);
}

TEST(AllpassDelay, BlocksOf32GiveTheSameOutputAsOneOf64)
{
    std::vector<float> x(640), g(640);
    for (int32_t i = 0; i < 640; ++i) {
        x[i] = noise(i);
        // The coefficient climbs from 0.3 to just under 0.7 over 64 samples, so the two halves of
        // a block of 64 have different coefficients.
        g[i] = 0.3f + 0.4f * static_cast<float>(i % 64) / 64.0f;
    }
    Ring whole(64, 23);
    Ring halves(64, 23);
    // The outputs must be equal bit for bit. The whole blocks bring the write position back to 0
    // each time, while the halves alternate between 0 and 32.
    EXPECT_EQ(run(whole.delay, x, g, {64}), run(halves.delay, x, g, {32}));
}

struct BlockCase {
    const char* name;
    int32_t size;
    int32_t delay; // as set
    int32_t runAs; // as the reference runs it
    // Block lengths, repeated by run() until the input is used up.
    std::vector<int32_t> blocks;
};

class AllpassBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(AllpassBlocks, FollowsTheReferenceAcrossTheWrap)
{
    const BlockCase& c = GetParam();
    std::vector<float> x(2000), g(2000);
    for (int32_t i = 0; i < 2000; ++i) {
        x[i] = noise(i);
        // Coefficients jump between -0.7 and 0.686 from one sample to the next, so a coefficient
        // applied one sample off changes the result.
        g[i] = -0.7f + 1.4f * static_cast<float>((i * 37) % 100) / 100.0f;
    }
    Ring ring(c.size, c.delay);
    // The reference has no clamping of its own, so it is given the delay that the ring is expected
    // to run.
    ReferenceAllpass reference{{}, c.runAs};
    const std::vector<float> y = run(ring.delay, x, g, c.blocks);
    for (int32_t i = 0; i < 2000; ++i)
        ASSERT_FLOAT_EQ(y[i], reference.step(x[i], g[i])) << "sample " << i;
}

// The last three rows set delays outside the range of 4 to the ring size: 2 and 0 run as 4, and
// 100 in a ring of 32 runs as 32. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Allpass, AllpassBlocks,
                         ::testing::Values(BlockCase{"aligned_blocks", 64, 10, 10, {64}},
                                           BlockCase{"odd_blocks", 64, 10, 10, {7, 13, 1, 2, 3, 64, 5}},
                                           BlockCase{"delay_of_the_whole_ring", 64, 64, 64, {5, 11, 3}},
                                           BlockCase{"delay_near_the_size", 32, 30, 30, {3, 9, 2}},
                                           BlockCase{"blocks_longer_than_the_ring", 16, 9, 9, {50, 3, 41}},
                                           BlockCase{"smallest_ring", 4, 4, 4, {3, 5, 1}},
                                           BlockCase{"short_delay_runs_as_4", 64, 2, 4, {16, 5}},
                                           BlockCase{"zero_delay_runs_as_4", 64, 0, 4, {16}},
                                           BlockCase{"long_delay_runs_as_the_size", 32, 100, 32, {8, 3}}),
                         [](const ::testing::TestParamInfo<BlockCase>& row) { return std::string(row.param.name); });

TEST(AllpassDelay, ZeroCoefficientDelaysTheInput)
{
    Ring ring(128, 17);
    std::vector<float> x(300);
    for (int32_t i = 0; i < 300; ++i)
        x[i] = noise(i);
    // With g = 0 the stored value is the input and the output is the delayed value, so the result
    // can be compared exactly.
    const std::vector<float> y = run(ring.delay, x, std::vector<float>(300, 0.0f), {48, 21});
    for (int32_t i = 0; i < 300; ++i)
        ASSERT_EQ(y[i], i >= 17 ? x[i - 17] : 0.0f) << i;
}

TEST(AllpassDelay, ConstantCoefficientsEqualPerSampleOnes)
{
    Ring a(64, 12);
    Ring b(64, 12);
    std::vector<float> x(256);
    for (int32_t i = 0; i < 256; ++i)
        x[i] = noise(i);
    const std::vector<float> perSampleOutput = run(a.delay, x, std::vector<float>(256, -0.45f), {30});
    std::vector<float> constantOutput;
    // This buffer has 8 frames while the blocks have 30. Being constant, its one value has to
    // serve all samples of a block.
    AudioBufferPtr g = constant(-0.45f);
    for (size_t at = 0; at < 256; at += 30) {
        // 256 is not a multiple of 30, so the ninth block has only 256 - 240 = 16 samples.
        const size_t n = std::min<size_t>(30, 256 - at);
        AudioBufferPtr in = perSample(slice(x, at, n));
        AudioBufferPtr out = AudioBuffer::create(30, 1);
        AllpassDelay::process(b.delay, *g, *in, *out, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i)
            constantOutput.push_back(out->samples()[i]);
    }
    EXPECT_EQ(constantOutput, perSampleOutput);
}

TEST(AllpassDelay, RingsAreMadeOnlyForPowersOfTwoOfAtLeastFour)
{
    // 2 is a power of two but too small, and 48 is large enough but not a power of two, so each
    // condition is tested apart.
    EXPECT_THROW(makeAllpassRing(2), std::invalid_argument);
    EXPECT_THROW(makeAllpassRing(48), std::invalid_argument);
    EXPECT_THROW(makeAllpassRing(0), std::invalid_argument);
    const AlignedFloatArray ring = makeAllpassRing(8);
    // The array needs room beyond the ring itself: 8 samples plus at least 4 more.
    EXPECT_GE(ring.size(), 12u);
    // Without a usable ring the output is silence.
    AllpassDelay none;
    AudioBufferPtr in = perSample({1, 2, 3, 4});
    AudioBufferPtr out = AudioBuffer::create(4, 1);
    // The temporary coefficient buffer lives until the end of this statement, so it outlasts the
    // call.
    AllpassDelay::process(none, *constant(0.5f), *in, *out, 4);
    EXPECT_TRUE(out->isConstant());
    EXPECT_EQ(out->samples()[0], 0.0f);
}

TEST(NestedAllpassDelay, FollowsTheReference)
{
    struct Case {
        // outer and inner are the delays as set, runOuter and runInner the ones the reference uses
        // after clamping.
        int32_t size, outer, inner, runOuter, runInner;
        std::vector<int32_t> blocks;
    };
    // The third case raises an inner delay of 1 to 4, and the fourth lowers an outer delay of 40
    // to the ring size of 16. The fourth also has blocks of 20, longer than its ring.
    for (const Case& c : {Case{64, 23, 7, 23, 7, {64}}, Case{64, 23, 7, 23, 7, {5, 19, 2}},
                          Case{32, 32, 1, 32, 4, {9, 4}}, Case{16, 40, 11, 16, 11, {3, 20}}}) {
        AlignedFloatArray a = makeAllpassRing(c.size);
        AlignedFloatArray b = makeAllpassRing(c.size);
        NestedAllpassDelay delay;
        delay.ringA = a.data();
        delay.ringB = b.data();
        delay.size = c.size;
        delay.outerDelay = c.outer;
        delay.innerDelay = c.inner;
        ReferenceNested reference{{}, {}, c.runOuter, c.runInner};
        int32_t t = 0;
        for (size_t block = 0; t < 1500; ++block) {
            const int32_t n = c.blocks[block % c.blocks.size()];
            std::vector<float> x(static_cast<size_t>(n)), g2(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                x[i] = noise(t + i);
                // The inner coefficient varies from 0 to 0.444 with a period of 9 samples, while
                // the outer one is constant, so both kinds are mixed in one call.
                g2[i] = 0.5f * static_cast<float>((t + i) % 9) / 9.0f;
            }
            AudioBufferPtr in = perSample(x);
            AudioBufferPtr inner = perSample(g2);
            AudioBufferPtr outer = constant(0.6f);
            AudioBufferPtr out = AudioBuffer::create(n, 1);
            // The output comes before the coefficients here, whereas AllpassDelay::process takes
            // the coefficients first.
            NestedAllpassDelay::process(delay, *in, *out, *outer, *inner, n);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_FLOAT_EQ(out->samples()[i], reference.step(x[i], 0.6f, g2[i]))
                    << "size " << c.size << " sample " << t + i;
            t += n;
            // Both rings share one write position, so they must have the same size.
            ASSERT_EQ(delay.writePosition, t % c.size);
        }
    }
}

} // namespace
