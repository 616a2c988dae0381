/*
 * Runs the OnsetFinder plug-in through the calls a Vamp host makes and checks its descriptors,
 * parameters, refusals and the onsets it finds. The signal tests share one path: synthetic bursts
 * are cut into blocks, each block goes through process with its time stamp, and the features
 * returned are flattened into a list of time and strength. Features held back inside the plug-in
 * come out through getRemainingFeatures, so a run is complete only after that call. Several tests
 * compare two such lists, with zero tolerance where both runs analyse the same pieces.
 */
#include "vamp/onset/OnsetFinder.h"

#include "TestSignals.h"

#include "gtest/gtest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Vamp::RealTime;
using vamp::onset::OnsetFinder;
using vamp::onset::testing::bursts;

// Must agree with the literal 44100 that the tests pass to the frame and time conversions;
// otherwise onset times and burst starts would be on different scales.
constexpr float kRate = 44100.0f;

struct Onset {
    RealTime time;
    float strength;
};

// Appends to `out`, so the calls of one run build up a single list in the order the features were
// returned.
void collect(const Vamp::Plugin::FeatureSet& set, std::vector<Onset>& out)
{
    for (const auto& [output, list] : set) {
        EXPECT_EQ(output, 0);
        for (const auto& f : list) {
            EXPECT_TRUE(f.hasTimestamp);
            EXPECT_FALSE(f.hasDuration);
            EXPECT_TRUE(f.label.empty());
            EXPECT_EQ(f.values.size(), 1u);
            // EXPECT_EQ does not stop the function, so a feature without values still gets here;
            // the fallback of 0 avoids reading past an empty vector.
            out.push_back({f.timestamp, f.values.empty() ? 0.0f : f.values[0]});
        }
    }
}

// Runs an initialised plug-in the way Vamp hosts do: blocks of `block`
// samples that start `step` samples apart (zeros past the end), time stamps
// from the block's first sample.
std::vector<Onset> run(OnsetFinder& plugin, const std::vector<float>& x, size_t block, size_t step)
{
    std::vector<Onset> onsets;
    std::vector<float> buffer(block);
    const float* channels[] = {buffer.data()};
    // `step` must not be 0, or p would stay put and the loop would not end. With 180000 samples
    // and blocks and steps of 65536, p takes the values 0, 65536 and 131072; the last block holds
    // 48928 samples and 16608 zeros.
    for (size_t p = 0; p < x.size(); p += step) {
        // The buffer is reused, so without this the short last block would end in samples of the
        // block before it.
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        std::copy(x.begin() + static_cast<ptrdiff_t>(p),
                  x.begin() + static_cast<ptrdiff_t>(std::min(x.size(), p + block)), buffer.begin());
        collect(plugin.process(channels, RealTime::frame2RealTime(static_cast<long>(p), 44100)), onsets);
    }
    // The last block has no following process call to deliver its features.
    collect(plugin.getRemainingFeatures(), onsets);
    return onsets;
}

std::vector<Onset> analyse(const std::vector<float>& x, size_t block, size_t step)
{
    OnsetFinder plugin(kRate);
    // initialise takes the step before the block, the reverse of this helper's own order. A step
    // of 0 reaches the plug-in unchanged; just the loop in run gets the block size in its place.
    EXPECT_TRUE(plugin.initialise(1, step, block));
    return run(plugin, x, block, step == 0 ? block : step);
}

// Times to the nanosecond (or to the nanoseconds that time sums of other
// block sizes round apart), strengths within `tolerance`.
void expectSameOnsets(const std::vector<Onset>& a, const std::vector<Onset>& b, float tolerance, int nanoseconds = 0)
{
    // Ends this helper on unequal sizes, so that b[i] below stays within its list.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const RealTime gap = a[i].time - b[i].time;
        EXPECT_LE(std::abs(gap.sec * 1000000000 + gap.nsec), nanoseconds)
            << i << ": " << a[i].time.toString() << " vs " << b[i].time.toString();
        EXPECT_NEAR(a[i].strength, b[i].strength, tolerance) << i;
    }
}

// The closest two starts are 20000 samples apart and a burst lasts about 8820, so there is silence
// between bursts. With blocks of 65536 the first block holds two starts, the second two and the
// third one.
const std::vector<size_t> kBurstStarts = {22050, 50000, 70000, 110000, 140000};

std::vector<float> testSignal() { return bursts(180000, kBurstStarts, kRate); }

TEST(OnsetFinder, DescribesItself)
{
    // A rate other than kRate, so that the output's sample rate checked at the end must come from
    // the constructor argument.
    OnsetFinder plugin(48000.0f);
    EXPECT_EQ(plugin.getIdentifier(), "OnsetFinder");
    EXPECT_EQ(plugin.getName(), "Onset Finder");
    EXPECT_EQ(plugin.getDescription(), "Detect transients");
    EXPECT_FALSE(plugin.getMaker().empty());
    EXPECT_FALSE(plugin.getCopyright().empty());
    EXPECT_EQ(plugin.getVampApiVersion(), 2u);
    EXPECT_EQ(plugin.getPluginVersion(), 2);
    EXPECT_EQ(plugin.getType(), "Feature Extraction Plugin");
    EXPECT_EQ(plugin.getInputDomain(), Vamp::Plugin::TimeDomain);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 65536u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 0u);
    EXPECT_EQ(plugin.getMinChannelCount(), 1u);
    EXPECT_EQ(plugin.getMaxChannelCount(), 1u);
    EXPECT_TRUE(plugin.getPrograms().empty());

    const auto parameters = plugin.getParameterDescriptors();
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].identifier, "RaiseThreshold");
    EXPECT_EQ(parameters[0].name, "Attack Threshold");
    EXPECT_EQ(parameters[0].description, "");
    EXPECT_EQ(parameters[0].unit, "%");
    EXPECT_EQ(parameters[0].minValue, 0.0f);
    EXPECT_EQ(parameters[0].maxValue, 100.0f);
    EXPECT_EQ(parameters[0].defaultValue, 12.0f);
    EXPECT_FALSE(parameters[0].isQuantized);
    EXPECT_EQ(parameters[1].identifier, "NoiseFloor");
    EXPECT_EQ(parameters[1].name, "Noise Floor");
    EXPECT_EQ(parameters[1].description, "Level in decibels required for an onset to be considered as detected.");
    EXPECT_EQ(parameters[1].unit, "dB");
    EXPECT_EQ(parameters[1].minValue, -100.0f);
    EXPECT_EQ(parameters[1].maxValue, -20.0f);
    EXPECT_EQ(parameters[1].defaultValue, -60.0f);
    EXPECT_FALSE(parameters[1].isQuantized);
    for (const auto& p : parameters)
        EXPECT_EQ(plugin.getParameter(p.identifier), p.defaultValue);

    const auto outputs = plugin.getOutputDescriptors();
    ASSERT_EQ(outputs.size(), 1u);
    const auto& o = outputs[0];
    EXPECT_EQ(o.identifier, "transients");
    EXPECT_EQ(o.name, "Transients");
    EXPECT_EQ(o.description, "The locations of transients");
    EXPECT_EQ(o.unit, "");
    EXPECT_TRUE(o.hasFixedBinCount);
    EXPECT_EQ(o.binCount, 1u);
    EXPECT_TRUE(o.binNames.empty());
    EXPECT_FALSE(o.hasKnownExtents);
    EXPECT_EQ(o.minValue, 0.0f);
    // The same bound as OnsetPicker::kMaxStrength, at which the picker caps a rise.
    EXPECT_EQ(o.maxValue, 2.0f);
    EXPECT_FALSE(o.isQuantized);
    EXPECT_EQ(o.sampleType, Vamp::Plugin::OutputDescriptor::VariableSampleRate);
    EXPECT_EQ(o.sampleRate, 48000.0f);
    EXPECT_FALSE(o.hasDuration);
}

TEST(OnsetFinder, ParametersAreClampedToTheirRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* id;
        float value;
        float expected;
    } cases[] = {{"RaiseThreshold", 50.0f, 50.0f}, {"RaiseThreshold", 150.0f, 100.0f},
                 {"RaiseThreshold", -5.0f, 0.0f},  {"RaiseThreshold", nan, 12.0f},
                 {"NoiseFloor", -40.0f, -40.0f},   {"NoiseFloor", -1000.0f, -100.0f},
                 {"NoiseFloor", 0.0f, -20.0f},     {"NoiseFloor", nan, -60.0f}};
    for (const auto& c : cases) {
        // A new plug-in for each case, so every row starts from the defaults; the NaN rows expect
        // to read those defaults back.
        OnsetFinder plugin(kRate);
        plugin.setParameter(c.id, c.value);
        EXPECT_EQ(plugin.getParameter(c.id), c.expected) << c.id << " " << c.value;
    }
    OnsetFinder plugin(kRate);
    // An unknown identifier is ignored: it reads as 0 and leaves the known parameters as they
    // were.
    plugin.setParameter("Other", 3.0f);
    EXPECT_EQ(plugin.getParameter("Other"), 0.0f);
    EXPECT_EQ(plugin.getParameter("RaiseThreshold"), 12.0f);
}

TEST(OnsetFinder, TheNoiseFloorIsKeptAsAnAmplitude)
{
    OnsetFinder plugin(kRate);
    // Decibels become an amplitude as 10^(dB / 20): the default of -60 gives 0.001, -40 gives 0.01
    // and the lower limit of -100 gives 1e-5. The detection value divides by envelopes that start
    // at 0, and a floor above 0 keeps that quotient defined in silence.
    EXPECT_FLOAT_EQ(plugin.noiseFloorAmplitude(), 0.001f);
    plugin.setParameter("NoiseFloor", -40.0f);
    EXPECT_FLOAT_EQ(plugin.noiseFloorAmplitude(), 0.01f);
    plugin.setParameter("NoiseFloor", -1000.0f); // clamped: the floor never reaches 0
    EXPECT_FLOAT_EQ(plugin.noiseFloorAmplitude(), 1e-5f);
}

// An uninitialised plug-in says so on standard error and finds nothing.
void expectProcessRefused(OnsetFinder& plugin)
{
    std::vector<float> block(1024);
    const float* channels[] = {block.data()};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(plugin.process(channels, RealTime::zeroTime).empty());
    // The whole captured text is compared, so any further output on standard error during process
    // fails too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: OnsetFinder::process: OnsetFinder has not been initialised\n");
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(OnsetFinder, ProcessBeforeInitialiseIsRefused)
{
    OnsetFinder plugin(kRate);
    expectProcessRefused(plugin);
}

TEST(OnsetFinder, InitialiseRefusesWhatItCannotAnalyse)
{
    OnsetFinder plugin(kRate);
    EXPECT_FALSE(plugin.initialise(2, 1024, 1024));
    EXPECT_FALSE(plugin.initialise(0, 1024, 1024));
    EXPECT_FALSE(plugin.initialise(1, 1024, 0));
    EXPECT_TRUE(plugin.initialise(1, 1024, 1024));
    EXPECT_FALSE(plugin.initialise(2, 1024, 1024)); // and is no longer initialised
    expectProcessRefused(plugin);

    OnsetFinder noRate(0.0f);
    EXPECT_FALSE(noRate.initialise(1, 1024, 1024));
}

TEST(OnsetFinder, FindsEachBurstOnce)
{
    const auto onsets = analyse(testSignal(), 65536, 65536);
    ASSERT_EQ(onsets.size(), kBurstStarts.size());
    for (size_t i = 0; i < onsets.size(); ++i) {
        const long at = RealTime::realTime2Frame(onsets[i].time, 44100);
        // The tolerance is 441 samples, or 10 ms, either way.
        EXPECT_NEAR(static_cast<double>(at), static_cast<double>(kBurstStarts[i]), 0.01 * 44100) << i;
        // The default threshold of 12 percent lets through only rises above 0.12.
        EXPECT_GT(onsets[i].strength, 0.12f);
        EXPECT_LE(onsets[i].strength, 2.0f);
        if (i > 0) {
            EXPECT_GT(onsets[i].time, onsets[i - 1].time);
        }
    }
}

// The features of a block come with the next call.
TEST(OnsetFinder, FeaturesComeOneBlockLate)
{
    // The burst starts 3192 samples before the block ends. That is 798 steps of four samples,
    // enough for the smoothed value to pass its maximum, which is when the picker reports a rise.
    const auto x = bursts(8192, {5000}, kRate);
    OnsetFinder plugin(kRate);
    ASSERT_TRUE(plugin.initialise(1, 8192, 8192));
    const float* channels[] = {x.data()};
    EXPECT_TRUE(plugin.process(channels, RealTime::zeroTime).empty());
    std::vector<float> silence(8192, 0.0f);
    const float* quiet[] = {silence.data()};
    std::vector<Onset> onsets;
    collect(plugin.process(quiet, RealTime::frame2RealTime(8192, 44100)), onsets);
    ASSERT_EQ(onsets.size(), 1u);
    // The time stamp belongs to the signal and not to the call that returns it: the onset lies in
    // the first block.
    EXPECT_LT(onsets[0].time, RealTime::frame2RealTime(8192, 44100));
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(OnsetFinder, AStepSizeOfZeroIsTheBlockSize)
{
    const auto x = testSignal();
    expectSameOnsets(analyse(x, 16384, 0), analyse(x, 16384, 16384), 0.0f);
}

// Blocks shorter than the band filters see the samples before them.
TEST(OnsetFinder, ShortBlocksFindTheOnsetsOfLongOnes)
{
    const auto x = testSignal();
    const auto expected = analyse(x, 65536, 65536);
    ASSERT_EQ(expected.size(), kBurstStarts.size());
    // The three sizes are multiples of four, the picker's step, so the detection values fall on
    // the same samples as in long blocks; a piece of 101 samples would give 26 values and shift
    // the next ones. Strengths may differ slightly because other FFT segments round differently.
    for (size_t block : {64u, 100u, 1024u})
        expectSameOnsets(analyse(x, block, block), expected, 1e-3f, 1);
}

// Only the first step-size samples of each block are analysed: overlapping
// blocks one step apart analyse the signal once, as blocks of the step size do.
TEST(OnsetFinder, OnlyTheFirstStepOfEachBlockIsAnalysed)
{
    const auto x = testSignal();
    expectSameOnsets(analyse(x, 4096, 1024), analyse(x, 1024, 1024), 0.0f);
}

// A reused instance finds after reset what a new one finds.
TEST(OnsetFinder, ResetRestoresTheWholeInitialState)
{
    const auto x = testSignal();
    OnsetFinder plugin(kRate);
    ASSERT_TRUE(plugin.initialise(1, 8192, 8192));
    const auto first = run(plugin, x, 8192, 8192);
    // No second initialise follows: reset keeps the plug-in initialised and ready for process.
    plugin.reset();
    const auto second = run(plugin, x, 8192, 8192);
    // Without this, two empty lists would compare as equal.
    ASSERT_EQ(first.size(), kBurstStarts.size());
    expectSameOnsets(second, first, 0.0f);

    // A reset between two blocks drops the features still held back.
    const float* channels[] = {x.data() + 20000};
    run(plugin, x, 8192, 8192);
    // The block covers samples 20000 to 28191 and so the burst at 22050, which leaves an onset
    // pending for reset to drop.
    plugin.process(channels, RealTime::zeroTime);
    plugin.reset();
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(OnsetFinder, ALouderNoiseFloorHidesQuietBursts)
{
    const auto quiet = bursts(180000, kBurstStarts, kRate, 0.02f);
    EXPECT_EQ(analyse(quiet, 65536, 65536).size(), kBurstStarts.size());
    OnsetFinder plugin(kRate);
    // -20 dB is an amplitude of 0.1, five times the bursts' peak of 0.02. Band levels below the
    // floor count as the floor, so the envelopes see a constant input and nothing rises.
    plugin.setParameter("NoiseFloor", -20.0f);
    ASSERT_TRUE(plugin.initialise(1, 65536, 65536));
    EXPECT_TRUE(run(plugin, quiet, 65536, 65536).empty());
}

} // namespace
