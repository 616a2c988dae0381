// The moving-average and moving-maximum processors through the atom bench,
// against a direct sum and a sorted window over the newest L samples, at
// every window widening and across random block splits; the maximum's
// three ways against each other.
#include "engine/model/common_atoms/filter/MovingAverageFilterAtom.h"
#include "engine/model/common_atoms/filter/MovingMaximumFilterAtom.h"
#include "engine/model/common_atoms/filter/WindowFilterProcessors.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/SilentProcessor.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;
using ca::WindowMaximum;

// The buffer belongs to the processor's outport, so its samples have to be read before the next
// run replaces them.
const AudioBuffer& out(Processor& p) { return *resolve(p.getOutport(0)); }

// Uniform noise from offset - scale up to offset + scale. The seed is fixed, so a failing run can
// be repeated.
std::vector<float> signal(size_t length, uint32_t seed, float offset, float scale)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> x(length);
    for (float& v : x)
        v = offset + value(generator);
    return x;
}

// Runs p over x (the first channel of a `channels`-wide input, the others
// noise it must not read) in blocks of the sizes given, cycled.
std::vector<float> runSignal(AtomBench& bench, Processor& p, const std::vector<float>& x,
                             const std::vector<int32_t>& sizes, uint32_t channels = 1)
{
    AudioOutport& in = bench.audio(channels);
    bench.connect(p, 0, in);
    std::vector<float> y;
    const auto total = static_cast<int32_t>(x.size());
    for (int32_t start = 0, k = 0; start < total; ++k) {
        // The last block is cut to what is left: 300 samples with sizes {128} run as 128, 128 and
        // 44. The sizes must be positive, since a block of 0 would never move start on.
        const int32_t frames = std::min(sizes[static_cast<size_t>(k) % sizes.size()], total - start);
        bench.beginBlock();
        setFrames(in, frames, [&](int32_t i, uint32_t c) {
            // The further channels sit near 1000, far outside the test signals, so a filter that
            // read one of them would miss the expected values by a wide margin.
            return c == 0 ? x[static_cast<size_t>(start + i)] : 1000.0f + static_cast<float>(c);
        });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(bench.run(p, frames));
        EXPECT_EQ(out(p).mode, 1);
        for (int32_t i = 0; i < frames; ++i)
            y.push_back(sampleAt(out(p), i, 0));
        start += frames;
    }
    return y;
}

// The window of the newest L samples at each sample, the history before the
// first sample standing at `before`.
std::vector<double> directAverage(const std::vector<float>& x, int32_t length, double before)
{
    // Running totals in double: prefix[n] is the sum of the first n samples, so a window's sum is
    // one subtraction, whatever its length.
    std::vector<double> prefix(x.size() + 1, 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        prefix[n + 1] = prefix[n] + static_cast<double>(x[n]);
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        // Index of the oldest sample in the window, negative while the window reaches back before
        // the start. With length 3 and n = 1 it is -1: x[0] and x[1] come from the totals, one
        // missing sample counts as before, and the sum is divided by 3.
        const auto first = static_cast<int64_t>(n) - length + 1;
        const double inside = prefix[n + 1] - prefix[static_cast<size_t>(std::max<int64_t>(first, 0))];
        const double primed = first < 0 ? -static_cast<double>(first) * before : 0.0;
        y[n] = (inside + primed) / length;
    }
    return y;
}

std::vector<float> directMaximum(const std::vector<float>& x, int32_t length)
{
    // The history before the first sample is zeros here, not the first sample as for the average.
    // A multiset keeps equal values apart.
    std::multiset<float> window;
    for (int32_t k = 0; k < length; ++k)
        window.insert(0.0f);
    std::vector<float> y;
    for (size_t n = 0; n < x.size(); ++n) {
        window.insert(x[n]);
        const auto leaving = static_cast<int64_t>(n) - length;
        // Erases through an iterator, so one copy goes and equal samples still in the window stay.
        // While leaving is negative, one of the starting zeros goes: with length 3 they leave at
        // samples 0, 1 and 2, and x[0] leaves at sample 3.
        window.erase(window.find(leaving >= 0 ? x[static_cast<size_t>(leaving)] : 0.0f));
        y.push_back(*window.rbegin());
    }
    return y;
}

// A window of L samples at a rate: the atom's length times the widening.
struct WindowCase {
    // The window the processor should report, in samples at its own rate.
    int32_t length;
    double rate;
    // What the atom is given; the processor multiplies it by 1, 2 or 4 according to the rate.
    int32_t lengthAt44kHz;
};

// The widening is 1 at 44.1 kHz, 2 at 96 kHz and 4 at 192 kHz, so 10000 becomes 40000, the longest
// window there is. The lengths lie on both sides of 9 and 384, where WindowMaximum changes its way
// of working.
const WindowCase kWindows[] = {
    {1, 44100.0, 1}, {2, 96000.0, 1},   {3, 44100.0, 3},       {8, 192000.0, 2},
    {9, 44100.0, 9}, {64, 96000.0, 32}, {1000, 44100.0, 1000}, {40000, 192000.0, 10000},
};

// Labels a failed check with its case. The rate goes through int because to_string of a double
// would add six decimals.
std::string nameOf(const WindowCase& c)
{
    return "L " + std::to_string(c.length) + " at " + std::to_string(static_cast<int>(c.rate)) + " Hz";
}

// Builds a processor of type P from an atom of type A. The atom is released on return, so the
// processor has to take the length from it while it is being built.
template <typename A, typename P>
std::unique_ptr<P> windowProcessor(ostrel::core::ClassDefinition* cls, int32_t lengthAt44kHz, uint32_t channels = 1,
                                   int32_t shift = 0)
{
    const SmartPtr<A> atom = makeAtom<A>(cls);
    atom->applyLengthInSamplesAt44khz(lengthAt44kHz);
    return DescriptionBuilder().in(audioCode(channels)).out(0).shift(shift).atom(atom.get()).template make<P>();
}

// Each step of shift doubles the rate the processor works at: at 48 kHz, 1 gives 96 kHz and 2
// gives 192 kHz.
std::unique_ptr<ca::MovingAverageFilterAtomProcessor> average(int32_t lengthAt44kHz, uint32_t channels = 1,
                                                              int32_t shift = 0)
{
    return windowProcessor<ca::MovingAverageFilterAtom, ca::MovingAverageFilterAtomProcessor>(
        commonAtoms()->getMovingAverageFilterAtomClass(), lengthAt44kHz, channels, shift);
}

std::unique_ptr<ca::MovingMaximumFilterAtomProcessor> maximum(int32_t lengthAt44kHz, uint32_t channels = 1,
                                                              int32_t shift = 0)
{
    return windowProcessor<ca::MovingMaximumFilterAtom, ca::MovingMaximumFilterAtomProcessor>(
        commonAtoms()->getMovingMaximumFilterAtomClass(), lengthAt44kHz, channels, shift);
}

// ---- the window

TEST(WindowFilters, WindowWidensWithTheRate)
{
    struct Case {
        int32_t rate;
        int32_t factor;
    };
    // The rates stand right at the edges: 63999 still has factor 1 and 64000 has 2, 127999 has 2
    // and 128000 has 4.
    for (const Case& c : {Case{44100, 1}, Case{48000, 1}, Case{63999, 1}, Case{64000, 2}, Case{88200, 2},
                          Case{96000, 2}, Case{127999, 2}, Case{128000, 4}, Case{176400, 4}, Case{192000, 4}}) {
        EXPECT_EQ(ca::windowLength(32, c.rate), 32 * c.factor) << c.rate;
        // The length is held to its range before it is widened, so 0 gives 4 at 192 kHz, not 1,
        // and 20000 gives 40000.
        EXPECT_EQ(ca::windowLength(0, c.rate), c.factor) << "held to 1";
        EXPECT_EQ(ca::windowLength(20000, c.rate), 10000 * c.factor) << "held to 10000";
    }
}

TEST(WindowFilters, ProcessorsTakeTheAtomsLengthAtTheirOwnRate)
{
    {
        // The helpers take no bench, so the one alive when a processor is built sets its rate and
        // has to be created first.
        AtomBench bench(64, 48000.0);
        EXPECT_EQ(average(100)->windowLength(), 100);
        EXPECT_EQ(maximum(100)->windowLength(), 100);
        EXPECT_EQ(average(100, 1, 1)->windowLength(), 200) << "oversampled to 96 kHz";
        EXPECT_EQ(maximum(100, 1, 2)->windowLength(), 400) << "oversampled to 192 kHz";
        // With no atom in the description the length falls back to 32, which 48 kHz leaves as it
        // is.
        EXPECT_EQ(DescriptionBuilder().in(0).out(0).make<ca::MovingAverageFilterAtomProcessor>()->windowLength(), 32)
            << "without an atom";
    }
    AtomBench bench(64, 176400.0);
    EXPECT_EQ(average(7)->windowLength(), 28);
}

TEST(WindowFilters, OnlyAMonoOutputFits)
{
    AtomBench bench;
    // A description that does not fit yields a SilentProcessor instead of a null pointer. The
    // first case changes the output from the code 0 used by the working filters, the second keeps
    // that output and changes the input.
    EXPECT_NE(dynamic_cast<SilentProcessor*>(
                  DescriptionBuilder().in(1).out(1).makeWith<ca::MovingAverageFilterAtomProcessor>().get()),
              nullptr);
    EXPECT_NE(dynamic_cast<SilentProcessor*>(
                  DescriptionBuilder().in(24).out(0).makeWith<ca::MovingMaximumFilterAtomProcessor>().get()),
              nullptr);
}

// ---- moving average

TEST(MovingAverage, IsTheAverageOfTheNewestSamplesInAnyBlockSplit)
{
    for (const WindowCase& c : kWindows) {
        AtomBench bench(512, c.rate);
        auto filter = average(c.lengthAt44kHz, 2);
        ASSERT_EQ(filter->windowLength(), c.length) << nameOf(c);
        // Three windows and 3000 samples more, so that the window fills, empties and fills again.
        // The values stay between 0.1 and 0.9, which keeps the averages positive as the relative
        // tolerance below needs.
        const std::vector<float> x = signal(static_cast<size_t>(c.length) * 3 + 3000, 17, 0.5f, 0.4f);
        const std::vector<float> y =
            runSignal(bench, *filter, x, randomBlockSizes(static_cast<uint32_t>(c.length), 20000, 512), 2);
        // The filter behaves as if x[0] had been playing before the start, so its output does not
        // ramp up from zero.
        const std::vector<double> expected = directAverage(x, c.length, static_cast<double>(x[0]));
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR(y[n], expected[n], 1e-6 * expected[n]) << nameOf(c) << ", sample " << n;
    }
}

TEST(MovingAverage, ConstantInputGivesTheConstantFromTheFirstSample)
{
    for (float value : {0.25f, -3.0f}) {
        AtomBench bench(256, 48000.0);
        auto filter = average(100);
        AudioOutport& in = bench.audio(1);
        bench.connect(*filter, 0, in);
        // The first value fills the whole window, so the output must equal it exactly at sample 0.
        // The 768 samples run through the window of 100 several times, which would also show drift
        // in a running sum.
        setConstant(in, {value});
        for (int32_t block = 0; block < 3; ++block) {
            ASSERT_TRUE(bench.run(*filter));
            for (int32_t i = 0; i < 256; ++i)
                ASSERT_EQ(sampleAt(out(*filter), i, 0), value) << block << ", " << i;
        }
    }
}

TEST(MovingAverage, ActivateFillsTheWindowAgainFromTheNextBlock)
{
    AtomBench bench(128, 48000.0);
    auto filter = average(50);
    const std::vector<float> before = signal(300, 3, 0.0f, 1.0f);
    runSignal(bench, *filter, before, {128});
    // The filter now holds samples of the first signal. If they stayed in the window, the first 49
    // outputs of the second run would be off; instead the history is taken from the new x[0].
    filter->activate();
    const std::vector<float> x = signal(400, 4, 0.2f, 0.1f);
    const std::vector<float> y = runSignal(bench, *filter, x, {77});
    const std::vector<double> expected = directAverage(x, 50, static_cast<double>(x[0]));
    for (size_t n = 0; n < y.size(); ++n)
        ASSERT_NEAR(y[n], expected[n], 1e-6 * expected[n]) << n;
}

TEST(MovingAverage, RecoversFromANonFiniteSampleOnceItLeftTheWindow)
{
    AtomBench bench(64, 48000.0);
    auto filter = average(16);
    std::vector<float> x = signal(200, 5, 1.0f, 0.5f);
    x[20] = std::numeric_limits<float>::infinity();
    const std::vector<float> y = runSignal(bench, *filter, x, {64});
    EXPECT_FALSE(std::isfinite(y[20]));
    // Resynchronised at the first multiple of L past the sample's leaving.
    for (size_t n = 48; n < y.size(); ++n) {
        // Adds up the 16 samples directly, because the running totals of directAverage would carry
        // the infinity through to the end.
        double sum = 0.0;
        for (size_t k = n - 15; k <= n; ++k)
            sum += static_cast<double>(x[k]);
        ASSERT_NEAR(y[n], sum / 16.0, 1e-6) << n;
    }
}

// ---- moving maximum

TEST(MovingMaximum, IsTheMaximumOfTheNewestSamplesInAnyBlockSplit)
{
    for (const WindowCase& c : kWindows) {
        AtomBench bench(512, c.rate);
        auto filter = maximum(c.lengthAt44kHz, 2);
        ASSERT_EQ(filter->windowLength(), c.length) << nameOf(c);
        // Below zero for long stretches, so that the zeros before the start
        // and every window position count.
        std::vector<float> x = signal(static_cast<size_t>(c.length) * 3 + 3000, 29, -0.3f, 0.5f);
        const std::vector<float> y =
            runSignal(bench, *filter, x, randomBlockSizes(static_cast<uint32_t>(c.length) + 1, 20000, 512), 2);
        // Compared exactly: a maximum is one of the samples or a starting zero, so no rounding
        // enters.
        EXPECT_EQ(y, directMaximum(x, c.length)) << nameOf(c);
    }
}

TEST(MovingMaximum, ShortWindowsSpanExactlyTheirLength)
{
    // A peak followed by silence: a window of L holds it for L samples.
    for (int32_t length = 1; length <= 9; ++length) {
        AtomBench bench(64, 44100.0);
        auto filter = maximum(length);
        // By sample 20 the starting zeros have left even the longest window of 9, so -1 is the
        // resting value. With length 3 the peak is held at samples 20, 21 and 22 and is gone at
        // 23.
        std::vector<float> x(40, -1.0f);
        x[20] = 5.0f;
        const std::vector<float> y = runSignal(bench, *filter, x, {64});
        for (size_t n = 20; n < 40; ++n)
            EXPECT_EQ(y[n], n < 20u + static_cast<size_t>(length) ? 5.0f : -1.0f) << "L " << length << ", " << n;
    }
}

TEST(MovingMaximum, ConstantInputAboveZeroGivesTheConstantFromTheFirstSample)
{
    AtomBench bench(128, 48000.0);
    auto filter = maximum(500);
    AudioOutport& in = bench.audio(1);
    bench.connect(*filter, 0, in);
    // The value has to be above zero to win against the zeros the window starts with. The 768
    // samples run past the window of 500, so the value is also checked after the last of those
    // zeros has left.
    setConstant(in, {0.7f});
    for (int32_t block = 0; block < 6; ++block) {
        ASSERT_TRUE(bench.run(*filter));
        for (int32_t i = 0; i < 128; ++i)
            ASSERT_EQ(sampleAt(out(*filter), i, 0), 0.7f);
    }
}

TEST(WindowMaximum, EveryWayGivesTheSameMaxima)
{
    // Lengths up to 8 cannot use the grouped way and fall back to the scan, so for them that pass
    // repeats the scan; the queue is tried at all lengths.
    for (int32_t length : {1, 2, 3, 8, 9, 10, 16, 17, 32, 333, 384, 1000}) {
        const std::vector<float> x =
            signal(static_cast<size_t>(length) * 4 + 2000, static_cast<uint32_t>(length), 0.0f, 1.0f);
        const std::vector<float> expected = directMaximum(x, length);
        for (WindowMaximum::Way way :
             {WindowMaximum::Way::scan, WindowMaximum::Way::grouped, WindowMaximum::Way::queue}) {
            WindowMaximum window(length, way);
            std::vector<float> y(x.size());
            // Seeded anew for each way, so that all three get the same block splits, from 1 to 300
            // samples and thus both shorter and longer than many of the windows.
            std::mt19937 generator(7);
            for (size_t start = 0; start < x.size();) {
                const size_t frames =
                    std::min<size_t>(std::uniform_int_distribution<size_t>(1, 300)(generator), x.size() - start);
                window.process(x.data() + start, 1, y.data() + start, static_cast<int32_t>(frames));
                start += frames;
            }
            EXPECT_EQ(y, expected) << "L " << length << ", way " << static_cast<int>(way);
        }
    }
}

TEST(WindowMaximum, ShortWindowsScanMiddleOnesGroupLongOnesQueue)
{
    // The checks stand on both sides of each change: 8 and 9, then 383 and 384.
    EXPECT_EQ(WindowMaximum(1).way(), WindowMaximum::Way::scan);
    EXPECT_EQ(WindowMaximum(8).way(), WindowMaximum::Way::scan);
    EXPECT_EQ(WindowMaximum(9).way(), WindowMaximum::Way::grouped);
    EXPECT_EQ(WindowMaximum(383).way(), WindowMaximum::Way::grouped);
    EXPECT_EQ(WindowMaximum(384).way(), WindowMaximum::Way::queue);
    // A way asked for by the caller is not binding: a window of 8 is too short for groups and is
    // scanned instead.
    EXPECT_EQ(WindowMaximum(8, WindowMaximum::Way::grouped).way(), WindowMaximum::Way::scan)
        << "the grouped way needs nine";
}

} // namespace
