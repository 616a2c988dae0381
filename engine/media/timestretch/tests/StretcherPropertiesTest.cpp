// What the MK2 worker and the TARSOLA stretcher promise alike: exact
// lengths, kept pitch and level, clean output, a fresh start at each reset,
// silence for missing source frames, transients played once, and golden
// fingerprints of our own output.
#include "engine/dsp/FadeInTable.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zrv::core;
using namespace stretchtest;

// Needs no clean-up after a test, since no test here changes the global stretch settings.
class Stretchers : public ::testing::Test {
protected:
    // Both tables must exist before the first worker runs. They are built once and shared by the
    // whole suite.
    static void SetUpTestSuite()
    {
        makeTables();
        engine::buildFadeInTable();
    }
};

struct StretcherCase {
    const char* name;
    // A factory rather than a worker, so that each test, and each pass within a test, can begin
    // with untouched state.
    std::function<std::unique_ptr<TimeStretchWorker>()> make;
    RunSettings settings;
    // Follows the pitch in the settings and never the rate: a stretcher at a rate of 0.8 and a
    // pitch of 1 must still give back 440 Hz.
    double pitchFactor = 1.0; // of the output's frequency
};

// Sits in the unnamed namespace, so it does not clash with the helper of the same name in the
// worker tests. The default for preserve is 1; the cases that need hard transients pass 2.
std::unique_ptr<TimeStretchWorker> tarsola(int32_t channels, bool subbands, int32_t preserve = 1)
{
    auto t = std::make_unique<TARSOLA>(channels, kRate, kRate, subbands, preserve, false, 1);
    t->reset();
    return t;
}

// The golden test finds its rows and hashes by position in this list, so cases may be added or
// moved only together with them.
std::vector<StretcherCase> stretcherCases()
{
    return {
        {"MK2 mono slower",
         [] { return std::make_unique<MK2TimeStretchWorker<24, 1>>(1, kRate, kRate, 1, false, 1); },
         {ratio(0.8), 1.0f}},
        {"MK2 stereo faster",
         [] { return std::make_unique<MK2TimeStretchWorker<24, 2>>(2, kRate, kRate, 1, false, 0); },
         {ratio(1.25), 1.0f}},
        {"TARSOLA slower", [] { return tarsola(2, false); }, {ratio(0.8), 1.0f}},
        {"TARSOLA faster, mono", [] { return tarsola(1, false); }, {ratio(1.25), 1.0f}},
        {"TARSOLA up a tone", [] { return tarsola(2, false); }, {ratio(0.8), 1.122462f}, 1.122462},
        {"TARSOLA up a fifth", [] { return tarsola(2, false); }, {ratio(0.8), 1.5f}, 1.5},
        {"TARSOLA four bands slower", [] { return tarsola(2, true); }, {ratio(0.8), 1.0f}},
        {"TARSOLA four bands faster, mono", [] { return tarsola(1, true); }, {ratio(1.25), 1.0f}},
        {"TARSOLA four bands up a fifth", [] { return tarsola(2, true, 2); }, {ratio(0.8), 1.5f}, 1.5},
    };
}

TEST_F(Stretchers, TheFramesAskedForWithPitchAndLevelKeptAndClean)
{
    for (const StretcherCase& c : stretcherCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = sine(440, 200000, 0.5);
        const double level = rms(in);
        auto worker = c.make();
        VectorSource source(in);
        // The blocks run one after another on one worker, so its state has to survive a change of
        // block size, from a single frame up to 1500.
        for (int32_t block : {1, 77, 1024, 1500}) {
            RunSettings s = c.settings;
            s.block = block;
            EXPECT_EQ(run(*worker, source, block, s).framesWritten, block);
        }
        const Output out = run(*worker, source, 60000, c.settings);
        EXPECT_EQ(out.framesWritten, 60000);
        // Fatal, because the frequency and level measured below would mean nothing on unclean
        // samples.
        ASSERT_TRUE(clean(out.left));
        ASSERT_TRUE(clean(out.right));
        // A pitch of 1.122462 is two semitones, so 440 Hz should come out at about 493.9 Hz, give
        // or take 1 percent. The first 10000 frames are left out while the stretcher settles.
        EXPECT_NEAR(dominantFrequency(out.left, 10000), 440.0 * c.pitchFactor, 440.0 * c.pitchFactor * 0.01);
        EXPECT_NEAR(decibels(rms(out.left, 10000) / level), 0.0, 1.0);
        EXPECT_NEAR(decibels(rms(out.right, 10000) / level), 0.0, 1.0);
    }
}

TEST_F(Stretchers, ResetStartsAfreshAndTheOutputIsDeterministic)
{
    const std::vector<float> in = chirp(200, 4000, 120000, 0.4);
    for (const StretcherCase& c : stretcherCases()) {
        SCOPED_TRACE(c.name);
        auto worker = c.make();
        VectorSource first(in);
        // Even at a rate of 0.8 the 20000 output frames cover 16000 source frames, so both onsets
        // are passed. The reset therefore has to clear what the transient handling remembers, not
        // just the read position.
        first.onsets = {7000, 15000};
        const Output a = run(*worker, first, 20000, c.settings);
        worker->reset();
        VectorSource second(in);
        second.onsets = first.onsets;
        // No case is exempt here: both kinds of stretcher must match their first run bit for bit
        // after a reset.
        EXPECT_EQ(hashOf(run(*worker, second, 20000, c.settings)), hashOf(a));
        auto fresh = c.make();
        VectorSource third(in);
        third.onsets = first.onsets;
        EXPECT_EQ(hashOf(run(*fresh, third, 20000, c.settings)), hashOf(a));
    }
}

TEST_F(Stretchers, MissingSourceFramesReadAsSilenceAndNoNanFollows)
{
    for (const StretcherCase& c : stretcherCases()) {
        SCOPED_TRACE(c.name);
        auto worker = c.make();
        VectorSource source(sine(440, 200000));
        // Every read fails from the first frame on. The frame count must still be met, since the
        // caller counts on a full block whatever the source delivers.
        source.failFrom = 0;
        const Output silent = run(*worker, source, 4096, c.settings);
        EXPECT_EQ(silent.framesWritten, 4096);
        EXPECT_EQ(rms(silent.left), 0.0);
        // Makes sure that the worker did ask for frames, so the silence above comes from the
        // failed reads.
        EXPECT_GT(source.failures, 0);
        // Loaded now: the worker goes on and sounds again.
        source.failFrom = std::numeric_limits<int64_t>::max();
        const Output later = run(*worker, source, 30000, c.settings);
        ASSERT_TRUE(clean(later.left));
        ASSERT_TRUE(clean(later.right));
        // The level is taken only after 20000 frames, which gives grains begun on the missing
        // frames time to run out.
        EXPECT_GT(rms(later.left, 20000), 0.1);
    }
}

TEST_F(Stretchers, ANonsensePitchGivesCleanFrames)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const StretcherCase& c : stretcherCases()) {
        SCOPED_TRACE(c.name);
        // Besides NaN and the largest float, these are finite values that no real pitch has: a
        // negative one would read backwards, zero would stand still or divide by zero, and 5000
        // would race through the source.
        for (float pitch : {nan, std::numeric_limits<float>::max(), -3.0f, 0.0f, 5000.0f}) {
            auto worker = c.make();
            VectorSource source(sine(440, 100000));
            // The first onset is passed at both rates, since 8000 output frames cover 6400 source
            // frames at 0.8. At 1.25 they cover 10000, so the second is passed too.
            source.onsets = {2000, 9000};
            const Output out = run(*worker, source, 8000, {c.settings.rate, pitch});
            EXPECT_EQ(out.framesWritten, 8000);
            EXPECT_TRUE(clean(out.left));
            EXPECT_TRUE(clean(out.right));
        }
    }
}

TEST_F(Stretchers, AClickTrainPlaysEachClickOnceUnderStretch)
{
    const int64_t spacing = 9600;
    const int64_t first = 4800;
    struct Maker {
        const char* name;
        std::function<std::unique_ptr<TimeStretchWorker>()> make;
    };
    const Maker makers[] = {
        {"MK2", [] { return std::make_unique<MK2TimeStretchWorker<24, 1>>(1, kRate, kRate, 1, false, 1); }},
        // Hard transients: the grain before a boundary fades out before it
        // (with soft ones a grain that started earlier may still play the
        // click ahead of time).
        {"TARSOLA", [] { return tarsola(1, false, 2); }},
        {"TARSOLA four bands", [] { return tarsola(1, true, 2); }},
    };
    // Two speeds, because the ways to fail differ: slowing down repeats source material and may
    // double a click, while speeding up skips some and may lose one.
    for (const Maker& m : makers) {
        for (double stretch : {0.5, 2.0}) {
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(stretch));
            VectorSource source(clicks(spacing, 400000, first));
            for (int64_t o = first; o < 400000; o += spacing)
                source.onsets.push_back(o);
            auto worker = m.make();
            const auto frames = static_cast<int64_t>(160000 / stretch);
            const Output out = run(*worker, source, frames, {ratio(stretch), 1.0f});
            ASSERT_TRUE(clean(out.left));
            // One peak per click played, near its stretched time.
            const int64_t end = frames - 2000;
            std::vector<int64_t> found = peaks(out.left, 0.5f, 1000);
            found.erase(std::remove_if(found.begin(), found.end(), [&](int64_t p) { return p >= end; }), found.end());
            std::vector<int64_t> expected;
            for (int64_t o = first; static_cast<double>(o) / stretch < static_cast<double>(end); o += spacing)
                expected.push_back(static_cast<int64_t>(static_cast<double>(o) / stretch));
            // Printing the peaks found shows at once whether a click was doubled, lost or moved.
            EXPECT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
            for (int64_t e : expected) {
                // 20 ms either way, far less than the 4800 frames between clicks at double speed,
                // so each click needs a peak of its own.
                const bool near =
                    std::any_of(found.begin(), found.end(), [&](int64_t p) { return std::llabs(p - e) <= kRate / 50; });
                EXPECT_TRUE(near) << "click expected near " << e << ", found " << ::testing::PrintToString(found);
            }
        }
    }
}

// Our own output on fixed inputs: its hash, and the sums of eight segments,
// which survive last-bit differences between compilers.
TEST_F(Stretchers, GoldenFingerprintsOfFixedInputs)
{
    const std::vector<float> in = chirp(100, 6000, 150000, 0.5);
    // One row per case in the order of stretcherCases(). The seven TARSOLA rows and hashes hold
    // the same numbers as in the worker tests, so a wanted change to TARSOLA has to be recorded in
    // both places.
    const std::vector<std::vector<double>> golden = {
        {34.5467, 8.2665, -10.9149, 10.2115, -2.9909, -3.9818, 3.5930, -0.9356},
        {52.2215, -24.4199, 3.2808, 6.1616, -3.2210, 1.5170, -0.8749, -0.9942},
        {38.4363, -4.0840, -2.0439, 2.1254, 8.0562, -7.6082, 2.5595, 1.5846},
        {51.2382, -18.4568, 2.1961, 6.5365, -3.3931, 2.3551, -0.1656, -1.9507},
        {42.2168, -10.1160, 6.9624, -6.7843, 6.5714, -5.6920, 1.6041, -0.6005},
        {18.5415, 1.5429, 6.9642, -2.6139, 3.6425, -0.0096, -2.1440, -1.9967},
        {38.4363, -3.7844, -2.2439, 1.3669, 0.6728, 0.6994, 6.7407, -2.5996},
        {51.2378, -18.4132, 2.1450, 6.5621, -3.3972, 2.2953, -2.8770, 3.4847},
        {18.8367, 5.0322, 3.4867, -3.6528, -0.3991, 5.0279, -3.9072, -0.2347},
    };
    // Bit for bit on this machine; the banded cases go through FFTW, whose
    // codelets follow the processor, so elsewhere only the fingerprint may
    // hold.
    const uint64_t hashes[] = {0x58ba209042811debull, 0xde8b6c3bfcce9c0bull, 0x88f65fe6d0bd339bull,
                               0x55886a0dc51a7ed3ull, 0xfe0523db8e02be7full, 0x50b1dccc4ec386bbull,
                               0x8ded2038c4479307ull, 0x095513b1f4d31133ull, 0x4211fe36e28d509bull};
    const std::vector<StretcherCase> cases = stretcherCases();
    // Stops before the loop if a table is shorter than the list of cases, since the indexing below
    // does no checks of its own.
    ASSERT_EQ(golden.size(), cases.size());
    ASSERT_EQ(std::size(hashes), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto worker = cases[i].make();
        VectorSource source(in);
        for (int64_t o = 3000; o < 150000; o += 7001)
            source.onsets.push_back(o);
        const Output output = run(*worker, source, 40000, cases[i].settings);
        // On failure this prints the new hash as a literal ready to paste. The stream stays in
        // hexadecimal for that message only.
        EXPECT_EQ(hashOf(output), hashes[i]) << std::hex << "0x" << hashOf(output) << "ull";
        const std::vector<double> print = fingerprint(output);
        // Leaving a row empty makes the test print the fingerprint for it, and fail until the row
        // is filled in.
        if (golden[i].empty()) {
            ADD_FAILURE() << "golden: {" << describe(print) << "}";
            continue;
        }
        for (size_t k = 0; k < print.size(); ++k)
            EXPECT_NEAR(print[k], golden[i][k], 2e-3) << "segment " << k << ": {" << describe(print) << "}";
    }
}

} // namespace
