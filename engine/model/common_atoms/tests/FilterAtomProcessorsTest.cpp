// The allpass, cut and biquad-coefficient processors through the atom
// bench, each against an independent reference in double: the Schroeder
// all-pass and an all-pass inside an all-pass by their difference
// equations, the cuts by their measured response, the corrected-Q biquads
// by the textbook formulas.
#include "engine/model/common_atoms/filter/FilterAtomProcessors.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/BiquadProcessors.h"
#include "engine/processors/ProcessorReports.h"

#include "base/core/text/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::common_atoms::AllpassFilterAtomProcessor;
using zrv::common_atoms::AllpassSizing;
using zrv::common_atoms::BiquadCoefficientAtomProcessor;
using zrv::common_atoms::HighCutAtomProcessor;
using zrv::common_atoms::LowCutAtomProcessor;
using zrv::common_atoms::LowOrHighCutAtomProcessor;
using zrv::common_atoms::NestedAllpassFilterAtomProcessor;

constexpr double kPi = std::numbers::pi;
constexpr double kRate = 48000.0;

// Refers to the processor's own buffer, which its next run overwrites, so samples to be kept have
// to be copied out first, as runSignal does.
const AudioBuffer& out(Processor& p) { return *resolve(p.getOutport(0)); }

// Moves a float into double without changing its value. The references must use the coefficient
// the processor really got: 0.7f widens to about 0.69999999, not to 0.7.
double wide(float v) { return static_cast<double>(v); }

// Draining also empties the shared queue, so a test calls this once beforehand to drop lines left
// by others and once afterwards to read its own.
std::vector<std::string> drainReports()
{
    std::vector<std::string> lines;
    engine::processorReports().drain([&](const base::core::String& line) { lines.push_back(line.toStdString()); });
    return lines;
}

// Runs a processor over `input` (channel-interleaved, `channels` wide) in
// blocks of the sizes given (cycled), with `setup` writing the other
// inputs before each block; answers the first `channels` of its output.
std::vector<float> runSignal(AtomBench& bench, Processor& p, AudioOutport& in, uint32_t channels,
                             const std::vector<float>& input, const std::vector<int32_t>& sizes)
{
    std::vector<float> result;
    // A frame is one sample of each channel; an incomplete frame at the end of the input is
    // dropped by the division.
    const auto total = static_cast<int32_t>(input.size() / channels);
    for (int32_t start = 0, k = 0; start < total; ++k) {
        // The last block is cut to what remains: 400 frames in blocks of 37 make ten full blocks
        // and one of 30. The sizes must be positive and the list non-empty, or the loop would not
        // advance or would divide by zero.
        const int32_t frames = std::min(sizes[static_cast<size_t>(k) % sizes.size()], total - start);
        bench.beginBlock();
        setFrames(in, frames,
                  [&](int32_t i, uint32_t c) { return input[static_cast<size_t>(start + i) * channels + c]; });
        EXPECT_TRUE(bench.run(p, frames));
        // Copied before the next pass, which reuses the output buffer.
        for (int32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                result.push_back(sampleAt(out(p), i, c));
        start += frames;
    }
    return result;
}

std::vector<float> impulse(size_t length)
{
    // The length must be at least 1, since the first sample is written unconditionally.
    std::vector<float> x(length, 0.0f);
    x[0] = 1.0f;
    return x;
}

std::vector<float> noise(size_t length, uint32_t seed, float scale = 0.5f)
{
    // Seeded by the caller, so two runs with the same seed and length get the same signal and can
    // be compared sample by sample.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> x(length);
    for (float& v : x)
        v = value(generator);
    return x;
}

// The delay time in seconds that converts to exactly `samples` at 48 kHz.
float secondsFor(int32_t samples) { return static_cast<float>((samples + 0.5) / kRate); }

// ---- sizing and delay conversion

TEST(AllpassSizing, RingIsThePowerOfTwoAboveTheLongestDelayAndAHundred)
{
    struct Case {
        int32_t rate;
        double maxDelay;
        int64_t size;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The notes on the right are rate times delay plus one hundred: 48000 x 0.2 + 100 = 9700, and
    // the next power of two is 16384. A size of 0 means no ring at all, which is the answer when
    // the request is too large, as opposed to the 128 given for a delay of nothing.
    const Case cases[] = {
        {48000, 0.2, 16384},               // 9700 needed
        {44100, 0.2, 16384},               // 8920
        {96000, 0.2, 32768},               // 19300
        {48000, 0.0, 128},                 // only the hundred
        {48000, -5.0, 128},                // negative as 0
        {48000, nan, 128},                 // NaN as 0
        {48000, 600.0, int64_t{1} << 25},  // 28,800,100
        {48000, 1.0e12, int64_t{1} << 25}, // held to 600 s
        {192000 << 4, 600.0, 0},           // 1.8e9 floats: none
        {0, 0.2, 128},                     // no engine
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllpassSizing::ringSize(c.rate, c.maxDelay), c.size) << c.rate << " Hz, " << c.maxDelay << " s";
}

TEST(AllpassSizing, DelayConversionTruncatesSaturatesAndRefusesNonFiniteProducts)
{
    struct Case {
        float seconds;
        double rate;
        int32_t samples;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    // Truncation is toward zero, so the half sample that secondsFor adds disappears: 17.5 becomes
    // 17. A finite product beyond int32_t is held to the nearest limit, as with 1e10 s, but an
    // infinite one gives 0 instead of the limit.
    const Case cases[] = {
        {0.1f, 48000.0, 4800},
        {secondsFor(17), 48000.0, 17},
        {-0.001f, 48000.0, -48},
        {std::numeric_limits<float>::quiet_NaN(), 48000.0, 0},
        {inf, 48000.0, 0},
        {-inf, 48000.0, 0},
        {1.0e10f, 48000.0, most},
        {-1.0e10f, 48000.0, least},
        {1.0f, std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllpassSizing::delayInSamples(c.seconds, c.rate), c.samples) << c.seconds << " s at " << c.rate;
}

// ---- allpass

// The Schroeder all-pass (g + z^-D) / (1 + g z^-D) in double:
// y[n] = g x[n] + x[n - D] - g y[n - D].
std::vector<double> schroeder(const std::vector<float>& x, int32_t d, double g)
{
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        // Samples before the start count as zero. The delay must be at least 1, because y[n - d]
        // has to be computed already. For an impulse with d = 4 and g = 0.7 this gives 0.7 at 0, 1
        // - 0.49 = 0.51 at 4 and -0.357 at 8.
        const double delayedX = n >= static_cast<size_t>(d) ? wide(x[n - d]) : 0.0;
        const double delayedY = n >= static_cast<size_t>(d) ? y[n - d] : 0.0;
        y[n] = g * wide(x[n]) + delayedX - g * delayedY;
    }
    return y;
}

// An all-pass wired to three mono sources: signal on inport 0, delay in seconds on 1, coefficient
// on 2. The bench has to stay the first member, because the sources below are taken from it as
// members are initialised in order, and it is then also destroyed last.
struct AllpassRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<AllpassFilterAtomProcessor> allpass =
        DescriptionBuilder().in(0, 3).out(0).make<AllpassFilterAtomProcessor>();
    AudioOutport& in = bench.audio(1);
    AudioOutport& delay = bench.audio(1);
    AudioOutport& g = bench.audio(1);

    AllpassRig(float seconds, float coefficient)
    {
        bench.connect(*allpass, 0, in);
        bench.connect(*allpass, 1, delay);
        bench.connect(*allpass, 2, g);
        // Written once for the rig's lifetime; run refreshes only the signal and relies on these
        // two staying as they are from block to block.
        setConstant(delay, {seconds});
        setConstant(g, {coefficient});
    }
    // Successive calls go on with the same processor, ring contents and write position included. A
    // test that wants a fresh start builds a new rig or deactivates the processor.
    std::vector<float> run(const std::vector<float>& x, const std::vector<int32_t>& sizes = {256})
    {
        return runSignal(bench, *allpass, in, 1, x, sizes);
    }
};

TEST(AllpassFilter, RingOfTheDefaultLongestDelayAt48kHz)
{
    AllpassRig rig(0.0f, 0.5f);
    // The same size as the sizing table gives for 0.2 s at 48 kHz. The delay actually wired in, 0
    // here, has no part in it.
    EXPECT_EQ(rig.allpass->ringSize(), 16384);
}

TEST(AllpassFilter, ImpulseResponseIsTheSchroederAllpassAndKeepsItsEnergy)
{
    // The delays cover the shortest allowed, one that fits well inside a block, and one far longer
    // than a block, where an echo arrives many blocks after its source.
    for (int32_t d : {4, 17, 5000}) {
        for (float g : {0.7f, -0.7f}) {
            AllpassRig rig(secondsFor(d), g);
            // 40 echoes: 0.7^40 of the energy is left after them.
            const std::vector<float> x = impulse(static_cast<size_t>(d) * 40 + 100);
            // Uneven block sizes let block borders fall at changing places in the ring; the
            // response must not depend on them.
            const std::vector<float> y = rig.run(x, randomBlockSizes(static_cast<uint32_t>(d), 100000, 256));
            const std::vector<double> reference = schroeder(x, d, wide(g));
            double energy = 0.0;
            double worst = 0.0;
            for (size_t n = 0; n < y.size(); ++n) {
                // An all-pass has unit gain at all frequencies, so the squares of its impulse
                // response add up to the 1.0 that went in. This catches a wrong gain without
                // relying on the reference.
                energy += wide(y[n]) * wide(y[n]);
                worst = std::max(worst, std::abs(wide(y[n]) - reference[n]));
            }
            EXPECT_LT(worst, 1e-6) << "D " << d << ", g " << g;
            EXPECT_NEAR(energy, 1.0, 1e-5) << "D " << d << ", g " << g;
        }
    }
}

TEST(AllpassFilter, DelaysAreTakenModuloTheRing)
{
    const std::vector<float> x = noise(3000, 7);
    AllpassRig plain(secondsFor(17), 0.6f);
    const std::vector<float> expected = plain.run(x);
    const int32_t ring = plain.allpass->ringSize();
    // With a ring of 16384 the three delays are 16401, 49169 and -16367 samples, all of which
    // leave 17 when wrapped into the ring.
    for (int32_t samples : {ring + 17, 3 * ring + 17, 17 - ring}) {
        // The half sample points away from zero, since the conversion truncates toward it:
        // -16367.5 becomes -16367, whereas adding a half would give -16366 and a wrapped delay of
        // 18.
        AllpassRig wrapped(static_cast<float>((samples + (samples > 0 ? 0.5 : -0.5)) / kRate), 0.6f);
        EXPECT_EQ(wrapped.run(x), expected) << samples;
        EXPECT_EQ(wrapped.allpass->ringDelay(), 17) << samples;
    }
}

TEST(AllpassFilter, DelaysBelowFourSamplesRunAsFour)
{
    const std::vector<float> x = noise(1000, 8);
    AllpassRig four(secondsFor(4), 0.5f);
    const std::vector<float> expected = four.run(x);
    // NaN and infinity belong here because the conversion turns both into 0 samples, which is then
    // raised to four like any other short delay.
    for (float seconds : {0.0f, secondsFor(1), secondsFor(3), std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        AllpassRig rig(seconds, 0.5f);
        EXPECT_EQ(rig.run(x), expected) << seconds;
    }
}

// While g moves, the result depends on what the ring stores. The reference therefore keeps a
// single state v, as written out below; schroeder(), which delays x and y separately, agrees with
// it only for a constant g.
TEST(AllpassFilter, PerSampleCoefficientsFollowTheDifferenceEquation)
{
    AllpassRig rig(secondsFor(9), 0.0f);
    const std::vector<float> x = noise(512, 3);
    std::vector<float> y;
    for (int32_t block = 0; block < 2; ++block) {
        rig.bench.beginBlock();
        setFrames(rig.in, 256, [&](int32_t i, uint32_t) { return x[static_cast<size_t>(block * 256 + i)]; });
        // Replaces the rig's constant coefficient of 0 with a new value per sample. The phase runs
        // on from block to block through block * 256.
        setFrames(rig.g, 256, [&](int32_t i, uint32_t) { return 0.9f * std::sin(0.01f * (block * 256 + i)); });
        ASSERT_TRUE(rig.bench.run(*rig.allpass));
        for (int32_t i = 0; i < 256; ++i)
            y.push_back(sampleAt(out(*rig.allpass), i, 0));
    }
    // v[n] = x[n] - g[n] v[n - D]; y[n] = g[n] v[n] + v[n - D].
    std::vector<double> v(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        // Computed in float exactly as for the processor's input and only then widened, so the two
        // sides do not differ by the rounding of the sine.
        const double g = static_cast<double>(0.9f * std::sin(0.01f * static_cast<float>(n)));
        const double old = n >= 9 ? v[n - 9] : 0.0;
        v[n] = wide(x[n]) - g * old;
        EXPECT_NEAR(y[n], g * v[n] + old, 1e-6) << n;
    }
}

TEST(AllpassFilter, DeactivateClearsTheRingButKeepsDelayAndPosition)
{
    AllpassRig rig(secondsFor(40), 0.5f);
    rig.run(noise(700, 9));
    const int32_t size = rig.allpass->ringSize();
    rig.allpass->deactivate();
    const float* ring = rig.allpass->ring();
    // The check goes four floats past ringSize(), so the storage is larger than the ring and those
    // extra floats have to be cleared as well.
    for (int32_t i = 0; i < size + 4; ++i)
        ASSERT_EQ(ring[i], 0.0f) << i;
    EXPECT_EQ(rig.allpass->ringDelay(), 40);
    // From a cleared ring the impulse response is the fresh one wherever the
    // write position stands.
    const std::vector<float> x = impulse(400);
    const std::vector<double> reference = schroeder(x, 40, 0.5);
    // Blocks of 37 do not line up with the ring, so the fresh response is read from an uneven
    // position.
    const std::vector<float> y = rig.run(x, {37});
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], reference[n], 1e-6) << n;
}

// A description that does not fit still yields a processor, the silent one, rather than null. The
// first case has the wrong kind of signal port, the second one inport too few.
TEST(AllpassFilter, OnlyMonoPortsFit)
{
    AtomBench bench;
    EXPECT_NE(dynamic_cast<SilentProcessor*>(
                  DescriptionBuilder().in(1).in(0, 2).out(1).makeWith<AllpassFilterAtomProcessor>().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(
                  DescriptionBuilder().in(0, 2).out(0).makeWith<AllpassFilterAtomProcessor>().get()),
              nullptr);
}

// ---- nested allpass

// An all-pass (D2, g2) inside the delay of another (D1, g1), each by its
// own difference equation in double: v = x - g1 b, y = g1 v + b, where b is
// the inner all-pass's output of v, D1 samples late.
std::vector<double> nestedReference(const std::vector<float>& x, int32_t d1, int32_t d2, double g1, double g2)
{
    const size_t n = x.size();
    std::vector<double> v(n), u(n), y(n);
    // v is what enters the outer delay, u the inner all-pass's output of it, and y the result.
    // Within one step v[i] must come before u[i], which uses it, while b only reaches back to a u
    // from d1 samples earlier; both delays must be at least 1.
    for (size_t i = 0; i < n; ++i) {
        const double b = i >= static_cast<size_t>(d1) ? u[i - d1] : 0.0;
        v[i] = wide(x[i]) - g1 * b;
        y[i] = g1 * v[i] + b;
        const double vLate = i >= static_cast<size_t>(d2) ? v[i - d2] : 0.0;
        const double uLate = i >= static_cast<size_t>(d2) ? u[i - d2] : 0.0;
        u[i] = g2 * v[i] + vLate - g2 * uLate;
    }
    return y;
}

TEST(NestedAllpassFilter, IsAnAllpassInsideAnAllpass)
{
    struct Case {
        int32_t outer;
        int32_t inner;
        float g1;
        float g2;
    };
    // The cases mix signs of the two coefficients, delays at and next to the minimum of four, and
    // delays longer than one block.
    for (const Case& c : {Case{37, 11, 0.6f, 0.5f}, Case{5, 4, -0.7f, 0.7f}, Case{1200, 301, 0.5f, -0.4f}}) {
        AtomBench bench(256, kRate);
        auto nested = DescriptionBuilder().in(0, 5).out(0).make<NestedAllpassFilterAtomProcessor>();
        AudioOutport& in = bench.audio(1);
        AudioOutport* controls[4] = {&bench.audio(1), &bench.audio(1), &bench.audio(1), &bench.audio(1)};
        bench.connect(*nested, 0, in);
        // Inports 1 to 4 are the outer delay, the inner delay, the outer coefficient and the inner
        // one, in the order the constants are set below.
        for (uint32_t k = 0; k < 4; ++k)
            bench.connect(*nested, k + 1, *controls[k]);
        setConstant(*controls[0], {secondsFor(c.outer)});
        setConstant(*controls[1], {secondsFor(c.inner)});
        setConstant(*controls[2], {c.g1});
        setConstant(*controls[3], {c.g2});
        EXPECT_EQ(nested->ringSize(), 16384);
        // For delays 37 and 11 the impulse part is 48 x 30 = 1440 samples long, time enough for
        // the echoes to die away, and 500 samples of noise follow.
        std::vector<float> x = impulse(static_cast<size_t>(c.outer + c.inner) * 30);
        const std::vector<float> tail = noise(500, 4);
        x.insert(x.end(), tail.begin(), tail.end());
        const std::vector<float> y = runSignal(bench, *nested, in, 1, x, randomBlockSizes(5, 100000, 256));
        const std::vector<double> reference = nestedReference(x, c.outer, c.inner, wide(c.g1), wide(c.g2));
        double energy = 0.0;
        for (size_t n = 0; n < y.size(); ++n) {
            ASSERT_NEAR(y[n], reference[n], 2e-6) << n << " of " << c.outer << "/" << c.inner;
            // Only the impulse part counts toward the energy; the noise behind it would add its
            // own.
            if (n < x.size() - tail.size())
                energy += wide(y[n]) * wide(y[n]);
        }
        EXPECT_NEAR(energy, 1.0, 1e-3) << "all-pass: the impulse's energy, but for what is still in the rings";
    }
}

// ---- high cut and low cut

// A cut processor of `channels` at 48 kHz with its signal and cutoff
// sources, the cutoff constant.
template <typename P>
struct CutRig {
    // The bench comes first because the two references below are bound to sources it hands out,
    // and it must outlive the processor connected to them.
    AtomBench bench;
    std::unique_ptr<P> cut;
    AudioOutport& in;
    AudioOutport& frequency;

    CutRig(int32_t blockSize, float cutoff, int32_t poles = 1, uint32_t channels = 1)
        : bench(blockSize, kRate),
          cut(DescriptionBuilder().in(audioCode(channels)).in(0).out(audioCode(channels)).template make<P>()),
          in(bench.audio(channels)),
          frequency(bench.audio(1))
    {
        bench.connect(*cut, 0, in);
        bench.connect(*cut, 1, frequency);
        setConstant(frequency, {cutoff});
        // The pole count is not an input but a setting that arrives as a message, so it is sent
        // once before the first block.
        cut->handleMessage(zrv::common_atoms::low_or_high_cut_messages::kPoleCountMessage,
                           Arguments::makeInt(poles).get());
    }
    std::vector<float> run(const std::vector<float>& x, uint32_t channels = 1)
    {
        return runSignal(bench, *cut, in, channels, x, {bench.blockSize()});
    }
};

// The steady-state gain in dB of a cut processor for a sine of f Hz (an
// integer number of periods in the 9600 samples measured, after 0.8 s).
template <typename P>
double gainDb(double f, double cutoff, int32_t poles = 1)
{
    CutRig<P> rig(480, static_cast<float>(cutoff), poles);
    AtomBench& bench = rig.bench;
    AudioOutport& in = rig.in;
    P* cut = rig.cut.get();
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    // 100 blocks of 480 are one second, and the last 20 are measured. A fifth of a second holds
    // whole periods only when f is a multiple of 5 Hz; 20 Hz, the lowest used, makes four.
    for (int32_t block = 0; block < 100; ++block) {
        bench.beginBlock();
        setFrames(in, 480, [&](int32_t i, uint32_t) {
            return static_cast<float>(std::sin(2.0 * kPi * f * (block * 480 + i) / kRate));
        });
        EXPECT_TRUE(bench.run(*cut));
        // The filter's start-up transient would falsify the ratio, so nothing is summed until it
        // has died away.
        if (block < 80)
            continue;
        for (int32_t i = 0; i < 480; ++i) {
            inEnergy += std::pow(sampleAt(*in.buffer(), i, 0), 2.0);
            outEnergy += std::pow(sampleAt(out(*cut), i, 0), 2.0);
        }
    }
    // The sums are energies, hence the factor 10 rather than 20: half the energy is 10 log10(0.5)
    // = -3.0103 dB.
    return 10.0 * std::log10(outEnergy / inEnergy);
}

TEST(HighCut, IsThreeDecibelsDownAtTheCutoff)
{
    for (double fc : {100.0, 1000.0, 10000.0})
        EXPECT_NEAR(gainDb<HighCutAtomProcessor>(fc, fc), -3.0103, 0.01) << fc;
    EXPECT_NEAR(gainDb<HighCutAtomProcessor>(100.0, 10000.0), 0.0, 0.01) << "passes far below";
    // 10000 Hz is 100 times the cutoff, some 6.6 octaves, so one pole gives roughly -40 dB; the
    // bound leaves room for the digital filter's deviation near the top.
    EXPECT_LT(gainDb<HighCutAtomProcessor>(10000.0, 100.0), -35.0) << "6 dB per octave above";
}

TEST(HighCut, OnePoleWhateverThePoleCount)
{
    // Compared for exact equality: the message must leave the high cut's arithmetic untouched, not
    // merely close.
    EXPECT_EQ(gainDb<HighCutAtomProcessor>(2000.0, 1000.0, 4), gainDb<HighCutAtomProcessor>(2000.0, 1000.0, 1));
}

TEST(HighCut, NoCutoffAndCutoffsAtTheRateAndAboveHoldTheOutput)
{
    const float twoPi = static_cast<float>(2.0 * kPi);
    // The argument is the cutoff in radians per sample, so 2 pi stands for a cutoff at the sample
    // rate itself. A smoothing of 1 keeps the old output entirely and takes in nothing new.
    for (float w : {0.0f, -1.0f, twoPi, 10.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(HighCutAtomProcessor::smoothingFor(w), 1.0f) << w;
    EXPECT_LT(HighCutAtomProcessor::smoothingFor(0.5f), 1.0f);

    CutRig<HighCutAtomProcessor> rig(64, 500.0f);
    setConstant(rig.in, {1.0f});
    ASSERT_TRUE(rig.bench.run(*rig.cut));
    // The last output of a block with a working cutoff. It must be above zero, or the comparison
    // below would also pass for a processor that merely went silent.
    const float held = sampleAt(out(*rig.cut), 63, 0);
    EXPECT_GT(held, 0.0f);
    for (float cutoff : {0.0f, 48000.0f, 96000.0f}) {
        setConstant(rig.frequency, {cutoff});
        // An input far from the held value, so that any leak of it into the output would show at
        // once.
        setConstant(rig.in, {-3.0f});
        ASSERT_TRUE(rig.bench.run(*rig.cut));
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(sampleAt(out(*rig.cut), i, 0), held) << cutoff;
    }
}

// Each channel of a cut runs its own state: channel c of an N-channel run
// equals a mono run of that channel's signal.
template <typename P>
void expectChannelsIndependent()
{
    for (uint32_t channels : {2u, 4u, 8u}) {
        const std::vector<float> x = noise(2000 * channels, channels);
        // Inside this function the name stands for the multichannel rig and hides the helper that
        // widens a float.
        CutRig<P> wide(128, 700.0f, 2, channels);
        const std::vector<float> y = wide.run(x, channels);
        for (uint32_t c = 0; c < channels; ++c) {
            CutRig<P> mono(128, 700.0f, 2);
            std::vector<float> lane;
            // Picks one channel out of the interleaved signal: channel 1 of 4 takes samples 1, 5,
            // 9 and so on.
            for (size_t i = c; i < x.size(); i += channels)
                lane.push_back(x[i]);
            const std::vector<float> expected = mono.run(lane);
            // Exact equality, so the arithmetic for a channel may not vary with how many run
            // beside it.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(y[i * channels + c], expected[i]) << channels << " channels, channel " << c << ", " << i;
        }
    }
}

TEST(HighCut, ChannelsKeepTheirOwnState) { expectChannelsIndependent<HighCutAtomProcessor>(); }
TEST(LowCut, ChannelsKeepTheirOwnState) { expectChannelsIndependent<LowCutAtomProcessor>(); }

// The cutoff belongs to the cascade as a whole. Four sections each 3 dB down at it would give -12
// dB, so the pole count has to enter into each section's corner, which is why smoothingFor takes
// it as an argument.
TEST(LowCut, WholeCascadeIsThreeDecibelsDownAtTheCutoff)
{
    for (int32_t poles = 1; poles <= 4; ++poles) {
        for (double fc : {100.0, 1000.0, 10000.0})
            EXPECT_NEAR(gainDb<LowCutAtomProcessor>(fc, fc, poles), -3.0103, 0.01) << fc << " Hz, " << poles;
        for (double f : {5000.0, 20000.0})
            EXPECT_NEAR(gainDb<LowCutAtomProcessor>(f, 100.0, poles), 0.0, 0.01) << f << " Hz passes, " << poles;
    }
}

TEST(LowCut, FallsSixDecibelsPerOctavePerPoleBelowTheCutoff)
{
    // Far below the cutoff, where the slope has settled (and the float
    // floor is still far off).
    for (int32_t poles : {1, 2}) {
        // Comparing two frequencies an octave apart measures the slope alone; doubling the
        // frequency gives 20 log10(2) = 6.0206 dB for each pole.
        const double octave =
            gainDb<LowCutAtomProcessor>(40.0, 2000.0, poles) - gainDb<LowCutAtomProcessor>(20.0, 2000.0, poles);
        EXPECT_NEAR(octave, 6.0206 * poles, 0.02) << poles;
    }
    // Each further pole cuts an octave below the cutoff deeper (by 10.7,
    // 8.6 and 7.3 dB: the sections' own corners move down as they share the
    // -3 dB).
    double previous = 0.0;
    // The comparison starts from 0 dB, so the single pole is tested too. Three octaves below the
    // cutoff it passes about 1/65 of the power, or -18 dB.
    for (int32_t poles = 1; poles <= 4; ++poles) {
        const double gain = gainDb<LowCutAtomProcessor>(125.0, 1000.0, poles);
        EXPECT_LT(gain, previous - 7.0) << poles;
        previous = gain;
    }
}

TEST(LowCut, RemovesDirectCurrent)
{
    for (int32_t poles : {1, 2, 4}) {
        CutRig<LowCutAtomProcessor> rig(256, 200.0f, poles);
        setConstant(rig.in, {0.8f});
        for (int32_t block = 0; block < 100; ++block)
            ASSERT_TRUE(rig.bench.run(*rig.cut));
        // Only the last sample of the 100 blocks is looked at, after 25600 samples, when the step
        // at the start has long decayed.
        EXPECT_LT(std::abs(sampleAt(out(*rig.cut), 255, 0)), 1e-4f) << poles;
    }
}

TEST(LowCut, NoCutoffPassesTheSignal)
{
    // The same smoothing of 1 that freezes the high cut makes the low cut transparent, whatever
    // the pole count.
    EXPECT_EQ(LowCutAtomProcessor::smoothingFor(0.0f, 1), 1.0f);
    EXPECT_EQ(LowCutAtomProcessor::smoothingFor(std::numeric_limits<float>::quiet_NaN(), 3), 1.0f);
    CutRig<LowCutAtomProcessor> rig(256, 1000.0f);
    const std::vector<float> x = noise(1024, 11);
    rig.run(x); // sections charged
    setConstant(rig.frequency, {0.0f});
    // Bit for bit the input: what the sections stored during the first run must not leak into the
    // output once the cutoff is gone.
    EXPECT_EQ(rig.run(x), x);
}

TEST(LowCut, PoleCountMessagesAreHeldToOneToFour)
{
    AtomBench bench;
    auto cut = DescriptionBuilder().in(0, 2).out(0).make<LowCutAtomProcessor>();
    EXPECT_EQ(cut->poleCount(), 1) << "without an atom";
    struct Case {
        int32_t sent;
        int32_t held;
    };
    for (const Case& c : {Case{3, 3}, Case{0, 1}, Case{-7, 1}, Case{4, 4}, Case{9, 4}}) {
        cut->handleMessage(zrv::common_atoms::low_or_high_cut_messages::kPoleCountMessage,
                           Arguments::makeInt(c.sent).get());
        EXPECT_EQ(cut->poleCount(), c.held) << c.sent;
    }
    // The held count is 4 from the last case, so had this message been taken for a pole count, the
    // 2 it carries would show.
    cut->handleMessage(1, Arguments::makeInt(2).get());
    cut->handleMessage(zrv::common_atoms::low_or_high_cut_messages::kPoleCountMessage, nullptr);
    EXPECT_EQ(cut->poleCount(), 4) << "other ids and empty packs change nothing";
}

// The first description has no cutoff port; the second has one, but of an event kind (24) where
// audio is expected.
TEST(LowOrHighCut, DescriptionsOfOtherKindsGetTheSilentProcessor)
{
    AtomBench bench;
    EXPECT_NE(dynamic_cast<SilentProcessor*>(DescriptionBuilder().in(0).out(0).makeWith<HighCutAtomProcessor>().get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<SilentProcessor*>(DescriptionBuilder().in(0).in(24).out(0).makeWith<LowCutAtomProcessor>().get()),
        nullptr);
}

// ---- biquad coefficients

TEST(BiquadCoefficientAtom, ModelTypesMapToTheCalculatorsCodes)
{
    // Indexed by the model's ordinal. The codes are not in the same order: ordinal 3 already maps
    // to 4, and code 3 belongs to the last ordinal. None of the eight yields 5, and ordinals
    // outside the table give -1.
    const int32_t expected[] = {0, 1, 2, 4, 6, 7, 8, 3};
    for (int32_t ordinal = 0; ordinal < 8; ++ordinal)
        EXPECT_EQ(BiquadCoefficientAtomProcessor::calculatorType(ordinal), expected[ordinal]) << ordinal;
    for (int32_t ordinal : {-1, 8, 1000})
        EXPECT_EQ(BiquadCoefficientAtomProcessor::calculatorType(ordinal), -1) << ordinal;
}

// A coefficient processor with its four sources: the type arrives as an int event, while
// frequency, gain and Q are audio signals. As in the other rigs, the bench must remain the first
// member.
struct CoefficientRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<BiquadCoefficientAtomProcessor> coefficients =
        DescriptionBuilder().in(24).in(0, 3).out(26).make<BiquadCoefficientAtomProcessor>();
    EventOutport& type = bench.events(24);
    AudioOutport& frequency = bench.audio(1);
    AudioOutport& gain = bench.audio(1);
    AudioOutport& q = bench.audio(1);

    CoefficientRig(int32_t ordinal, float f, float g, float quality)
    {
        bench.connect(*coefficients, 0, type);
        bench.connect(*coefficients, 1, frequency);
        bench.connect(*coefficients, 2, gain);
        bench.connect(*coefficients, 3, q);
        // Queued for the first sample of the first block, so the type is already known when the
        // first coefficients are computed.
        pushInt(type, at(0), ordinal);
        setConstant(frequency, {f});
        setConstant(gain, {g});
        setConstant(q, {quality});
    }
    // The records the block sent (not the one carried over).
    std::vector<BiquadEvent> block()
    {
        EXPECT_TRUE(bench.run(*coefficients));
        std::vector<BiquadEvent> events;
        const auto* buffer = static_cast<const EventBufferBase*>(coefficients->getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; i < buffer->getCount(); ++i) {
            const auto* event = static_cast<const BiquadEvent*>(buffer->at(i));
            // The buffer can also hold a record from an earlier block, marked by the smallest
            // possible time. The wanted ones are copied by value, since the buffer belongs to the
            // processor.
            if (event->time != std::numeric_limits<int32_t>::min())
                events.push_back(*event);
        }
        // Opens the next block before returning, so whatever a test pushes after this call belongs
        // to the following run.
        bench.beginBlock();
        return events;
    }
};

// Leaves out time and ramp length, so records can be compared by their filter alone. The
// initialiser is positional: a1, a2, b0, b1, b2, the same order closedForm returns.
BiquadCoefficients coefficientsOf(const BiquadEvent& e) { return {e.a1, e.a2, e.b0, e.b1, e.b2}; }

TEST(BiquadCoefficientAtom, AllpassAsksForCodeThree)
{
    CoefficientRig rig(7, 1500.0f, 1.0f, 0.9f);
    const std::vector<BiquadEvent> events = rig.block();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 0);
    EXPECT_EQ(events[0].rampLength, 0) << "the first record applies at once";
    EXPECT_EQ(coefficientsOf(events[0]),
              BiquadCoeffProcessor::computeCoefficients(1500.0, 1.0, static_cast<double>(0.9f), biquad_allpass, kRate));
}

TEST(BiquadCoefficientAtom, UnknownTypeIsLowpassReportedOnce)
{
    // Drops lines reported earlier, so that the count at the end is this test's own.
    drainReports();
    CoefficientRig rig(12, 800.0f, 1.0f, 0.7f);
    const std::vector<BiquadEvent> events = rig.block();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(coefficientsOf(events[0]),
              BiquadCoeffProcessor::computeCoefficients(800.0, 1.0, static_cast<double>(0.7f), biquad_lowpass, kRate));
    // A second unknown type, different from the first, must add no further line; the one report
    // therefore still names 12.
    pushInt(rig.type, at(3), -4);
    rig.block();
    const std::vector<std::string> reports = drainReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Unknown biquad filter type: 12");
}

TEST(BiquadCoefficientAtom, UnchangedControlsSendNothingAndChangesWaitForTheCheck)
{
    CoefficientRig rig(3, 1000.0f, 2.0f, 1.0f);
    ASSERT_EQ(rig.block().size(), 1u);
    for (int32_t block = 0; block < 4; ++block)
        EXPECT_TRUE(rig.block().empty()) << block;
    // A gliding frequency is checked every 513 samples: one record per
    // check, each gliding over 512 samples.
    std::vector<int32_t> checks;
    for (int32_t block = 0; block < 8; ++block) {
        // The glide starts at 1001, already off the 1000 the rig held, so the very first sample
        // brings a change and a record at 0.
        setFrames(rig.frequency, 256, [&](int32_t i, uint32_t) { return 1001.0f + 0.5f * (block * 256 + i); });
        for (const BiquadEvent& e : rig.block()) {
            EXPECT_EQ(e.rampLength, 512);
            // Event times carry eight fractional bits, so shifting by 8 gives the sample within
            // the block. The check at 513 comes from block 2, sample 1: 2 x 256 + 1.
            checks.push_back(block * 256 + (e.time >> 8));
        }
    }
    EXPECT_EQ(checks, (std::vector<int32_t>{0, 513, 1026, 1539}));
}

// The textbook biquads whose Q the design corrects by w0 / sin(w0), so that
// alpha = w0 / (2 Q), each a0-normalised.
BiquadCoefficients closedForm(int32_t ordinal, double f, double gain, double q)
{
    const double w0 = 2.0 * kPi * f / kRate;
    const double alpha = w0 / (2.0 * q);
    const double c = std::cos(w0);
    // The shelves use the square root of the linear gain: a gain of 4 gives A = 2, and the shelf
    // reaches A squared, which is 4 again.
    const double A = std::sqrt(gain);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
    switch (ordinal) {
    case 2: b0 = alpha, b1 = 0, b2 = -alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha; break;             // bandpass
    case 4: b0 = 1, b1 = -2 * c, b2 = 1, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha; break;                 // notch
    case 7: b0 = 1 - alpha, b1 = -2 * c, b2 = 1 + alpha, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha; break; // allpass
    case 5: {                                                                                                // loshelf
        const double s = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) - (A - 1) * c + s), b1 = 2 * A * ((A - 1) - (A + 1) * c),
        b2 = A * ((A + 1) - (A - 1) * c - s);
        a0 = (A + 1) + (A - 1) * c + s, a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - s;
        break;
    }
    case 6: { // hishelf
        const double s = 2 * std::sqrt(A) * alpha;
        b0 = A * ((A + 1) + (A - 1) * c + s), b1 = -2 * A * ((A - 1) + (A + 1) * c),
        b2 = A * ((A + 1) + (A - 1) * c - s);
        a0 = (A + 1) - (A - 1) * c + s, a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - s;
        break;
    }
    // a0 is still 0 here, so the quotients returned are not numbers; the recorded failure tells
    // why the comparison that follows goes wrong.
    default: ADD_FAILURE() << ordinal;
    }
    return {a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0};
}

TEST(BiquadChain, CorrectedQTypesFilterAsTheirClosedForm)
{
    for (int32_t ordinal : {2, 4, 5, 6, 7}) {
        CoefficientRig rig(ordinal, 3000.0f, 4.0f, 0.8f);
        auto iir = DescriptionBuilder().in(0).in(26).in(25).out(0).make<IIRProcessor>();
        AudioOutport& in = rig.bench.audio(1);
        rig.bench.connect(*iir, 0, in);
        // The filter is fed straight from the coefficient processor's outport, so the records pass
        // between them as in a running chain. The bool inport 2 stays unconnected.
        rig.bench.connect(*iir, 1, rig.coefficients->getOutport(0));
        // The reference uses fixed coefficients from sample 0, which works because the first
        // record has a ramp length of 0 and the controls never change after it.
        const BiquadCoefficients c = closedForm(ordinal, 3000.0, 4.0, static_cast<double>(0.8f));
        // Direct form I in double.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        const std::vector<float> x = noise(2048, static_cast<uint32_t>(ordinal));
        for (int32_t block = 0; block < 8; ++block) {
            setFrames(in, 256, [&](int32_t i, uint32_t) { return x[static_cast<size_t>(block * 256 + i)]; });
            // The coefficients must run before the filter in the same block, since it reads the
            // records just written. That is also why rig.block() is not used: it would open the
            // next block before the filter had run.
            ASSERT_TRUE(rig.bench.run(*rig.coefficients));
            ASSERT_TRUE(rig.bench.run(*iir));
            rig.bench.beginBlock();
            for (int32_t i = 0; i < 256; ++i) {
                const double x0 = wide(x[static_cast<size_t>(block * 256 + i)]);
                const double y0 = c.b0 * x0 + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
                // The older value has to be moved first; assigning x1 or y1 before x2 or y2 would
                // lose one step of history.
                x2 = x1, x1 = x0, y2 = y1, y1 = y0;
                ASSERT_NEAR(sampleAt(out(*iir), i, 0), y0, 1e-5) << "type " << ordinal << ", " << block * 256 + i;
            }
        }
    }
}

} // namespace
