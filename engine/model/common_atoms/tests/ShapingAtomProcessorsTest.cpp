// The signal-shaping atoms' processors through the atom bench: the delay's
// read point, interpolation, recirculation, limits and channel pairs; the
// bend curve; the follower's attack and release; the mix's laws and
// forwarding; the pan law; the slew limiter.
#include "engine/model/common_atoms/shaping/ShapingAtomProcessors.h"

#include "engine/model/common_atoms/shaping/AudioDelayAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/dsp/SincTables.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

// Resolved anew at each use, as a processor may pass on another port's buffer in place of its own
// and change that from one block to the next.
const AudioBuffer& out(Processor& p) { return *resolve(p.getOutport(0)); }

// ---- the delay

// A delay processor of c channels with its four sources; max_delay_time
// from an atom.
struct DelayRig {
    // Comes first because the members below take their ports from it while they are being
    // initialised, in the order of declaration.
    AtomBench bench;
    base::core::SmartPtr<ca::AudioDelayAtom> atom;
    std::unique_ptr<ca::AudioDelayProcessor> delay;
    AudioOutport& signal;
    AudioOutport& time = bench.audio(1);
    AudioOutport& mix = bench.audio(1);
    AudioOutport& feedback = bench.audio(1);

    // The sinc table and the atom's longest time have to be there before the processor is made.
    // The rig starts on the shortest delay, fully wet and without feedback.
    DelayRig(uint32_t channels, double maxDelay, int32_t block = 256)
        : bench(block),
          atom(makeAtom<ca::AudioDelayAtom>(commonAtoms()->getAudioDelayAtomClass())),
          signal(bench.audio(channels))
    {
        (void)engine::createSincInterpolationTable();
        atom->applyMaxDelayTime(maxDelay);
        // Input 0 is the signal; the three mono inputs after it are the delay time in seconds, the
        // wet amount and the feedback gain.
        delay = DescriptionBuilder()
                    .in(audioCode(channels))
                    .in(audioCode(1), 3)
                    .out(audioCode(channels))
                    .atom(atom.get())
                    .make<ca::AudioDelayProcessor>();
        bench.connect(*delay, 0, signal);
        bench.connect(*delay, 1, time);
        bench.connect(*delay, 2, mix);
        bench.connect(*delay, 3, feedback);
        set(0.0f, 1.0f, 0.0f);
    }
    // The values stay on the ports for all later blocks until they are set again or overwritten
    // with setFrames.
    void set(float seconds, float wet, float gain)
    {
        setConstant(time, {seconds});
        setConstant(mix, {wet});
        setConstant(feedback, {gain});
    }
    // The wet output of one channel over `total` frames of input(n, c).
    std::vector<float> run(int32_t total, const std::function<float(int64_t, uint32_t)>& input, uint32_t channel = 0)
    {
        // Each call counts its frames from 0 again, while the ring keeps what earlier calls wrote.
        // Whole blocks are always processed: for 300 frames in blocks of 256 two blocks run, and
        // only the first 44 frames of the second are kept.
        std::vector<float> y;
        const int32_t block = bench.blockSize();
        for (int64_t start = 0; start < total; start += block) {
            setFrames(signal, block, [&](int32_t i, uint32_t c) { return input(start + i, c); });
            EXPECT_TRUE(bench.run(*delay));
            for (int32_t i = 0; i < block && start + i < total; ++i)
                y.push_back(sampleAt(out(*delay), i, channel));
        }
        return y;
    }
};

// For an impulse at frame 0 the index of the peak is the delay in frames. It looks for the highest
// signed value and returns the first one on a tie.
size_t peakAt(const std::vector<float>& y)
{
    return static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
}

float impulse(int64_t n, uint32_t) { return n == 0 ? 1.0f : 0.0f; }

TEST(AudioDelayProcessor, TheShortestDelayIsSixteenFramesAndTenMillisecondsIs480)
{
    DelayRig rig(1, 1.0);
    std::vector<float> y = rig.run(512, impulse);
    EXPECT_EQ(peakAt(y), 16u) << "t = 0";
    EXPECT_NEAR(y[16], 1.0f, 0.2f);
    // The interpolation spreads the impulse around the peak at 16, so only the frames up to 7 have
    // to be exactly silent.
    for (size_t n = 0; n < 8; ++n)
        EXPECT_EQ(y[n], 0.0f) << "nothing before the taps reach the impulse";

    DelayRig ten(1, 1.0);
    ten.set(0.01f, 1.0f, 0.0f);
    // The time is turned into 1024ths of a frame: 491520 >> 10 is 480 and the low ten bits are 0,
    // so no interpolation between frames is involved.
    EXPECT_EQ(static_cast<int64_t>(0.01f * static_cast<float>(48000 * 1024)), 491520) << "E, W = 480, fraction 0";
    y = ten.run(1024, impulse);
    EXPECT_EQ(peakAt(y), 480u);
    // Compared exactly: at fraction 0 the same coefficients are used whether the delay is 16 or
    // 480 frames.
    EXPECT_EQ(y[480], DelayRig(1, 1.0).run(32, impulse)[16]) << "an integer delay reads the same row";
}

TEST(AudioDelayProcessor, AFractionalDelayMatchesTheIdealSine)
{
    DelayRig rig(1, 1.0);
    const float seconds = 100.3f / 48000.0f;
    rig.set(seconds, 1.0f, 0.0f);
    // Follows the processor's rounding down to 1024ths, so that the ideal sine is delayed by the
    // same amount. 100.3 frames give 102707, which is 100 whole frames and 307/1024, about
    // 100.2998.
    const int64_t e = static_cast<int64_t>(seconds * static_cast<float>(48000 * 1024));
    const double delay = static_cast<double>(e >> 10) + static_cast<double>(e & 1023) / 1024.0;
    ASSERT_NEAR(delay, 100.3, 1.0 / 1024.0);
    const double w = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    const std::vector<float> y =
        rig.run(4096, [&](int64_t n, uint32_t) { return static_cast<float>(std::sin(w * n)); });
    double error = 0.0;
    double power = 0.0;
    // The sine only arrives after some 100 frames, and its abrupt start is not the ideal wave, so
    // the comparison leaves the beginning out.
    for (int64_t n = 1024; n < 4096; ++n) {
        const double ideal = std::sin(w * (static_cast<double>(n) - delay));
        const double difference = static_cast<double>(y[static_cast<size_t>(n)]) - ideal;
        error += difference * difference;
        power += ideal * ideal;
    }
    // The energy of the error has to stay below a millionth of the signal's.
    EXPECT_LT(10.0 * std::log10(error / power), -60.0);
}

TEST(AudioDelayProcessor, FullFeedbackAndFullMixRecirculateWithoutDecay)
{
    DelayRig rig(1, 1.0, 240);
    // At a delay of 480 frames, two blocks of 240, and a gain of 1, a loss or gain in the loop
    // would add up with every pass.
    rig.set(0.01f, 1.0f, 1.0f);
    // One 100 Hz period of 480 samples, then silence: every 480 frames the
    // same period comes round again.
    const double w = 2.0 * std::numbers::pi / 480.0;
    const std::vector<float> y =
        rig.run(480 * 41, [&](int64_t n, uint32_t) { return n < 480 ? static_cast<float>(std::sin(w * n)) : 0.0f; });
    // The largest magnitude within one period. Pass 0 is still silent, as the output is all wet;
    // pass 1 is the first repeat and pass 40 the last one that was run.
    const auto peakOf = [&](size_t pass) {
        float peak = 0.0f;
        for (size_t n = 480 * pass; n < 480 * (pass + 1); ++n)
            peak = std::max(peak, std::fabs(y[n]));
        return peak;
    };
    EXPECT_NEAR(peakOf(1), 1.0f, 0.01f);
    EXPECT_NEAR(peakOf(40), peakOf(1), 0.01f) << "forty passes later";
}

TEST(AudioDelayProcessor, DelaysAreHeldInsideTheRing)
{
    for (float seconds :
         {std::numeric_limits<float>::quiet_NaN(), -3.0f, 1e9f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(seconds);
        DelayRig rig(2, 0.01);
        // Half the output is fed back, so one bad value read from outside the ring would go round
        // and keep showing up.
        rig.set(seconds, 0.5f, 0.5f);
        // Impulses on the first channel only, every 97 frames; the second channel stays at 0.
        const std::vector<float> y = rig.run(2048, [](int64_t n, uint32_t c) { return n % 97 == 0 ? 1.0f - c : 0.0f; });
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v));
    }
    // NaN and negative times are the shortest delay.
    DelayRig rig(1, 1.0);
    rig.set(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f);
    EXPECT_EQ(peakAt(rig.run(256, impulse)), 16u);
    // A time past the ring is its longest delay: capacity - 16 frames.
    DelayRig longest(1, 0.001);
    // By the sizing tested below, 1 ms asks for 3 x 48 + 32 = 176 frames, which rounds up to 256.
    // The peak is then due at 240.
    const auto frames = static_cast<int64_t>(longest.delay->ringFrames());
    longest.set(10.0f, 1.0f, 0.0f);
    // Runs 64 frames past one turn of the ring, so the peak lies well inside the output.
    EXPECT_EQ(static_cast<int64_t>(peakAt(longest.run(static_cast<int32_t>(frames) + 64, impulse))), frames - 16);
}

TEST(AudioDelayProcessor, TheRingIsSizedFromTheLongestTimeAndStaysWithinItsBounds)
{
    // 144032 frames round up to the next power of two, 2 to the 18th.
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(1.0, 48000, 1), 262144u) << "3 x 48000 + 32 rounded up";
    // The channels share the ring, so two of them need twice the floats for the same number of
    // frames.
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(1.0, 48000, 2), 524288u);
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(1e6, 48000, 1),
              ca::AudioDelayProcessor::ringFloatsFor(600.0, 48000, 1))
        << "held to 600 s";
    // Not a number counts as no time at all, which leaves the 32 frames that are needed anyway.
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(std::numeric_limits<double>::quiet_NaN(), 48000, 1), 32u);
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(-1.0, 48000, 2), 64u) << "32 frames at least";
    // 600 s at 3072000 Hz would ask for about 5.5 billion frames, so the upper bound decides here.
    // The expected value is written in 64 bits because 1 << 31 doesn't fit an int.
    EXPECT_EQ(ca::AudioDelayProcessor::ringFloatsFor(600.0, 192000 << 4, 2), uint64_t{1} << 31)
        << "no wider than the readers' 32-bit positions";
    DelayRig rig(4, 0.5);
    // The four-channel delay reports the size of a two-channel ring: the size is that of one ring,
    // not of all of them.
    EXPECT_EQ(rig.delay->ringFloats(), ca::AudioDelayProcessor::ringFloatsFor(0.5, 48000, 2)) << "one ring per pair";
}

TEST(AudioDelayProcessor, EveryChannelIsDelayedOnItsOwnAndDeactivateClearsTheRings)
{
    for (uint32_t channels : {2u, 4u, 8u}) {
        SCOPED_TRACE(channels);
        DelayRig rig(channels, 0.1);
        rig.set(0.002f, 1.0f, 0.0f); // 96 frames
        // An impulse on channel c at frame 10 c.
        const auto input = [](int64_t n, uint32_t c) { return n == 10 * static_cast<int64_t>(c) ? 1.0f : 0.0f; };
        for (uint32_t c = 0; c < channels; ++c) {
            // A new rig per channel, since run() returns one channel only and a second run would
            // meet what the first left in the ring.
            DelayRig one(channels, 0.1);
            one.set(0.002f, 1.0f, 0.0f);
            EXPECT_EQ(peakAt(one.run(512, input, c)), 96u + 10 * c) << "channel " << c;
        }
        rig.run(64, input);
        rig.delay->deactivate();
        const std::vector<float> y = rig.run(512, [](int64_t, uint32_t) { return 0.0f; });
        for (float v : y)
            ASSERT_EQ(v, 0.0f) << "the impulses were cleared";
    }
}

// Deactivation clears the rings lazily: the blocks that follow zero what
// they read of the old contents. Over steady delays (the shortest, a
// fractional one, the longest) and sweeps across the whole ring, every
// block size and one, two and four channels, the output is bit for bit the
// one of rings zeroed at once, through a whole ring's worth of frames and
// past it.
TEST(AudioDelayProcessor, ALazyClearGivesTheOutputOfAnEagerOne)
{
    struct Case {
        const char* what;
        float from; // the delay time at the first frame, seconds
        float to;   // ... and at the last (from == to: a steady time)
    };
    // The ring for 0.05 s holds 8192 frames (3 x 2400 + 32, rounded up). A time of 1 s is past it
    // and held to the longest delay, and the sweeps to 0.2 s, which is 9600 frames, also run into
    // that limit.
    const Case cases[] = {
        {"the shortest", 0.0f, 0.0f},        {"a fractional delay", 0.01234f, 0.01234f}, {"the longest", 1.0f, 1.0f},
        {"a sweep up the ring", 0.0f, 0.2f}, {"a sweep down the ring", 0.2f, 0.0f},
    };
    // A repeatable hash in place of a random generator, so all three rigs get the same input. The
    // product wraps to 32 bits; its upper 24 fit a float exactly and are scaled to between -0.5
    // and just below 0.5.
    const auto noise = [](int64_t n, uint32_t c) {
        const auto k = static_cast<uint32_t>(n * 2654435761 + c * 40503);
        return static_cast<float>(k >> 8) / 16777216.0f - 0.5f;
    };
    for (uint32_t channels : {1u, 2u, 4u}) {
        DelayRig lazy(channels, 0.05, 1024);
        DelayRig eager(channels, 0.05, 1024);
        // The control: it gets the same input but keeps its ring, to show that there was something
        // to clear.
        DelayRig kept(channels, 0.05, 1024); // never deactivated: reads the old contents
        const auto frames = static_cast<int64_t>(lazy.delay->ringFrames());
        // One turn of the ring and 500 frames more, so the comparison also covers the blocks after
        // the lazy clear has gone all the way round.
        const int64_t total = frames + 500;
        // The rigs are used again for each case and block size, which is why the ring is filled
        // anew at the start of every round.
        for (const Case& c : cases) {
            for (int32_t block : {1, 7, 8, 61, 256, 1024}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, " << c.what << ", blocks of " << block);
                // The old contents: noise recirculated over the whole ring.
                for (DelayRig* rig : {&lazy, &eager, &kept}) {
                    rig->set(0.003f, 0.5f, 0.5f);
                    // Whole blocks of 1024 until more than a full ring has been written: 9 blocks
                    // or 9216 frames for 8192, so nothing of the round before is left.
                    for (int64_t start = 0; start < frames + 100; start += 1024) {
                        setFrames(rig->signal, 1024, [&](int32_t i, uint32_t ch) { return noise(start + i, ch); });
                        ASSERT_TRUE(rig->bench.run(*rig->delay, 1024));
                    }
                    // The mix and the gain hold for the whole round. The time does so only in the
                    // steady cases; a sweep overwrites it in each block.
                    rig->set(c.from, 0.7f, 0.6f);
                }
                // Only the time of clearing differs between these two: the lazy rig leaves it to
                // the blocks that follow, the eager one has its rings zeroed before the first of
                // them.
                lazy.delay->deactivate();
                eager.delay->deactivate();
                eager.delay->clearRings();

                bool keptDiffers = false;
                for (int64_t start = 0; start < total; start += block) {
                    // The last block is cut to what is left: with blocks of 1024, eight full ones
                    // are followed by one of 500.
                    const auto n = static_cast<int32_t>(std::min<int64_t>(block, total - start));
                    for (DelayRig* rig : {&lazy, &eager, &kept}) {
                        // Seven frames ahead of the noise used for the fill, so new input and old
                        // contents are not the same sequence.
                        setFrames(rig->signal, n, [&](int32_t i, uint32_t ch) { return noise(start + i + 7, ch); });
                        if (c.from != c.to)
                            setFrames(rig->time, n, [&](int32_t i, uint32_t) {
                                // Runs along the whole length of the round, not within each block,
                                // so every block size sees the same time at the same frame.
                                return c.from +
                                       (c.to - c.from) * static_cast<float>(start + i) / static_cast<float>(total);
                            });
                        ASSERT_TRUE(rig->bench.run(*rig->delay, n));
                    }
                    const float* a = out(*lazy.delay).samples();
                    const float* b = out(*eager.delay).samples();
                    // The samples of a frame lie next to each other, so one comparison covers all
                    // channels.
                    const size_t floats = static_cast<size_t>(n) * channels;
                    if (std::memcmp(a, b, floats * sizeof(float)) != 0) {
                        // Turns the position into a frame for the message: in a stereo block,
                        // float 9 belongs to frame 4.
                        const size_t at = static_cast<size_t>(
                            std::mismatch(a, a + floats, b, [](float x, float y) { return x == y; }).first - a);
                        FAIL() << "frame " << start + static_cast<int64_t>(at / channels) << ": " << a[at]
                               << " after the lazy clear, " << b[at] << " after the eager one";
                    }
                    // One differing block in the round is enough.
                    keptDiffers =
                        keptDiffers || std::memcmp(out(*kept.delay).samples(), b, floats * sizeof(float)) != 0;
                }
                // Without this the round could pass with rings that held nothing to clear in the
                // first place.
                EXPECT_TRUE(keptDiffers) << "the old contents reach the output unless cleared";
            }
        }
    }
}

// A constant time block and one that is filled frame by frame have to lead to the same delay, and
// a change within the block has to take effect at its own frame.
TEST(AudioDelayProcessor, APerSampleDelayTimeReadsFrameByFrame)
{
    const auto input = [](int64_t n, uint32_t c) { return std::sin(0.02f * static_cast<float>(n) + c); };
    for (uint32_t channels : {1u, 2u, 4u}) {
        SCOPED_TRACE(channels);
        // The same time per sample as a constant: the same signal.
        for (uint32_t c = 0; c < channels; ++c) {
            DelayRig a(channels, 0.01, 64);
            DelayRig b(channels, 0.01, 64);
            // 37.6 frames, so the interpolation between frames is part of the comparison.
            a.set(37.6f / 48000.0f, 1.0f, 0.5f);
            b.set(0.0f, 1.0f, 0.5f);
            // Replaces the constant time by the same value on each frame. run() only writes the
            // signal, so these 64 frames serve every block.
            setFrames(b.time, 64, [](int32_t, uint32_t) { return 37.6f / 48000.0f; });
            const std::vector<float> ya = a.run(1024, input, c);
            const std::vector<float> yb = b.run(1024, input, c);
            for (size_t n = 0; n < ya.size(); ++n)
                ASSERT_NEAR(ya[n], yb[n], 1e-5f) << "channel " << c << ", frame " << n;
        }
    }
    // A time that steps from 20 to 40 frames in the block: an impulse at
    // frame 0 comes out at 20, and again at 40 after the step.
    DelayRig rig(1, 0.01, 64);
    rig.set(0.0f, 1.0f, 0.0f);
    setFrames(rig.time, 64, [](int32_t i, uint32_t) { return (i < 30 ? 20.0f : 40.0f) / 48000.0f; });
    const std::vector<float> y = rig.run(64, impulse);
    EXPECT_EQ(peakAt(y), 20u);
    // Equal to the bit, since both delays are whole numbers of frames and read the impulse with
    // the same coefficients.
    EXPECT_EQ(y[40], y[20]);
    // Stops at 32, because from there on the read point is within 8 frames of the impulse and the
    // outer taps may touch it.
    for (size_t n = 30; n < 32; ++n)
        EXPECT_EQ(y[n], 0.0f) << "40 back from " << n << " is before the impulse";
}

TEST(AudioDelayProcessor, DryMixPassesTheInput)
{
    DelayRig rig(2, 0.1, 64);
    // With the mix at 0 neither the delayed signal nor the high feedback gain may reach the
    // output.
    rig.set(0.001f, 0.0f, 0.9f);
    const std::vector<float> y = rig.run(
        64, [](int64_t n, uint32_t c) { return 0.01f * n + c; }, 1);
    for (int64_t n = 0; n < 64; ++n)
        EXPECT_EQ(y[static_cast<size_t>(n)], 0.01f * n + 1.0f);
}

// ---- the bend curve, the follower, the slew limiter

// A processor of P over a signal and control inputs.
template <typename P>
struct ShapeRig {
    // Declared ahead of the processor and the ports, so it is made first and destroyed last.
    AtomBench bench;
    std::unique_ptr<P> p;
    AudioOutport& signal;
    std::vector<AudioOutport*> controls;

    ShapeRig(uint32_t channels, uint32_t controlCount, int32_t block = 64)
        : bench(block),
          p(DescriptionBuilder()
                .in(audioCode(channels))
                .in(audioCode(1), controlCount)
                .out(audioCode(channels))
                .template make<P>()),
          signal(bench.audio(channels))
    {
        bench.connect(*p, 0, signal);
        for (uint32_t k = 0; k < controlCount; ++k) {
            // Input 0 is the signal, so control k goes to input k + 1.
            controls.push_back(&bench.audio(1));
            bench.connect(*p, k + 1, *controls.back());
        }
    }
};

TEST(BendCurveAtomProcessor, BendsAndKeepsConstantsConstant)
{
    ShapeRig<ca::BendCurveAtomProcessor> rig(2, 1);
    setConstant(rig.signal, {0.5f, 0.25f});
    setConstant(*rig.controls[0], {1.0f});
    ASSERT_TRUE(rig.bench.run(*rig.p));
    // Constant inputs have to give an output that is marked constant, not just 64 equal frames.
    EXPECT_TRUE(out(*rig.p).isConstant());
    // The curve is applied twice. For x = 0.5 and k = 1: 0.5 x (2 - 0.5) = 0.75, then 0.75 x (2 -
    // 0.75) = 0.9375.
    EXPECT_FLOAT_EQ(sampleAt(out(*rig.p), 3, 0), 0.9375f);
    // A ramp from 0 to exactly 1 at frame 63, with the bend changing halfway, so the frames can't
    // share one coefficient.
    setFrames(rig.signal, 64, [](int32_t i, uint32_t) { return static_cast<float>(i) / 63.0f; });
    setFrames(*rig.controls[0], 64, [](int32_t i, uint32_t) { return i < 32 ? 0.0f : -1.0f; });
    ASSERT_TRUE(rig.bench.run(*rig.p));
    for (int32_t i = 0; i < 64; ++i) {
        const float x = static_cast<float>(i) / 63.0f;
        const float k = i < 32 ? 0.0f : -1.0f;
        // For k = -1 this is x squared and the second pass makes it the fourth power. For x = 1
        // the k cancels out, which is why 1 stays where it is.
        const float u = x * (1.0f + k - k * x);
        EXPECT_FLOAT_EQ(sampleAt(out(*rig.p), i, 1), u * (1.0f + k - k * u)) << i;
        if (i < 32) {
            EXPECT_FLOAT_EQ(sampleAt(out(*rig.p), i, 0), x) << "k = 0 passes x";
        }
    }
    EXPECT_FLOAT_EQ(sampleAt(out(*rig.p), 63, 0), 1.0f) << "1 stays fixed";
}

// The follower smooths the square of the input and puts out the root. The test keeps its own mean
// square m next to it, over both blocks.
TEST(EnvelopeFollowerProcessor, RisesWithTheAttackAndFallsWithTheRelease)
{
    ShapeRig<ca::EnvelopeFollowerProcessor> rig(4, 2);
    setConstant(rig.signal, {1.0f, -1.0f, 0.5f, 0.0f});
    setConstant(*rig.controls[0], {0.001f});
    setConstant(*rig.controls[1], {0.01f});
    // The share of the old value kept per frame: for 1 ms at 48 kHz it is exp(-1/48), about 0.979.
    // The release of 10 ms keeps exp(-1/480).
    const double a = std::exp(-1.0 / (0.001 * 48000.0));
    const double r = std::exp(-1.0 / (0.01 * 48000.0));
    ASSERT_TRUE(rig.bench.run(*rig.p));
    double m = 0.0;
    for (int32_t i = 0; i < 64; ++i) {
        // The target is 1 squared. After 64 frames m is about 0.74 and the output about 0.86.
        m = a * m + (1.0 - a);
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 0), std::sqrt(m), 2e-3) << i;
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 1), std::sqrt(m), 2e-3) << "the square of -1";
        // Half the input has a quarter of the square, so the root is half that of channel 0 at
        // every frame.
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 2), 0.5 * std::sqrt(m), 2e-3);
        ASSERT_EQ(sampleAt(out(*rig.p), i, 3), 0.0f);
    }
    EXPECT_GT(sampleAt(out(*rig.p), 63, 0), 0.6f);
    setConstant(rig.signal, {0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(rig.bench.run(*rig.p));
    for (int32_t i = 0; i < 64; ++i) {
        // Goes on from the m of the first block, so the processor has to keep its state between
        // blocks. With a target of 0 only the decay is left.
        m *= r;
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 0), std::sqrt(m), 2e-3) << i;
    }
}

TEST(EnvelopeFollowerProcessor, ZeroNegativeAndNaNTimesFollowAtOnce)
{
    for (float seconds : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        ShapeRig<ca::EnvelopeFollowerProcessor> rig(1, 2);
        // Jumps between levels and signs on every frame, so any smoothing left over would show.
        // The roots of 0.25 and 4 are exact, which allows an exact comparison.
        setFrames(rig.signal, 64, [](int32_t i, uint32_t) { return i % 2 == 0 ? 0.5f : -2.0f; });
        setConstant(*rig.controls[0], {seconds});
        // The attack is constant and the release is filled per frame, so unusable times come in by
        // both forms of input.
        setFrames(*rig.controls[1], 64, [&](int32_t, uint32_t) { return seconds; });
        ASSERT_TRUE(rig.bench.run(*rig.p));
        for (int32_t i = 0; i < 64; ++i)
            ASSERT_EQ(sampleAt(out(*rig.p), i, 0), i % 2 == 0 ? 0.5f : 2.0f) << seconds << ", " << i;
    }
}

TEST(SlewRateProcessor, LimitsTheStepAndStartsAtTheInput)
{
    ShapeRig<ca::SlewRateProcessor> rig(2, 1, 64);
    setConstant(rig.signal, {0.0f, 0.0f});
    setConstant(*rig.controls[0], {-1000.0f}); // |rate|
    // The first block settles the output at 0, as the limiter starts from its input. The jump in
    // the next block is then measured from there.
    ASSERT_TRUE(rig.bench.run(*rig.p));
    setConstant(rig.signal, {1.0f, -1.0f});
    ASSERT_TRUE(rig.bench.run(*rig.p));
    const float step = static_cast<float>(1.0 / 48000.0) * 1000.0f;
    EXPECT_NEAR(step, 0.0208333f, 1e-6f);
    for (int32_t i = 0; i < 64; ++i) {
        // Rises by the step on each frame, the first included, and stops at the target. At 1000
        // per second a step is 1/48, so frame 46 is at 47/48.
        const float expected = std::min(step * static_cast<float>(i + 1), 1.0f);
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 0), expected, 1e-5f) << i;
        ASSERT_NEAR(sampleAt(out(*rig.p), i, 1), -expected, 1e-5f) << i;
    }
    EXPECT_LT(sampleAt(out(*rig.p), 46, 0), 1.0f);
    // Looked at one frame after the 48th step, so rounding in the sum can't leave the output just
    // short of 1.
    EXPECT_EQ(sampleAt(out(*rig.p), 48, 0), 1.0f) << "48 samples to reach 1";
    // Drops the last output value. Otherwise the next block would climb down from 1 in small
    // steps.
    rig.p->deactivate();
    setConstant(rig.signal, {-5.0f, 5.0f});
    ASSERT_TRUE(rig.bench.run(*rig.p));
    EXPECT_EQ(sampleAt(out(*rig.p), 0, 0), -5.0f) << "after deactivate the output jumps to the input";
    EXPECT_EQ(sampleAt(out(*rig.p), 0, 1), 5.0f);
}

// ---- mix and pan

struct MixRig {
    // Initialised before the members that take ports from it, the amount f included.
    AtomBench bench{32};
    std::unique_ptr<ca::MixAtomProcessor> mix;
    AudioOutport& a;
    AudioOutport& b;
    AudioOutport& f = bench.audio(1);

    explicit MixRig(uint32_t channels)
        : mix(DescriptionBuilder()
                  .in(audioCode(channels), 2)
                  .in(audioCode(1))
                  .out(audioCode(channels))
                  .make<ca::MixAtomProcessor>()),
          a(bench.audio(channels)),
          b(bench.audio(channels))
    {
        bench.connect(*mix, 0, a);
        bench.connect(*mix, 1, b);
        bench.connect(*mix, 2, f);
    }
};

TEST(MixAtomProcessor, EqualGainAndEqualPower)
{
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        MixRig rig(channels);
        std::vector<float> ones(channels, 1.0f);
        // A different value on each channel, and the last one is checked, so samples mixed up
        // between channels would show.
        setFrames(rig.a, 32, [](int32_t, uint32_t c) { return 1.0f + c; });
        setFrames(rig.b, 32, [](int32_t, uint32_t c) { return 3.0f + c; });
        setConstant(rig.f, {0.25f});
        ASSERT_TRUE(rig.bench.run(*rig.mix));
        // One channel at f = 0.25: 0.75 x 1 + 0.25 x 3 = 1.5.
        EXPECT_FLOAT_EQ(sampleAt(out(*rig.mix), 5, channels - 1),
                        0.75f * (1.0f + channels - 1) + 0.25f * (3.0f + channels - 1));
        // The argument is a temporary that lives until the end of this statement, so the processor
        // can't rely on the pointer later.
        rig.mix->handleMessage(ca::mix_messages::kMixModeMessage, Arguments::makeInt(1).get());
        EXPECT_TRUE(rig.mix->equalPower());
        // The mode changes which callback the processor offers. Connecting again makes the bench
        // fetch the new one; otherwise the next run would still use equal gain.
        rig.bench.connect(*rig.mix, 0, rig.a); // the bench runs the cached callback
        setFrames(rig.a, 32, [](int32_t, uint32_t) { return 1.0f; });
        setFrames(rig.b, 32, [](int32_t, uint32_t) { return 1.0f; });
        // Only frame 7 has an amount other than 0, so its neighbour shows that the gains are
        // worked out per frame.
        setFrames(rig.f, 32, [](int32_t i, uint32_t) { return i == 7 ? 0.5f : 0.0f; });
        ASSERT_TRUE(rig.bench.run(*rig.mix));
        EXPECT_FLOAT_EQ(sampleAt(out(*rig.mix), 7, 0), 1.25f) << "both gains 0.625 at f = 0.5";
        EXPECT_FLOAT_EQ(sampleAt(out(*rig.mix), 6, 0), 1.0f);
    }
}

// When the result equals an input, the outport points to that input's buffer and nothing is
// copied. The comparisons are therefore of buffer addresses, not of samples.
TEST(MixAtomProcessor, ForwardsWhenTheAmountIsConstantlyZeroOrOneOrBothInputsAreSilent)
{
    MixRig rig(2);
    setFrames(rig.a, 32, [](int32_t i, uint32_t) { return static_cast<float>(i); });
    setFrames(rig.b, 32, [](int32_t i, uint32_t) { return -static_cast<float>(i); });
    setConstant(rig.f, {0.0f});
    ASSERT_TRUE(rig.bench.run(*rig.mix));
    EXPECT_EQ(resolve(rig.mix->getOutport(0)), rig.a.buffer()) << "f = 0: A itself";
    setConstant(rig.f, {1.0f});
    ASSERT_TRUE(rig.bench.run(*rig.mix));
    EXPECT_EQ(resolve(rig.mix->getOutport(0)), rig.b.buffer()) << "f = 1: B itself";
    setConstant(rig.a, {0.0f, 0.0f});
    setConstant(rig.b, {0.0f, 0.0f});
    // Both inputs are silent now, so the amount no longer matters and the shared silent buffer is
    // passed on.
    setConstant(rig.f, {0.5f});
    ASSERT_TRUE(rig.bench.run(*rig.mix));
    EXPECT_EQ(resolve(rig.mix->getOutport(0)), AudioOutport::silentPort(2)->buffer());
    // One input sounding again is enough to go back to the processor's own buffer: 0.5 x 0 + 0.5 x
    // 4 = 2 on channel 1.
    setConstant(rig.b, {2.0f, 4.0f});
    ASSERT_TRUE(rig.bench.run(*rig.mix));
    EXPECT_FLOAT_EQ(sampleAt(out(*rig.mix), 3, 1), 2.0f) << "computed again";
}

TEST(PanAtomProcessor, TheQuadraticLaw)
{
    AtomBench bench(16);
    auto pan = DescriptionBuilder().in(audioCode(1), 2).out(audioCode(2)).make<ca::PanAtomProcessor>();
    AudioOutport& x = bench.audio(1);
    AudioOutport& p = bench.audio(1);
    bench.connect(*pan, 0, x);
    bench.connect(*pan, 1, p);
    // The first run has constant inputs and the second has inputs filled per frame, so the law is
    // checked for both.
    setConstant(x, {2.0f});
    setConstant(p, {0.0f});
    ASSERT_TRUE(bench.run(*pan));
    EXPECT_NEAR(sampleAt(out(*pan), 0, 0), 2.0f * 1.0001561f, 1e-6f) << "centre";
    EXPECT_NEAR(sampleAt(out(*pan), 0, 1), 2.0f * 1.0001561f, 1e-6f);
    setFrames(x, 16, [](int32_t, uint32_t) { return 1.0f; });
    // Hard right in the first half and hard left in the second: the checks at frames 0 and 15 see
    // both ends within one block.
    setFrames(p, 16, [](int32_t i, uint32_t) { return i < 8 ? 1.0f : -1.0f; });
    ASSERT_TRUE(bench.run(*pan));
    EXPECT_NEAR(sampleAt(out(*pan), 0, 0), 0.0f, 1e-6f) << "hard right";
    EXPECT_NEAR(sampleAt(out(*pan), 0, 1), 1.6396f, 1e-4f);
    EXPECT_NEAR(sampleAt(out(*pan), 15, 0), 1.6396f, 1e-4f) << "hard left";
    EXPECT_NEAR(sampleAt(out(*pan), 15, 1), 0.0f, 1e-6f);
}

// ---- block sizes

// A source of a rig: its channels, the signal at (frame, channel), and
// whether it is a constant block (of frame 0's value).
struct Source {
    uint32_t channels;
    std::function<float(int64_t, uint32_t)> value;
    // Off unless given, so a source written as {1, wave} is filled frame by frame.
    bool constant = false;
};

// Gives back a maker, not a rig: each call builds a new processor on the bench it is handed, so no
// state passes from one block size to the next.
RigMaker shapeRig(std::function<std::unique_ptr<Processor>()> make, std::vector<Source> sources)
{
    return [make, sources](AtomBench& bench) {
        RunnerRig rig{make(), {}};
        std::vector<AudioOutport*> ports;
        for (size_t k = 0; k < sources.size(); ++k) {
            ports.push_back(&bench.audio(sources[k].channels));
            bench.connect(*rig.processor, static_cast<uint32_t>(k), *ports.back());
        }
        // The ports and sources are captured by value, because the feed is called after this
        // function's locals are gone. The ports themselves belong to the bench, which has to
        // outlive the rig.
        rig.feed = [ports, sources](int64_t start, int32_t frames) {
            for (size_t k = 0; k < sources.size(); ++k) {
                const Source& source = sources[k];
                // Marks the block constant instead of filling it, so a processor's handling of
                // constant input is tried as well.
                if (source.constant) {
                    std::vector<float> frame;
                    for (uint32_t c = 0; c < source.channels; ++c)
                        frame.push_back(source.value(0, c));
                    AudioBuffer::setConstantFrame(*ports[k]->buffer(), frame.data());
                } else {
                    // Values go by the absolute frame, so cutting the run into other blocks
                    // doesn't change the input.
                    setFrames(*ports[k], frames, [&](int32_t i, uint32_t c) { return source.value(start + i, c); });
                }
            }
        };
        return rig;
    };
}

// Depends on nothing but the frame and the channel; each channel is shifted in phase so that they
// differ.
float wave(int64_t n, uint32_t c) { return std::sin(0.037f * static_cast<float>(n) + 0.9f * c); }

// A delay of c channels on a ring for 2 ms (it wraps every few blocks).
std::function<std::unique_ptr<Processor>()> shortDelay(uint32_t channels)
{
    return [channels] {
        (void)engine::createSincInterpolationTable();
        auto atom = makeAtom<ca::AudioDelayAtom>(commonAtoms()->getAudioDelayAtomClass());
        // By the ring's sizing, 2 ms are 3 x 96 + 32 = 320 frames, rounded up to 512. A run of
        // 2048 frames goes round four times.
        atom->applyMaxDelayTime(0.002);
        return DescriptionBuilder()
            .in(audioCode(channels))
            .in(audioCode(1), 3)
            .out(audioCode(channels))
            .atom(atom.get())
            .makeWith<ca::AudioDelayProcessor>();
    };
}

// Each processor runs over the same input cut into different blocks, and its output may not depend
// on the cuts. State lost or counted twice at a block edge would show here.
TEST(ShapingProcessors, EveryProcessorIsBlockSizeIndependent)
{
    // From single frames to random lengths; 7 and 333 are odd, so blocks also start and end off
    // any even grid.
    const std::vector<std::vector<int32_t>> sizes{{1}, {7}, {64}, {333}, randomBlockSizes(86, 2048, 300)};
    const auto constant = [](float v) { return Source{1, [v](int64_t, uint32_t) { return v; }, true}; };
    const auto moving = [](float lo, float hi) {
        // The division is of integers, so the value holds for five frames and then steps. It stays
        // between lo and hi, as the wave is within -1 and 1.
        return Source{1, [lo, hi](int64_t n, uint32_t) { return lo + (hi - lo) * (0.5f + 0.5f * wave(n / 5, 0)); }};
    };
    struct Case {
        const char* name;
        RigMaker rig;
    };
    const Case cases[] = {
        {"delay, mono, steady",
         shapeRig(shortDelay(1), {{1, wave}, constant(30.3f / 48000.0f), constant(0.7f), constant(0.6f)})},
        {"delay, stereo, steady",
         shapeRig(shortDelay(2), {{2, wave}, constant(50.9f / 48000.0f), constant(1.0f), moving(-0.9f, 0.9f)})},
        {"delay, quad, moving",
         shapeRig(shortDelay(4), {{4, wave}, moving(0.0f, 0.0015f), moving(0.0f, 1.0f), constant(0.5f)})},
        {"bend curve", shapeRig(
                           [] {
                               return DescriptionBuilder()
                                   .in(audioCode(2), 2)
                                   .out(audioCode(2))
                                   .makeWith<ca::BendCurveAtomProcessor>();
                           },
                           {{2, wave}, moving(-1.0f, 1.0f)})},
        {"envelope follower", shapeRig(
                                  [] {
                                      // The attack moves down towards 0 and up to 10 ms, while the
                                      // release stays constant.
                                      return DescriptionBuilder()
                                          .in(audioCode(2))
                                          .in(audioCode(1), 2)
                                          .out(audioCode(2))
                                          .makeWith<ca::EnvelopeFollowerProcessor>();
                                  },
                                  {{2, wave}, moving(0.0f, 0.01f), constant(0.05f)})},
        {"mix", shapeRig(
                    [] {
                        // The second input is the same wave seven frames ahead at half level, so
                        // the two can be told apart at every amount.
                        return DescriptionBuilder()
                            .in(audioCode(2), 2)
                            .in(audioCode(1))
                            .out(audioCode(2))
                            .makeWith<ca::MixAtomProcessor>();
                    },
                    {{2, wave}, {2, [](int64_t n, uint32_t c) { return wave(n + 7, c) * 0.5f; }}, moving(0.0f, 1.0f)})},
        {"pan",
         shapeRig(
             [] { return DescriptionBuilder().in(audioCode(1), 2).out(audioCode(2)).makeWith<ca::PanAtomProcessor>(); },
             {{1, wave}, moving(-1.0f, 1.0f)})},
        {"slew rate", shapeRig(
                          [] {
                              // A square wave that flips every 100 frames, opposite on
                              // neighbouring channels. At 5000 per second a flip of 2 is followed
                              // within 20 frames; at 100 per second it isn't reached before the
                              // next one, so both limited and settled stretches occur.
                              return DescriptionBuilder()
                                  .in(audioCode(4))
                                  .in(audioCode(1))
                                  .out(audioCode(4))
                                  .makeWith<ca::SlewRateProcessor>();
                          },
                          {{4, [](int64_t n, uint32_t c) { return (n / 100 + c) % 2 == 0 ? 1.0f : -1.0f; }},
                           moving(100.0f, 5000.0f)})},
    };
    // Expected, not asserted, so one processor that fails doesn't keep the others from being
    // checked.
    for (const Case& c : cases)
        EXPECT_TRUE(sameInAnyBlockSize(c.rig, 2048, sizes)) << c.name;
}

} // namespace
