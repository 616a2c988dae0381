/*
 * Drives the time-stretch workers with synthetic sources (constants, sines, chirps and click
 * trains) and checks the frames that come out, first worker by worker and then together over one
 * table of cases. A test builds a VectorSource, makes a worker, lets run() pull output frames
 * through it and measures the returned Output or the worker's own state. Repeated run() calls go
 * on from where the worker stands, and several tests rely on that to change settings midway. The
 * tables are built once before the first test, while the fade time and amplifier switches are
 * global and go back to their initial values after each test. The golden test pairs its rows and
 * hashes with workerCases() by index, so the three must change together.
 */
#include "engine/dsp/FadeInTable.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include "StretchTestSupport.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace zrv::core;
using namespace stretchtest;

class Workers : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each one, so the tests share these
    // tables and must not alter them.
    static void SetUpTestSuite()
    {
        makeTables();
        engine::buildFadeInTable();
    }
    // Runs after each test, also when an ASSERT has left the body early. The amplifier switch has
    // no guard object of its own, so without this a test that turns it off would change the sound
    // of the complex worker in later tests.
    void TearDown() override
    {
        stretch_settings::uhdFadeTime.store(stretch_settings::kInitialUhdFadeTime);
        stretch_settings::uhdEnableAmplifier.store(true);
    }
};

// A setting for the length of a test, back to its initial value afterwards.
class FadeTime {
public:
    // The destructor stores the initial value, not the one found here, so nested guards would not
    // give the outer value back.
    explicit FadeTime(int32_t frames) { stretch_settings::uhdFadeTime.store(frames); }
    ~FadeTime() { stretch_settings::uhdFadeTime.store(stretch_settings::kInitialUhdFadeTime); }
};

// A TARSOLA stretcher after its reset, with normal grains.
std::unique_ptr<TimeStretchWorker> tarsola(int32_t channels, bool subbands, int32_t preserve = 1)
{
    // The worker has been through reset() once before any test sees it, so a later reset() in a
    // test is already its second.
    auto t = std::make_unique<TARSOLA>(channels, kRate, kRate, subbands, preserve, false, 1);
    t->reset();
    return t;
}

// ------------------------------------------------------------ raw

TEST_F(Workers, NeutralRawPlaysTheEndAtFullGainWithoutAFadeAndAtZeroAfterAWholeFade)
{
    struct Case {
        int64_t fade;
        std::vector<std::pair<int64_t, float>> gains; // frame, expected
    };
    // Without a fade, frame 100 itself still sounds and 101 is the first silent one. With a fade
    // of 10 the gain runs down from frame 90 as (100 - frame) / 10, so 95 gives 0.5, 99 gives 0.1
    // and the end frame is already at zero.
    const Case cases[] = {
        {0, {{0, 1.0f}, {99, 1.0f}, {100, 1.0f}, {101, 0.0f}, {400, 0.0f}}},
        {10, {{89, 1.0f}, {90, 1.0f}, {95, 0.5f}, {99, 0.1f}, {100, 0.0f}, {101, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        // The source is 1.0 throughout, so an output sample is the gain itself and can be compared
        // with the table directly.
        VectorSource source(std::vector<float>(1000, 1.0f));
        NeutralRawTimeStrechWorker worker(2, kRate, kRate, 100, c.fade);
        // Rate and pitch are not used: the rates are equal.
        const Output out = run(worker, source, 500, {ratio(3.0), 7.0f, 0.0f, 37});
        for (const auto& [frame, gain] : c.gains) {
            EXPECT_NEAR(out.left[static_cast<size_t>(frame)], gain, 1e-6f) << frame;
            EXPECT_NEAR(out.right[static_cast<size_t>(frame)], gain, 1e-6f) << frame;
        }
    }
}

TEST_F(Workers, SetEndMovesTheFadeUntilItHasStarted)
{
    VectorSource source(std::vector<float>(5000, 1.0f));
    NeutralRawTimeStrechWorker worker(1, kRate, kRate, 1000, 100);
    // The worker now stands at frame 200, ahead of its fade from 900 to 1000, so the end may still
    // move.
    run(worker, source, 200);
    worker.setEnd(2000);
    EXPECT_EQ(worker.endFade().end, 2000);
    EXPECT_EQ(worker.endFade().fadeStart, 1900);
    // An end nearer than the fade's length starts the fade at the frame.
    worker.setEnd(250);
    // 250 - 100 would put the start at 150, behind the current frame 200. The start is held at 200
    // and the end pushed to 300, which keeps the whole fade length of 100 instead of cutting in at
    // a partial gain.
    EXPECT_EQ(worker.endFade().fadeStart, 200);
    EXPECT_EQ(worker.endFade().end, 300);
    // In the fade: nothing moves.
    run(worker, source, 50);
    // The worker is at frame 250, halfway through the fade from 200 to 300. Moving the end now
    // would make the gain jump, so the call leaves both values as they are.
    worker.setEnd(5000);
    EXPECT_EQ(worker.endFade().fadeStart, 200);
    EXPECT_EQ(worker.endFade().end, 300);

    // The resampling raw worker takes the frame of its position.
    RawTimeStrechWorker raw(1, 44100, kRate, 1000, 100);
    VectorSource other(std::vector<float>(5000, 1.0f));
    // At a pitch of 2 the 100 output frames take the position to source frame 200. The end and the
    // fade are counted in source frames, so 600 - 100 = 500 is still ahead.
    run(raw, other, 100, {kStretchUnity, 2.0f});
    raw.setEnd(600);
    EXPECT_EQ(raw.endFade().fadeStart, 500);
    run(raw, other, 300, {kStretchUnity, 2.0f}); // position 800: in the fade
    // The position has gone from 200 to 200 + 300 * 2 = 800, beyond the fade start at 500, and a
    // fade once started is not taken back even by a much later end.
    raw.setEnd(3000);
    EXPECT_EQ(raw.endFade().end, 600);
    // Its output is silent after the end: 600 source frames at 2 per frame.
    const Output after = run(raw, other, 100, {kStretchUnity, 2.0f});
    EXPECT_EQ(rms(after.left), 0.0);
}

// ------------------------------------------------------------ interpolating

TEST_F(Workers, InterpolationChoosesDecimationOnItsFirstCallAndKeepsIt)
{
    struct Case {
        const char* name;
        bool repitch;
        int64_t rate;
        float pitch;
        bool decimates;
    };
    // With repitch off the pitch decides, with it on the rate does and the pitch is ignored. The
    // last case proves that: its pitch of 2.0 would call for decimation, but the rate of 1.1 keeps
    // it off. The first two pin the switching point between 1.19 and 1.25.
    const Case cases[] = {
        {"pitch 1.25 without repitch", false, kStretchUnity, 1.25f, true},
        {"pitch 1.19 without repitch", false, kStretchUnity, 1.19f, false},
        {"repitch follows the rate", true, ratio(1.25), 1.0f, true},
        {"repitch below the threshold", true, ratio(1.1), 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSource source(sine(440, 40000));
        InterpolatingTimeStrechWorker worker(2, kRate, kRate, c.repitch);
        run(worker, source, 256, {c.rate, c.pitch});
        EXPECT_EQ(worker.decimating(), c.decimates);
        // The ratio falls (or rises) later: the choice stays.
        run(worker, source, 256, {c.decimates ? kStretchUnity : ratio(2.0), c.decimates ? 1.0f : 2.0f});
        // The second run moved both rate and pitch to the other side of the threshold, so
        // whichever of them this worker follows, a choice made anew would have flipped here.
        EXPECT_EQ(worker.decimating(), c.decimates);
        worker.reset();
        EXPECT_EQ(worker.position(), 0);
    }
}

// ------------------------------------------------------------ slice

TEST_F(Workers, SliceWithoutOnsetsNeverChangesSlice)
{
    for (int32_t tail : {0, 1, 2}) {
        SCOPED_TRACE(tail);
        VectorSource source(sine(440, 96000));
        Slice2TimeStrechWorker worker(2, kRate, kRate, tail);
        // The source has no onsets, so no boundary can be found and the single voice has to carry
        // the whole output.
        const Output out = run(worker, source, 48000, {ratio(0.5), 1.0f});
        EXPECT_EQ(worker.nextBoundary(), kNoSliceBoundary);
        EXPECT_EQ(worker.slicesStarted(), 0);
        // The three tail settings differ only once a slice ends, so without boundaries they must
        // all behave alike and no tail may start.
        EXPECT_FALSE(worker.tailActive());
        // Voice A plays on at the pitch ratio, whatever the rate.
        EXPECT_EQ(worker.positionA(), 48000 * kStretchUnity);
        // The first 1000 frames are left out of the output's level so that the start cannot tilt
        // the comparison.
        EXPECT_NEAR(decibels(rms(out.left, 1000) / rms(sine(440, 48000))), 0.0, 0.1);
    }
}

TEST_F(Workers, SliceClicksLandAtTheirStretchedTimes)
{
    // A click every 4800 frames (an onset each), played at half speed.
    const int64_t spacing = 4800;
    const int64_t first = 2400;
    for (int32_t tail : {0, 1, 2}) {
        SCOPED_TRACE(tail);
        auto source = std::make_unique<VectorSource>(clicks(spacing, 96000, first));
        // Each onset lies exactly on its click, so a slice started at an onset begins with the
        // click, and the peak's place in the output tells when the slice started.
        for (int64_t o = first; o < 96000; o += spacing)
            source->onsets.push_back(o);
        Slice2TimeStrechWorker worker(1, kRate, kRate, tail);
        // 96000 output frames cover 48000 source frames: ten onsets.
        const Output out = run(worker, *source, 96000, {ratio(0.5), 1.0f});
        // The onsets within reach are 2400 + k * 4800 for k from 0 to 9. The last is 45600, and
        // the next one, 50400, lies beyond the 48000 source frames played.
        EXPECT_EQ(worker.slicesStarted(), 10);
        ASSERT_TRUE(clean(out.left));
        const std::vector<int64_t> found = peaks(out.left, 0.3f, 2000);
        // Every onset after the first lands at o / rate, within the 10 ms
        // crossfade.
        for (int64_t o = first + spacing; o / 0.5 < 90000; o += spacing) {
            // At half speed the onset at 7200 belongs at output frame 14400. The loop's bound of
            // 90000 stops at onset 40800, due at 81600, because 45600 would be due at 91200; that
            // last click is covered by the peak count only.
            const auto expected = static_cast<int64_t>(static_cast<double>(o) / 0.5);
            const bool near = std::any_of(found.begin(), found.end(),
                                          [&](int64_t p) { return std::llabs(p - expected) <= kRate / 100; });
            EXPECT_TRUE(near) << "onset " << o << " expected near " << expected;
        }
        // And nothing else: one peak per slice played.
        EXPECT_EQ(found.size(), 10u);
    }
}

// ------------------------------------------------------------ OLA

TEST_F(Workers, OlaGrainsAreEightFramesWhenTheStepIsTheRateAndOnePeriodOtherwise)
{
    VectorSource source(sine(440, 96000));
    // At a rate of 1 and a pitch of 1 the step equals the rate, so the difference that the grain
    // length is divided by is zero. The short grain of 8 takes the place of that division.
    OLATimeStretchWorker same(2, kRate, kRate, 1);
    const Output out = run(same, source, 4000, {kStretchUnity, 1.0f});
    EXPECT_EQ(same.grainLength(), 8);
    // The heads both follow the timeline: the source comes out unchanged.
    const std::vector<float> in = sine(440, 4000);
    for (size_t i = 100; i < 4000; ++i)
        ASSERT_NEAR(out.left[i], in[i], 2e-3f) << i;

    struct Case {
        int32_t option;
        double reference;
    };
    // With a step of 1 and a rate of 0.75 the difference is 0.25. Option 0 gives 48000 / 261.63 /
    // 0.25, about 734 frames, and option 1 about 2935. Option 2 would give about 11743 and meets
    // the limit of 8000, and option 7 gives about 873.
    for (const Case& c : {Case{0, 261.63}, Case{1, 65.41}, Case{2, 16.35}, Case{7, 220.0}}) {
        SCOPED_TRACE(c.option);
        VectorSource other(sine(440, 96000));
        OLATimeStretchWorker worker(2, kRate, kRate, c.option);
        // Two frames are enough, since the grain length is settled as soon as the first grains
        // start.
        run(worker, other, 2, {ratio(0.75), 1.0f});
        // One period of the reference in source frames over |step - rate|,
        // at most 8000.
        const double expected = std::min(8000.0, kRate / c.reference / 0.25);
        EXPECT_NEAR(worker.grainLength(), expected, 2.0);
    }
}

// ------------------------------------------------------------ complex

TEST_F(Workers, ComplexJumpsAtOnceWithoutAFadeTimeAndCrossfadesWithOne)
{
    for (int32_t fade : {0, 80}) {
        SCOPED_TRACE(fade);
        FadeTime setting(fade);
        VectorSource source(sine(440, 200000));
        ComplexTimeStretchWorker worker(1, kRate, kRate, 0);
        // The threshold is held in stretch units, so it is 480 source frames scaled by
        // kStretchUnity, as positions are.
        EXPECT_EQ(worker.jumpThreshold(), 480 * kStretchUnity);
        bool everFading = false;
        RunSettings slow{ratio(0.5), 1.0f, 0.0f, 1};
        for (int32_t i = 0; i < 20000; ++i) {
            // One frame per call, so that the fade counter is looked at after every output frame.
            // With larger runs a short fade could begin and end between two looks.
            run(worker, source, 1, slow);
            everFading = everFading || worker.fadeCounter() > 0;
        }
        // A jump each 2 x 960 output frames (the drift over twice the threshold).
        EXPECT_GT(worker.jumps(), 8);
        // Jumps happen under both settings, so this tells the two ways apart: with a fade time of
        // 0 the counter must never rise, with 80 it must have been seen running.
        EXPECT_EQ(everFading, fade > 0);
    }
    EXPECT_EQ(ComplexTimeStretchWorker(1, kRate, kRate, 1).jumpThreshold(), 640 * kStretchUnity);
    EXPECT_EQ(ComplexTimeStretchWorker(1, kRate, kRate, 2).jumpThreshold(), 960 * kStretchUnity);
    EXPECT_EQ(ComplexTimeStretchWorker(1, kRate, kRate, 3).jumpThreshold(), 0);
}

TEST_F(Workers, TheAmplifierTurnsTheNewHeadsPhaseToTheOldOnesAndKeepsTheLevelThroughJumps)
{
    // The lowest 64-frame RMS of a stretched sine: crossfades between heads
    // out of phase dip, aligned ones do not.
    const auto lowestLevel = [](const std::vector<float>& v) {
        // Starts above anything the sine can reach, since an amplitude of 0.5 has an RMS of about
        // 0.354. The windows begin at frame 4000 to leave out the start, and overlap by 48 frames
        // so that a short dip cannot hide between two of them.
        double lowest = 1.0;
        for (size_t from = 4000; from + 64 <= v.size(); from += 16)
            lowest = std::min(lowest, rms(v, from, from + 64));
        return lowest;
    };
    const FadeTime fade(80); // the model's default: long enough for the dip to show
    double levels[2] = {};
    for (bool amplifier : {false, true}) {
        SCOPED_TRACE(amplifier);
        stretch_settings::uhdEnableAmplifier.store(amplifier);
        auto worker = std::make_unique<ComplexTimeStretchWorker>(1, kRate, kRate, 0);
        // The frequency is chosen so that heads 960 frames apart are out of phase: 960 * 1234.5 /
        // 48000 is about 24.7 periods. A whole number of periods would line up by itself and show
        // no dip with the amplifier off.
        VectorSource source(sine(1234.5, 200000, 0.5));
        const Output out = run(*worker, source, 30000, {ratio(0.7), 1.0f});
        // The drift is 0.3 per frame, so a jump comes about every 3200 frames. Without this check
        // the level could hold up simply because no crossfade took place.
        EXPECT_GT(worker->jumps(), 5);
        const std::complex<float> rotation = worker->rotationA();
        if (amplifier) {
            // A rotation of magnitude 1 turns the phase and leaves the level alone. The next check
            // makes sure that it has turned at all, since a rotation left at 1 would pass this
            // one.
            EXPECT_NEAR(std::abs(rotation), 1.0f, 1e-4f);
            EXPECT_GT(std::abs(rotation - std::complex<float>(1.0f, 0.0f)), 1e-3f);
        } else {
            EXPECT_EQ(rotation, std::complex<float>(1.0f, 0.0f));
        }
        levels[amplifier ? 1 : 0] = lowestLevel(out.left);
    }
    // The undisturbed level is about 0.354, so 0.3 allows a small dip. The comparison after it
    // demands that the amplifier makes a real difference, which fails if the case without it stops
    // dipping.
    EXPECT_GT(levels[1], 0.3);
    EXPECT_GT(levels[1], levels[0] + 0.05);
}

TEST_F(Workers, TheQuadratureRingHoldsTheHilbertTransformDelayedByTheCentreTap)
{
    // The transform of a sine is the cosine (the minus sign of the
    // convention aside): compare away from the window's edge effects.
    auto worker = std::make_unique<ComplexTimeStretchWorker>(1, kRate, kRate, 0);
    const std::vector<float> in = sine(1000, 20000, 0.5);
    VectorSource source(in);
    // At a rate and pitch of 1 this takes in enough of the source to fill the ring over the
    // stretch compared below, which is read by source frame number.
    run(*worker, source, 4096, {kStretchUnity, 1.0f});
    const float* quadrature = worker->buffer().quadratureRing();
    double error = 0.0;
    for (int64_t t = 2000; t < 4000; ++t) {
        // 257 is the index of the centre coefficient and so the delay in frames. The sine's period
        // is 48 frames, so a delay wrong by one frame would give an error of about 0.065, far over
        // the limit of 0.01.
        const double expected = -0.5 * std::cos(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(t - 257) / kRate);
        error = std::max(error, std::fabs(static_cast<double>(quadrature[t]) - expected));
    }
    EXPECT_LT(error, 0.01);
    // The coefficients: zero at even distances, odd symmetric.
    const float* c = worker->buffer().coefficients();
    EXPECT_EQ(c[257], 0.0f);
    EXPECT_EQ(c[259], 0.0f);
    // At odd distances d from the centre the ideal coefficient is 2 / (pi * d), which is 2 / pi
    // for d = 1. Further out a window scales it down, by 0.99183 at distance 51 and by 0.78364 at
    // the outermost distance 257, where index 0 carries the negative sign of the left half.
    EXPECT_NEAR(c[258], 2.0 / std::numbers::pi, 1e-6);
    EXPECT_EQ(c[256], -c[258]);
    EXPECT_NEAR(c[257 + 51], 0.99183 * 2.0 / (std::numbers::pi * 51), 1e-7);
    EXPECT_NEAR(c[0], -0.78364 * 2.0 / (std::numbers::pi * 257), 1e-7);
}

// ------------------------------------------------------------ subbands and grains

TEST_F(Workers, AClickTrainPlaysEachClickOnceUnderStretch)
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
    for (const Maker& m : makers) {
        for (double stretch : {0.5, 2.0}) {
            SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(stretch));
            // 160000 / stretch output frames use up about 160000 source frames at either speed, so
            // the source goes on far beyond what is played and a worker reading ahead does not
            // meet its end.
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
            // Peaks in the last 2000 frames are dropped, and the expected list below stops at the
            // same limit, so a click cut off near the end counts on neither side. That leaves 17
            // clicks at half speed and 16 at double speed.
            found.erase(std::remove_if(found.begin(), found.end(), [&](int64_t p) { return p >= end; }), found.end());
            std::vector<int64_t> expected;
            for (int64_t o = first; static_cast<double>(o) / stretch < static_cast<double>(end); o += spacing)
                expected.push_back(static_cast<int64_t>(static_cast<double>(o) / stretch));
            // The count is what catches a click played twice or an extra one, since a doubled
            // click would still pass the nearness check below.
            EXPECT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
            for (int64_t e : expected) {
                // The allowance is 20 ms, or 960 frames. Even at double speed the clicks are 4800
                // frames apart, so one peak cannot stand for two clicks.
                const bool near =
                    std::any_of(found.begin(), found.end(), [&](int64_t p) { return std::llabs(p - e) <= kRate / 50; });
                EXPECT_TRUE(near) << "click expected near " << e << ", found " << ::testing::PrintToString(found);
            }
        }
    }
}

// ------------------------------------------------------------ properties

struct WorkerCase {
    const char* name;
    // Builds a new worker at each call, which lets a test set a used worker against a fresh one
    // with the same settings.
    std::function<std::unique_ptr<TimeStretchWorker>()> make;
    RunSettings settings;
    double inputHz;    // a sine of this frequency
    double expectedHz; // comes out at this one
    // False for the OLA cases, whose output after a reset may differ from the first run.
    bool resetsFully = true;
};

// A C4 sine: the OLA grains jump by whole periods of it.
constexpr double kC4 = 261.63;

// The order counts: the golden test looks up its rows and hashes by position here. A new case
// needs a row and a hash at the same place.
std::vector<WorkerCase> workerCases()
{
    // The expected frequency is the input times the ratio that the worker's reading follows. For
    // repitch that is the rate, so 440 * 1.25 = 550; for the others it is the pitch, so 440 * 1.5
    // = 660 whatever the rate. The OLA cases use options whose reference is C4 or a quarter of it,
    // so a grain jump spans whole periods of the input.
    return {
        {"neutral raw",
         [] { return std::make_unique<NeutralRawTimeStrechWorker>(2, kRate, kRate); },
         {ratio(0.8), 1.0f},
         440.0,
         440.0},
        // A 44.1 kHz sample on a 48 kHz engine: the sine's frames play at
        // 44100 / 48000.
        {"raw at 44.1 kHz",
         [] { return std::make_unique<RawTimeStrechWorker>(2, 44100, kRate); },
         {ratio(0.8), 44100.0f / kRate},
         440.0,
         440.0 * 44100.0 / kRate},
        {"repitch",
         [] { return std::make_unique<InterpolatingTimeStrechWorker>(2, kRate, kRate, true); },
         {ratio(1.25), 1.0f},
         440.0,
         550.0},
        {"repitch slower",
         [] { return std::make_unique<InterpolatingTimeStrechWorker>(2, kRate, kRate, true); },
         {ratio(0.8), 1.0f},
         440.0,
         352.0},
        {"slice",
         [] { return std::make_unique<Slice2TimeStrechWorker>(2, kRate, kRate, 1); },
         {ratio(0.8), 1.0f},
         440.0,
         440.0},
        {"slice decimating",
         [] { return std::make_unique<Slice2TimeStrechWorker>(2, kRate, kRate, 2); },
         {ratio(1.25), 1.5f},
         440.0,
         660.0},
        {"OLA slower",
         [] { return std::make_unique<OLATimeStretchWorker>(2, kRate, kRate, 1); },
         {ratio(0.8), 1.0f},
         kC4,
         kC4,
         false},
        {"OLA faster, up a fifth",
         [] { return std::make_unique<OLATimeStretchWorker>(2, kRate, kRate, 0); },
         {ratio(1.25), 1.5f},
         kC4,
         kC4 * 1.5,
         false},
        {"complex slower",
         [] { return std::make_unique<ComplexTimeStretchWorker>(2, kRate, kRate, 1); },
         {ratio(0.8), 1.0f},
         440.0,
         440.0},
        {"complex faster",
         [] { return std::make_unique<ComplexTimeStretchWorker>(2, kRate, kRate, 0); },
         {ratio(1.25), 1.0f},
         440.0,
         440.0},
        {"MK2 mono slower",
         [] { return std::make_unique<MK2TimeStretchWorker<24, 1>>(1, kRate, kRate, 1, false, 1); },
         {ratio(0.8), 1.0f},
         440.0,
         440.0},
        {"MK2 stereo faster",
         [] { return std::make_unique<MK2TimeStretchWorker<24, 2>>(2, kRate, kRate, 1, false, 0); },
         {ratio(1.25), 1.0f},
         440.0,
         440.0},
        {"TARSOLA slower", [] { return tarsola(2, false); }, {ratio(0.8), 1.0f}, 440.0, 440.0},
        {"TARSOLA faster, mono", [] { return tarsola(1, false); }, {ratio(1.25), 1.0f}, 440.0, 440.0},
        {"TARSOLA up a tone", [] { return tarsola(2, false); }, {ratio(0.8), 1.122462f}, 440.0, 440.0 * 1.122462},
        {"TARSOLA up a fifth", [] { return tarsola(2, false); }, {ratio(0.8), 1.5f}, 440.0, 660.0},
        {"TARSOLA four bands slower", [] { return tarsola(2, true); }, {ratio(0.8), 1.0f}, 440.0, 440.0},
        {"TARSOLA four bands faster, mono", [] { return tarsola(1, true); }, {ratio(1.25), 1.0f}, 440.0, 440.0},
        {"TARSOLA four bands up a fifth", [] { return tarsola(2, true, 2); }, {ratio(0.8), 1.5f}, 440.0, 660.0},
    };
}

TEST_F(Workers, EveryWorkerGivesTheFramesAskedForKeepsThePitchAndTheLevelAndStaysClean)
{
    for (const WorkerCase& c : workerCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = sine(c.inputHz, 200000, 0.5);
        const double level = rms(in);
        auto worker = c.make();
        // The same worker and source serve all the block sizes and the long run after them, so the
        // size changes in mid-stream. At most 62602 output frames at a step of 1.5 are read, about
        // 93900 source frames, which stays well inside the 200000.
        VectorSource source(in);
        // Blocks of 1, of odd sizes, of 1024 and beyond it.
        for (int32_t block : {1, 77, 1024, 1500}) {
            RunSettings s = c.settings;
            s.block = block;
            const Output piece = run(*worker, source, block, s);
            EXPECT_EQ(piece.framesWritten, block);
        }
        RunSettings s = c.settings;
        s.block = 512;
        const Output out = run(*worker, source, 60000, s);
        EXPECT_EQ(out.framesWritten, 60000);
        EXPECT_TRUE(clean(out.left));
        EXPECT_TRUE(clean(out.right));
        // The first 8000 frames are left out to let the grains and filters settle. Frequency may
        // be off by 1 percent, which is 4.4 Hz at 440, and level by 1 dB.
        const double hz = dominantFrequency(out.left, 8000);
        EXPECT_NEAR(hz, c.expectedHz, c.expectedHz * 0.01);
        EXPECT_NEAR(decibels(rms(out.left, 8000) / level), 0.0, 1.0);
        EXPECT_NEAR(decibels(rms(out.right, 8000) / level), 0.0, 1.0);
    }
}

TEST_F(Workers, ResetStartsAgainFromTheSourcesStartAndTheOutputIsDeterministic)
{
    // A chirp never repeats itself, so output taken from a wrong source position changes the hash,
    // which a steady sine might not show.
    const std::vector<float> in = chirp(200, 4000, 120000, 0.4);
    for (const WorkerCase& c : workerCases()) {
        SCOPED_TRACE(c.name);
        auto worker = c.make();
        VectorSource first(in);
        const Output a = run(*worker, first, 20000, c.settings);
        worker->reset();
        // A new source with the same samples, so that nothing but the worker's own state can carry
        // over from the first run.
        VectorSource second(in);
        const Output b = run(*worker, second, 20000, c.settings);
        // The OLA worker keeps its grain counter and length over a reset.
        if (c.resetsFully) {
            EXPECT_EQ(hashOf(a), hashOf(b));
        }
        auto fresh = c.make();
        VectorSource third(in);
        // Holds for the OLA worker as well: two new workers must agree even where a reset one need
        // not.
        EXPECT_EQ(hashOf(run(*fresh, third, 20000, c.settings)), hashOf(a));
    }
}

TEST_F(Workers, MissingSourceFramesReadAsSilenceAndTheWorkerGoesOn)
{
    for (const WorkerCase& c : workerCases()) {
        SCOPED_TRACE(c.name);
        auto worker = c.make();
        VectorSource source(sine(440, 200000));
        source.failFrom = 0; // nothing is loaded yet
        const Output silent = run(*worker, source, 2048, c.settings);
        EXPECT_EQ(silent.framesWritten, 2048);
        EXPECT_EQ(rms(silent.left), 0.0);
        // Shows that the silence comes from reads that failed. A worker that never asked for
        // frames would be silent too.
        EXPECT_GT(source.failures, 0);
        // The same worker goes on without a reset, so whatever state the silent run left behind
        // must not keep it quiet or spoil its samples.
        source.failFrom = std::numeric_limits<int64_t>::max();
        const Output later = run(*worker, source, 20000, c.settings);
        EXPECT_TRUE(clean(later.left));
        EXPECT_GT(rms(later.left, 10000), 0.1);
    }
}

TEST_F(Workers, ANonsensePitchOrFormantGivesCleanFramesNotUndefinedCasts)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    for (const WorkerCase& c : workerCases()) {
        SCOPED_TRACE(c.name);
        // NaN stands alone in pitch and then in formant so that each path is met by itself; the
        // third pair takes both to opposite extremes. Converting NaN or a value out of range to an
        // integer is undefined in C++, so a worker has to bound these before it casts them to
        // positions or lengths.
        for (const auto& [pitch, formant] : {std::pair{nan, 0.0f}, std::pair{1.0f, nan}, std::pair{huge, -huge}}) {
            auto worker = c.make();
            VectorSource source(sine(440, 100000));
            // Onsets put the boundary handling in reach of the bad values as well. Even the
            // slowest rate here, 0.8, covers 6400 source frames and so passes the one at 2000.
            for (int64_t o = 2000; o < 100000; o += 5000)
                source.onsets.push_back(o);
            const Output out = run(*worker, source, 8000, {c.settings.rate, pitch, formant});
            EXPECT_EQ(out.framesWritten, 8000);
            EXPECT_TRUE(clean(out.left));
        }
    }
}

// Our own output on fixed inputs, to catch changes of behaviour: its hash,
// and the sums of eight segments, which survive last-bit differences
// between compilers (a change of the algorithms moves them far more than
// the tolerance).
TEST_F(Workers, GoldenFingerprintsOfFixedInputs)
{
    const std::vector<float> in = chirp(100, 6000, 150000, 0.5);
    const std::vector<std::vector<double>> golden = {
        {45.2610, -9.5681, 7.4173, -0.8843, -6.2326, 1.8523, -0.7181, -0.6122},
        {38.0736, 5.0452, 4.7750, -2.5741, -7.9967, 5.7808, 0.2820, -4.1262},
        {21.6552, 3.7652, 1.7114, 1.1448, 0.9595, 0.8814, 0.7843, 0.5878},
        {33.6263, 5.3519, 0.3007, 6.9590, 6.5293, -9.7120, 8.3847, -4.6718},
        {35.6799, 3.5562, -10.6889, 1.7697, 6.5720, -6.8607, 0.6280, 3.1878},
        {18.5813, 4.9402, -2.1579, 2.9437, -0.0795, -3.4908, 1.3262, 0.2816},
        {56.0087, -11.9963, 0.8373, 0.1678, -2.7416, 1.4536, 2.1094, -1.5640},
        {32.3019, 4.0223, 1.2489, -2.6692, 0.8736, -0.9868, 1.5749, -2.3241},
        {33.3869, 14.6891, -1.7407, -9.7291, 6.2876, -1.4069, 3.9384, -0.3610},
        {27.7889, 13.3700, -4.4625, -1.6617, 4.3346, -4.0428, 2.2016, -1.7556},
        {34.5465, 8.2649, -10.9198, 10.2524, -2.9996, -3.7051, 3.6582, -0.7659},
        {52.2224, -24.4185, 3.7139, 6.1692, -3.3121, 0.9610, -0.2335, -0.7446},
        {38.4363, -4.0840, -2.0439, 2.1254, 8.0562, -7.6082, 2.5595, 1.5846},
        {51.2382, -18.4568, 2.1961, 6.5365, -3.3931, 2.3551, -0.1656, -1.9507},
        {42.2168, -10.1160, 6.9624, -6.7843, 6.5714, -5.6920, 1.6041, -0.6005},
        {18.5415, 1.5429, 6.9642, -2.6139, 3.6425, -0.0096, -2.1440, -1.9967},
        {38.4363, -3.7844, -2.2439, 1.3669, 0.6728, 0.6994, 6.7407, -2.5996},
        {51.2378, -18.4132, 2.1450, 6.5621, -3.3972, 2.2953, -2.8770, 3.4847},
        {18.8367, 5.0322, 3.4867, -3.6528, -0.3991, 5.0279, -3.9072, -0.2347},
    };
    const uint64_t hashes[] = {0x48ec8fde867aab57ull, 0xd4a988a4fe680fcfull, 0x25b75641978ceb03ull,
                               0xfd4ad7a3bcda85dbull, 0x38632a6394500b43ull, 0x52b4dee9bd4aadcfull,
                               0xe91205f9b26827abull, 0x4f425d5d54e91b7bull, 0x80c1febc5d754a6bull,
                               0xca0db8849e0bddbbull,
                               // MK2 and TARSOLA: the banded ones go through
                               // FFTW, whose codelets follow the processor.
                               0x037bbe5686ba4107ull, 0x779b81988b37aabfull, 0x88f65fe6d0bd339bull,
                               0x55886a0dc51a7ed3ull, 0xfe0523db8e02be7full, 0x50b1dccc4ec386bbull,
                               0x8ded2038c4479307ull, 0x095513b1f4d31133ull, 0x4211fe36e28d509bull};
    const std::vector<WorkerCase> cases = workerCases();
    // Fatal checks, because the loop below indexes both tables with the case's number and would
    // read past the end of a shorter one.
    ASSERT_EQ(golden.size(), cases.size());
    ASSERT_EQ(std::size(hashes), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto worker = cases[i].make();
        VectorSource source(in);
        // At 40000 output frames the timeline passes five onsets at a rate of 0.8, the last at
        // 31004, and seven at 1.25, the last at 45006, so the fingerprints cover transients too.
        for (int64_t o = 3000; o < 150000; o += 7001)
            source.onsets.push_back(o);
        const Output output = run(*worker, source, 40000, cases[i].settings);
        // Bit for bit: the same under GCC and clang today; a change that
        // keeps the fingerprint is a last-bit difference.
        EXPECT_EQ(hashOf(output), hashes[i]) << std::hex << hashOf(output);
        const std::vector<double> print = fingerprint(output);
        // An empty row is the way to record a new case: the test prints the values to paste in. It
        // still fails, so a case without a reference cannot pass unnoticed.
        if (golden[i].empty()) {
            ADD_FAILURE() << "golden: {" << describe(print) << "}";
            continue;
        }
        // Read together with the hash: if only the hash fails, the samples differ in their last
        // bits; if a segment moves by more than 0.002 as well, the behaviour has changed and both
        // entries need renewing on purpose.
        for (size_t k = 0; k < print.size(); ++k)
            EXPECT_NEAR(print[k], golden[i][k], 2e-3) << "segment " << k << ": {" << describe(print) << "}";
    }
}

} // namespace
