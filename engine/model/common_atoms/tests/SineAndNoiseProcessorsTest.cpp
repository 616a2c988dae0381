// The noise and sine oscillator atoms: their engine classes, and their
// processors through the atom bench (the noise's statistics and
// independence, the sine's phase steps, routines, errors and wrapping).
#include "engine/model/common_atoms/oscillators/SineAndNoiseProcessors.h"
#include "engine/model/common_atoms/oscillators/NoiseAtom.h"
#include "engine/model/common_atoms/oscillators/OscillatorPhase.h"
#include "engine/model/common_atoms/oscillators/SineOscillatorAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/NoiseAtomClass.h"
#include "zorva_common_atoms/SineOscillatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// ---- the phase step

TEST(OscillatorPhase, StepsTruncateAndWrapModuloTwoToThe32)
{
    // The phase is a 32-bit integer in which 2^32 units make one cycle. A step is cut toward zero
    // and then brought into int32_t range by whole cycles, so 3221225472 becomes 3221225472 -
    // 4294967296 = -1073741824. NaN and the infinities, which have no integer value, give 0.
    struct Case {
        double units;
        int32_t step;
    };
    const Case cases[] = {
        {0.0, 0},
        {1073741824.9, 1073741824},
        {-1073741824.9, -1073741824},
        {2147483648.0, std::numeric_limits<int32_t>::min()}, // half a cycle
        {3221225472.0, -1073741824},                         // three quarters: a quarter backwards
        {4294967296.0 + 5.0, 5},
        {-4294967296.0 * 3.0 - 7.0, -7},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {1e300, 0}, // a multiple of 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(ca::wrappedPhaseStep(c.units), c.step) << c.units;
}

// ---- noise

struct NoiseRig {
    // Blocks are 1024 frames long, and run() relies on that number when it copies. The bench is
    // declared before the processor, so it is built first and destroyed last.
    AtomBench bench{1024};
    std::unique_ptr<ca::NoiseProcessor> noise;

    explicit NoiseRig(uint32_t channels)
        : noise(DescriptionBuilder().out(audioCode(channels)).make<ca::NoiseProcessor>())
    {
    }
    // frames x channels values, interleaved.
    std::vector<float> run(int32_t blocks)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            bench.run(*noise);
            const AudioBuffer& out = *resolve(noise->getOutport(0));
            // The copy below takes 1024 x channels consecutive floats, so the buffer must hold a
            // value for each frame and channel.
            EXPECT_EQ(out.mode, static_cast<int32_t>(out.channels));
            all.insert(all.end(), out.samples(), out.samples() + 1024 * out.channels);
        }
        return all;
    }
};

// The mean product of a and b shifted by lag, scaled so that a signal against itself at lag 0
// gives about 1. The factor 3 fits zero-mean values of variance 1/3 and nothing else. b must be at
// least as long as a, and a longer than lag, or the division is by zero or by a wrapped unsigned
// count.
double correlation(const std::vector<float>& a, const std::vector<float>& b, size_t lag)
{
    double sum = 0.0;
    for (size_t i = 0; i + lag < a.size(); ++i)
        sum += static_cast<double>(a[i]) * static_cast<double>(b[i + lag]);
    return sum / static_cast<double>(a.size() - lag) * 3.0; // variance 1/3
}

// The tolerances are wide against chance: over 1 024 000 values the mean has a standard deviation
// of about 0.0006 against the 0.0033 allowed, and a bin's share one of about 0.0002 against 0.002.
TEST(Noise, UniformInRangeWithMeanZeroAndVarianceOneThird)
{
    NoiseRig rig(1);
    const std::vector<float> all = rig.run(1000); // 1 024 000 values
    double sum = 0.0;
    double squares = 0.0;
    for (float v : all) {
        // These assertions end the test at the first value out of range, NaN included, so the bin
        // index computed further down cannot be negative or too large.
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        const auto d = static_cast<double>(v);
        sum += d;
        squares += d * d;
    }
    const auto n = static_cast<double>(all.size());
    EXPECT_NEAR(sum / n, 0.0, 0.01 / 3.0);
    EXPECT_NEAR(squares / n, 1.0 / 3.0, 0.01 / 3.0);
    // Sixteen bins of equal width hold equal shares.
    std::vector<int> bins(16, 0);
    // Maps [-1, 1] onto bins 0 to 15: 0.5 gives 1.5 x 8 = 12. Exactly 1.0 would give 16, one past
    // the end, and the minimum puts it into the last bin.
    for (float v : all)
        ++bins[static_cast<size_t>(std::min(15.0f, (v + 1.0f) * 8.0f))];
    for (int count : bins)
        EXPECT_NEAR(count / n, 1.0 / 16.0, 0.002);
}

TEST(Noise, SamplesLagsChannelsAndProcessorsAreUncorrelated)
{
    NoiseRig stereo(2);
    const std::vector<float> all = stereo.run(200);
    std::vector<float> left;
    std::vector<float> right;
    // The samples are interleaved, left at even and right at odd indices, which leaves 204 800
    // values a side.
    for (size_t i = 0; i < all.size(); i += 2) {
        left.push_back(all[i]);
        right.push_back(all[i + 1]);
    }
    // White: every lag from 1 to 64 below 1 % (the noise floor of 2e5
    // values is about 0.2 %).
    for (size_t lag = 1; lag <= 64; ++lag)
        ASSERT_LT(std::fabs(correlation(left, left, lag)), 0.01) << lag;
    EXPECT_LT(std::fabs(correlation(left, right, 0)), 0.01);

    // A second processor, alive at the same time as the first, must have a seed of its own. Its
    // 200 mono blocks match the length of left, as correlation() needs.
    NoiseRig other(1);
    EXPECT_NE(other.noise->seed(), stereo.noise->seed());
    const std::vector<float> mono = other.run(200);
    EXPECT_LT(std::fabs(correlation(mono, left, 0)), 0.01);
}

// ---- the sine oscillator

struct SineRig {
    // The order of the members matters: frequency refers to an outport obtained from bench, so
    // bench has to be constructed before it and outlive it.
    AtomBench bench;
    std::unique_ptr<ca::SineOscillatorProcessor> sine;
    AudioOutport& frequency;

    SineRig(double rate, float hertz, uint32_t outChannels = 1)
        : bench(256, rate),
          sine(DescriptionBuilder().in(0).out(audioCode(outChannels)).make<ca::SineOscillatorProcessor>()),
          frequency(bench.audio(1))
    {
        bench.connect(*sine, 0, frequency);
        // The frequency is set once here and holds for all later blocks, since run() does not
        // touch the inport. A test that wants a changing frequency overwrites the outport before
        // running.
        setConstant(frequency, {hertz});
    }
    // Switches the routine by message, as opposed to the setting a processor takes from its atom
    // when it is made. The arguments belong to this function and are released when it returns.
    void highQuality(bool on)
    {
        const ArgumentsPtr args = Arguments::makeBool(on);
        sine->handleMessage(ca::sine_oscillator_messages::kHighQualityMessage, args.get());
    }
    // Joins the blocks of one channel into a single signal. The phase carries over from block to
    // block and from call to call, and ch must be below the rig's channel count.
    std::vector<float> run(int32_t blocks, uint32_t ch = 0)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_TRUE(bench.run(*sine));
            const std::vector<float> block = channel(*resolve(sine->getOutport(0)), ch, 256);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }
};

TEST(SineOscillator, AtAQuarterOfTheRateTheStepIsAQuarterCycle)
{
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // The quarter rates 11025, 12000 and 24000 are exact in float, so the step is exactly 2^30
        // and the comparison below can be exact. Four steps add up to 2^32, which wraps to 0, and
        // 512 samples make 128 whole cycles.
        SineRig rig(rate, static_cast<float>(rate / 4.0));
        const std::vector<float> out = rig.run(2);
        const float expected[] = {0.0f, 1.0f, 0.0f, -1.0f};
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], expected[i % 4]) << i;
        EXPECT_EQ(rig.sine->phase(), 0) << "512 quarter cycles";
    }
}

TEST(SineOscillator, ZeroHertzStaysAtZeroAndNaNCountsAsZero)
{
    for (float hertz : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SineRig rig(48000.0, hertz);
        for (float v : rig.run(4))
            ASSERT_EQ(v, 0.0f) << hertz;
        EXPECT_EQ(rig.sine->phase(), 0);
    }
}

TEST(SineOscillator, NegativeFrequenciesRunBackwardsAndHalfTheRateOrMoreWraps)
{
    // 1000 Hz is 89478485.33 units a sample. Truncation toward zero gives 89478485 and -89478485,
    // so the two phases stay mirrored; rounding down would make the backward step one unit larger
    // and the signals would drift apart.
    SineRig forward(48000.0, 1000.0f);
    SineRig backward(48000.0, -1000.0f);
    const std::vector<float> f = forward.run(3);
    const std::vector<float> b = backward.run(3);
    for (size_t i = 0; i < f.size(); ++i)
        ASSERT_EQ(b[i], -f[i]) << i;

    // Three quarters of the rate step as a quarter backwards: 0, -1, 0, 1.
    SineRig wrapped(48000.0, 36000.0f);
    const std::vector<float> w = wrapped.run(1);
    const float expected[] = {0.0f, -1.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < w.size(); ++i)
        ASSERT_EQ(w[i], expected[i % 4]) << i;
}

// The peak error against sin(2 pi n f / rate) over a second at 48 kHz.
double peakError(bool highQuality, uint32_t channels = 1)
{
    // So low a frequency takes about 35 000 samples for a cycle, which samples the error curve
    // finely enough to catch its peak. The 187 whole blocks cover 47 872 samples, more than one
    // cycle.
    const float hertz = 1.37f;
    SineRig rig(48000.0, hertz, channels);
    rig.highQuality(highQuality);
    const std::vector<float> out = rig.run(48000 / 256, channels - 1);
    // The reference uses the same truncated step, here 122585 from 122585.52, so that the lost
    // fraction is not counted as an error of the curve.
    const auto step = static_cast<double>(static_cast<int32_t>(static_cast<double>(hertz) * 4294967296.0 / 48000.0));
    double peak = 0.0;
    for (size_t n = 0; n < out.size(); ++n) {
        const double phase = std::fmod(step * static_cast<double>(n), 4294967296.0) / 2147483648.0; // [0, 2)
        peak = std::max(peak, std::fabs(static_cast<double>(out[n]) - std::sin(std::numbers::pi * phase)));
    }
    return peak;
}

TEST(SineOscillator, ThePlainParabolaAndTheRefinedOneStayWithinTheirErrors)
{
    // The lower bounds matter as much as the upper ones: without them the plain case would still
    // pass if the refined routine ran in its place.
    const double plain = peakError(false);
    EXPECT_LE(plain, 0.0561);
    EXPECT_GT(plain, 0.05) << "the bare parabola";
    const double refined = peakError(true);
    EXPECT_LE(refined, 0.0011);
    EXPECT_GT(refined, 0.0009);
    EXPECT_EQ(peakError(true, 2), refined) << "every channel of a wider outport alike";
}

TEST(SineOscillator, PerSampleFrequenciesStepEachSample)
{
    SineRig rig(48000.0, 0.0f);
    // A quarter of the rate for the first half of the block, then 0.
    setFrames(rig.frequency, 256, [](int32_t j, uint32_t) { return j < 128 ? 12000.0f : 0.0f; });
    const std::vector<float> out = rig.run(1);
    const float expected[] = {0.0f, 1.0f, 0.0f, -1.0f};
    // A sample is read before its own step is added, so sample 128 still shows the sum of the 128
    // quarter steps before it: 32 whole cycles, phase 0. From there the zero frequency holds the
    // phase.
    for (int32_t j = 0; j <= 128; ++j)
        ASSERT_EQ(out[static_cast<size_t>(j)], expected[j % 4]) << j;
    for (int32_t j = 129; j < 256; ++j)
        ASSERT_EQ(out[static_cast<size_t>(j)], 0.0f) << j;
}

TEST(SineOscillator, MessageZeroSwitchesTheRoutineAndOthersAreIgnored)
{
    SineRig rig(48000.0, 1000.0f);
    EXPECT_FALSE(rig.sine->highQuality());
    const ProcessCallback plain = rig.sine->getProcessCallback();
    rig.highQuality(true);
    EXPECT_TRUE(rig.sine->highQuality());
    EXPECT_FALSE(rig.sine->processCallback() == plain) << "refreshed";
    // Both calls must leave the routine alone: the first carries a false under another id, which
    // would switch high quality off if it were taken, and the second has no arguments to read.
    const ArgumentsPtr other = Arguments::makeBool(false);
    rig.sine->handleMessage(1, other.get());
    rig.sine->handleMessage(0, nullptr);
    EXPECT_TRUE(rig.sine->highQuality());
}

// ---- the engine classes

TEST(SineAndNoiseAtoms, EachNamesItsProcessorAndTheSinePostsHighQuality)
{
    // The processor names are plain strings that the compiler does not check, so renaming a
    // processor or its namespace means changing them too.
    EXPECT_TRUE(namesProcessor(commonAtoms()->getNoiseAtomClass(), "zrv::common_atoms::NoiseProcessor"));
    EXPECT_TRUE(
        namesProcessor(commonAtoms()->getSineOscillatorAtomClass(), "zrv::common_atoms::SineOscillatorProcessor"));

    AtomBench bench(32);
    SmartPtr<ca::SineOscillatorAtom> atom =
        makeAtom<ca::SineOscillatorAtom>(commonAtoms()->getSineOscillatorAtomClass());
    atom->applyHighQuality(true); // no node: stored only
    // The setting was applied before any node existed, so it can reach the processor only through
    // the atom, which is read while the processor is made.
    auto processor = DescriptionBuilder().in(0).out(0).atom(atom.get()).make<ca::SineOscillatorProcessor>();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->highQuality()) << "taken from the atom";

    NodeRecorder recorder;
    // With the recorder standing in as the node, a change is posted as a message. The earlier
    // change came before it, so exactly one message is expected.
    recorder.standIn(*atom);
    atom->applyHighQuality(false);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::sine_oscillator_messages::kHighQualityMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::BOOL});
    EXPECT_FALSE(messages[0].boolAt(0));
    // The recorder is declared after the atom and so destroyed before it; the atom has to let go
    // of its node first.
    atom->setNode(nullptr);
}

} // namespace
