// The envelope and dynamics processors through the atom bench: the AHDSR's
// stages, shapes, gate rules, quick paths and block-size independence; the
// exponential decay against its closed form; the soft knee, limiter,
// detector and feedback compressor against their formulas in double; times
// and thresholds that would make a one-pole diverge or a gain NaN.
#include "engine/model/common_atoms/dynamics/DynamicsAtomProcessors.h"
#include "engine/model/common_atoms/dynamics/EnvelopeAtomProcessors.h"

#include "testing/atoms/AtomBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

// Type codes shared by both ends of a link: each is given to DescriptionBuilder for the
// processor's port and to bench.events for the source connected to it, so a change has to reach
// both.
constexpr uint32_t kBool = 25;
constexpr uint32_t kFloatEvents = 9;
constexpr uint32_t kInt = 24;
// NaN compares false with every number, so a test such as t <= 0 lets it through. That is why it
// stands beside zero and negative values in the time cases below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Looks at channel 0 only, over the first frames samples. With frames at 0 it returns true, so
// callers pass the length they actually ran.
bool allFinite(const AudioBuffer& buffer, int32_t frames)
{
    for (float v : channel(buffer, 0, frames))
        if (!std::isfinite(v))
            return false;
    return true;
}

// ---- AHDSR

struct AhdsrSettings {
    // The field order matters: envelopeInBlocks fills this struct by position. The defaults give
    // 480-sample attack, decay and release at 48 kHz, no hold, straight segments and a sustain of
    // half.
    float attack = 0.01f, attackShape = 0.0f, hold = 0.0f, decay = 0.01f, decayShape = 0.0f, sustain = 0.5f,
          release = 0.01f, releaseShape = 0.0f;
};

// An AHDSR with constant controls and a gate source.
struct Ahdsr {
    // Builds the processor with the gate on input 0 and the eight controls on inputs 1 to 8, then
    // links each to a source obtained from the bench. Output 0 is the envelope and output 1 the
    // active flag.
    Ahdsr(AtomBench& bench, const AhdsrSettings& s)
        : processor(DescriptionBuilder().in(kBool).in(0, 8).out(0).out(kBool).make<ca::AhdsrAtomProcessor>()),
          gate(&bench.events(kBool))
    {
        bench.connect(*processor, 0, *gate);
        // This order is the processor's input order, shifted by one for the gate. Tests rely on it
        // when they change a control later: controls[5] is the sustain, on input 6.
        const float values[8] = {s.attack,     s.attackShape, s.hold,    s.decay,
                                 s.decayShape, s.sustain,     s.release, s.releaseShape};
        for (uint32_t i = 0; i < 8; ++i) {
            controls[i] = &bench.audio(1);
            setConstant(*controls[i], {values[i]});
            bench.connect(*processor, i + 1, *controls[i]);
        }
    }
    const AudioBuffer& out() const { return *resolve(processor->getOutport(0)); }
    std::vector<BoolAt> active() const { return bools(processor->getOutport(1)); }

    std::unique_ptr<ca::AhdsrAtomProcessor> processor;
    // The gate and the controls point at sources handed out by the bench, so each test declares
    // its bench before this struct and the bench is destroyed after it.
    EventOutport* gate;
    AudioOutport* controls[8] = {};
};

// Applies the processor's own curve to its own result, as the envelope does for a shaped segment.
// With shape 1, where f(x) = x(2 - x), 0.5 becomes 0.75 and then 0.9375.
float twice(float x, float s) { return ca::AhdsrAtomProcessor::curve(ca::AhdsrAtomProcessor::curve(x, s), s); }

TEST(AhdsrAtomProcessor, StartsIdleWithAFalseAndOutputsAConstantZero)
{
    AtomBench bench(64);
    Ahdsr env(bench, {});
    // Read before any run, so the first false comes from setting the processor up, not from
    // processing a block.
    EXPECT_EQ(env.active(), (std::vector<BoolAt>{{0, false}}));
    ASSERT_TRUE(bench.run(*env.processor));
    EXPECT_TRUE(env.out().isConstant());
    EXPECT_EQ(sampleAt(env.out(), 0, 0), 0.0f);
}

TEST(AhdsrAtomProcessor, ShortAttacksGoStraightToHoldAndReachOneInAGroup)
{
    struct Case {
        double rate;
        float attack;
        bool skips;
    };
    // Two conditions skip the attack. At 48 and 96 kHz the limit lies between 1.1 and 1.2 ms,
    // whatever the sample count. At 22.05 kHz 1.5 ms is longer than that but only 33 samples, a
    // step of 4 / 33 = 0.12 per group, so it skips too; 2 ms gives 4 / 44.1 = 0.09 and does not.
    const Case cases[] = {
        {48000.0, 0.0f, true},    {48000.0, 0.0011f, true}, {48000.0, 0.0012f, false},
        {96000.0, 0.0011f, true}, {22050.0, 0.0015f, true}, // 33 samples: a step above 0.1
        {22050.0, 0.002f, false}, {48000.0, -1.0f, true},   {48000.0, kNaN, true},
    };
    for (const Case& c : cases) {
        AtomBench bench(64, c.rate);
        AhdsrSettings s;
        s.attack = c.attack;
        // A hold of one second keeps the stage at kHold after the first group, so the stage check
        // can see it.
        s.hold = 1.0f;
        Ahdsr env(bench, s);
        pushBool(*env.gate, at(0), true);
        ASSERT_TRUE(bench.run(*env.processor, 4));
        const std::vector<float> ramp = channel(env.out(), 0, 4);
        if (c.skips) {
            EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kHold) << c.attack << " at " << c.rate;
            // Exact comparison works because quarters have exact float values: the group rises
            // linearly from 0 to 1 over its four frames.
            EXPECT_EQ(ramp, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f})) << c.attack << " at " << c.rate;
        } else {
            EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kAttack) << c.attack << " at " << c.rate;
            // Without the skip, frame 3 holds one attack step: 4 / 57.6 = 0.069 for 1.2 ms at 48
            // kHz, 0.091 for 2 ms at 22.05 kHz.
            EXPECT_LT(ramp[3], 0.1f);
        }
        // The active flag goes true at the gate's frame on both paths, so skipping the attack
        // stage must not skip the event.
        EXPECT_EQ(env.active(), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}, {0, true}}));
    }
}

TEST(AhdsrAtomProcessor, AGroupTakesOneGateEventAndTheNextGroupTheSecond)
{
    // Both events fall inside the first group of four frames. The second must be kept for frames 4
    // to 7, not dropped or merged with the first.
    AtomBench bench(64);
    AhdsrSettings s;
    s.attack = 1.0f;
    s.release = 1.0f;
    Ahdsr env(bench, s);
    pushBool(*env.gate, at(0), true);
    pushBool(*env.gate, at(1), false);
    ASSERT_TRUE(bench.run(*env.processor));
    // One group's share of a one-second segment, about 0.0000833. The release scales the level it
    // starts from, so after its first group the output is (1 - step) times the level the attack
    // had reached.
    const float step = static_cast<float>(4.0 / 48000.0);
    const std::vector<float> out = channel(env.out(), 0, 8);
    EXPECT_FLOAT_EQ(out[3], step) << "the first group attacks";
    EXPECT_FLOAT_EQ(out[7], (1.0f - step) * step) << "the second releases from there";
    EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kRelease);
}

TEST(AhdsrAtomProcessor, AGateOffAtExactlyZeroReturnsToIdleWithoutAnEvent)
{
    AtomBench bench(64);
    Ahdsr env(bench, {});
    // The envelope never left zero, so there is nothing to release: the stage stays idle and no
    // second false follows the initial one.
    pushBool(*env.gate, at(10), false);
    ASSERT_TRUE(bench.run(*env.processor));
    EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kIdle);
    EXPECT_EQ(env.active(), (std::vector<BoolAt>{{EventTime::kCarriedOver, false}}));
    for (float v : channel(env.out(), 0, 64))
        ASSERT_EQ(v, 0.0f);
}

TEST(AhdsrAtomProcessor, SegmentsFollowTheCurveTwice)
{
    for (float shape : {0.0f, 1.0f, -0.5f}) {
        AtomBench bench(256);
        AhdsrSettings s;
        s.attack = 0.05f; // 600 groups at 48 kHz
        s.attackShape = shape;
        Ahdsr env(bench, s);
        pushBool(*env.gate, at(0), true);
        ASSERT_TRUE(bench.run(*env.processor));
        const std::vector<float> out = channel(env.out(), 0, 256);
        // The phase gained per group: 4 frames out of 2400, or 1/600. The 64 groups of the block
        // reach a phase of only 0.107, so the whole block lies inside the attack.
        const auto a = static_cast<float>(4.0 / 48000.0) / 0.05f;
        for (int32_t group = 0; group < 64; ++group) {
            // A group ramps to its end value, so its last frame, group * 4 + 3, carries the phase
            // after group + 1 steps.
            const float phase = static_cast<float>(group + 1) * a;
            const auto expected = static_cast<double>(shape == 0.0f ? phase : twice(phase, shape));
            ASSERT_NEAR(out[static_cast<size_t>(group) * 4 + 3], expected, 1e-5) << "shape " << shape;
        }
        // The loop above takes its expected values from the processor's own curve function, so it
        // can't notice an error in that function. This checks one point against the written
        // formula: x = 10/600 = 0.01667 gives y = 0.03306 and an output of about 0.0650.
        if (shape == 1.0f) {
            const float x = 10.0f * a;
            const float y = x * (2.0f - x);
            EXPECT_NEAR(out[9 * 4 + 3], y * (2.0f - y), 1e-5) << "f(x) = x(2 - x), twice";
        }
    }
}

// The groups after which each stage was current, gate on at 0 and off in
// the fourth group of sustain (a stage of n groups counts n - 1; float
// phase sums may add a group).
std::vector<int32_t> stageLengths(double rate, const AhdsrSettings& s)
{
    // Blocks of four frames are exactly one group, so the stage can be read after every group.
    AtomBench bench(4, rate);
    Ahdsr env(bench, s);
    // Indexed by stage number: 0 idle, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release.
    std::vector<int32_t> lengths(6, 0);
    pushBool(*env.gate, at(0), true);
    // The cap ends the loop if the envelope never returns to idle; the length checks then fail
    // instead of the test hanging.
    for (int32_t group = 0; group < 100000; ++group) {
        bench.run(*env.processor, 4);
        const int32_t stage = env.processor->stage();
        ++lengths[static_cast<size_t>(stage)];
        // The idle group is counted before leaving, which is why the caller expects lengths[0] to
        // be 1.
        if (stage == ca::AhdsrAtomProcessor::kIdle)
            break;
        // The new block has to begin before the gate-off is pushed, so that the event belongs to
        // the next run. The count was raised above, so 3 here means that three sustain groups are
        // done and the fourth takes the event.
        bench.beginBlock();
        if (stage == ca::AhdsrAtomProcessor::kSustain && lengths[4] == 3)
            pushBool(*env.gate, at(0), false);
    }
    return lengths;
}

TEST(AhdsrAtomProcessor, StageLengthsMatchTheirTimesAtEitherRate)
{
    AhdsrSettings s;
    s.attack = 0.01f;
    s.hold = 0.02f;
    s.decay = 0.03f;
    s.release = 0.04f;
    for (double rate : {48000.0, 96000.0}) {
        const std::vector<int32_t> lengths = stageLengths(rate, s);
        // Groups per second: 12000 at 48 kHz, so the four times should last about 120, 240, 360
        // and 480 groups, and twice that at 96 kHz. The tolerance of 2 covers the missing first
        // group and rounding of the phase sum.
        const double groups = rate / 4.0;
        EXPECT_NEAR(lengths[1], 0.01 * groups, 2.0) << rate;
        EXPECT_NEAR(lengths[2], 0.02 * groups, 2.0) << rate;
        EXPECT_NEAR(lengths[3], 0.03 * groups, 2.0) << rate;
        EXPECT_NEAR(lengths[5], 0.04 * groups, 2.0) << rate;
        EXPECT_EQ(lengths[0], 1) << "ended";
    }
}

TEST(AhdsrAtomProcessor, TimesOfZeroNegativeOrNaNEndTheirStageInOneGroupWithFiniteOutput)
{
    for (float t : {0.0f, -0.5f, kNaN}) {
        AtomBench bench(64);
        AhdsrSettings s;
        // The attack is fixed at zero and not set to t, because the attack has its own rule for
        // short times, tested above. Here the first group rises to 1 and the next two spend the
        // hold and the decay.
        s.attack = 0.0f;
        s.hold = t;
        s.decay = t;
        s.release = t;
        Ahdsr env(bench, s);
        pushBool(*env.gate, at(0), true);
        ASSERT_TRUE(bench.run(*env.processor));
        EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kSustain) << t;
        EXPECT_TRUE(allFinite(env.out(), 64)) << t;
        // Frame 11 is the last of the third group: frames 0 to 3 rise, 4 to 7 hold and 8 to 11
        // decay onto the sustain exactly.
        EXPECT_EQ(sampleAt(env.out(), 11, 0), 0.5f) << "hold, decay, then the sustain: " << t;
        bench.beginBlock();
        pushBool(*env.gate, at(0), false);
        ASSERT_TRUE(bench.run(*env.processor));
        EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kIdle) << t;
        EXPECT_TRUE(allFinite(env.out(), 64)) << t;
        // The release also takes a single group, so frame 3 is already exactly zero, and the false
        // is stamped with that group's first frame.
        EXPECT_EQ(sampleAt(env.out(), 3, 0), 0.0f) << t;
        EXPECT_EQ(env.active().back(), (BoolAt{0, false})) << t;
    }
}

TEST(AhdsrAtomProcessor, SustainOnAConstantLevelOutputsItsConstant)
{
    AtomBench bench(64);
    AhdsrSettings s;
    s.attack = 0.0f;
    s.decay = 0.0f;
    Ahdsr env(bench, s);
    pushBool(*env.gate, at(0), true);
    ASSERT_TRUE(bench.run(*env.processor));
    ASSERT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kSustain);
    // The first block still contains the rise and the decay, so only a second block that lies
    // wholly in sustain can be published as a constant.
    bench.beginBlock();
    ASSERT_TRUE(bench.run(*env.processor));
    EXPECT_TRUE(env.out().isConstant());
    EXPECT_EQ(sampleAt(env.out(), 0, 0), 0.5f);
}

TEST(AhdsrAtomProcessor, AReleaseAfterAChangedConstantSustainStartsFromWhatWasOutput)
{
    AtomBench bench(64);
    AhdsrSettings s;
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.release = 1.0f;
    Ahdsr env(bench, s);
    pushBool(*env.gate, at(0), true);
    ASSERT_TRUE(bench.run(*env.processor));
    bench.beginBlock();
    // Moves the sustain level while the envelope is held, so this block goes through the constant
    // path with a value other than the one the decay ended on.
    setConstant(*env.controls[5], {0.3f});
    ASSERT_TRUE(bench.run(*env.processor));
    ASSERT_TRUE(env.out().isConstant());
    EXPECT_EQ(sampleAt(env.out(), 0, 0), 0.3f);
    bench.beginBlock();
    pushBool(*env.gate, at(0), false);
    ASSERT_TRUE(bench.run(*env.processor));
    // The constant path must also store the level it put out. If it kept the old 0.5, the release
    // would start there and break this bound.
    for (float v : channel(env.out(), 0, 64))
        ASSERT_LE(v, 0.3f) << "no jump back to the old sustain";
    // 64 frames are 16 groups of a 12000-group release, so the level drops by only about 0.1
    // percent, from 0.3 to 0.2996. This rules out a release that starts too low.
    EXPECT_GT(sampleAt(env.out(), 63, 0), 0.29f);
}

TEST(AhdsrAtomProcessor, DeactivatePushesOneFalse)
{
    AtomBench bench(64);
    Ahdsr env(bench, {});
    pushBool(*env.gate, at(0), true);
    ASSERT_TRUE(bench.run(*env.processor));
    ASSERT_TRUE(env.processor->isActive());
    env.processor->deactivate();
    // The true from the run now counts as carried over, and the only new event is the false at
    // frame 0. A second call finds the envelope idle and must leave the list unchanged.
    EXPECT_EQ(env.active(), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}, {0, false}}));
    env.processor->deactivate();
    EXPECT_EQ(env.active(), (std::vector<BoolAt>{{EventTime::kCarriedOver, true}, {0, false}})) << "once";
    EXPECT_EQ(env.processor->stage(), ca::AhdsrAtomProcessor::kIdle);
    EXPECT_EQ(env.processor->lastValue(), 0.0f);
}

// The envelope over 2048 frames run in blocks of the sizes given, cycled:
// gate events at fixed frames, constant controls.
std::vector<float> envelopeInBlocks(const std::vector<int32_t>& sizes)
{
    // The bench is made for 512 frames, so no entry in sizes may be larger.
    AtomBench bench(512);
    AhdsrSettings s{0.004f, 0.3f, 0.002f, 0.005f, -0.4f, 0.6f, 0.006f, 0.8f};
    Ahdsr env(bench, s);
    // No two of these frames share a group of four. A group takes one event, so two in the same
    // group would make the result depend on where the blocks are cut.
    const std::pair<int64_t, bool> events[] = {{10, true}, {900, false}, {1400, true}, {1800, false}};
    std::vector<float> out;
    int64_t start = 0;
    for (size_t b = 0; start < 2048; ++b) {
        // The last block is trimmed to end at 2048. Sizes {7, 3} reach 2040 after 204 rounds, then
        // run 7 frames and finally 1 in place of 3.
        const auto frames = static_cast<int32_t>(std::min<int64_t>(sizes[b % sizes.size()], 2048 - start));
        bench.beginBlock();
        // Each event goes to the one block whose half-open range holds it, with its frame counted
        // from that block's start: frame 900 in blocks of 512 is frame 388 of the second block.
        for (const auto& [frame, on] : events)
            if (frame >= start && frame < start + frames)
                pushBool(*env.gate, at(static_cast<int32_t>(frame - start)), on);
        bench.run(*env.processor, frames);
        const std::vector<float> block = channel(env.out(), 0, frames);
        out.insert(out.end(), block.begin(), block.end());
        start += frames;
    }
    return out;
}

// A group is computed at its first frame, so a gate event inside a group
// that began in an earlier block waits for the next group (and a group's
// second event, at a block's end, changes the stage at once); with one gate
// event a group, blocks of whole groups line up.
TEST(AhdsrAtomProcessor, BlocksOfWholeGroupsGiveWhatOneBlockGives)
{
    // All these sizes are multiples of four, so groups start at the same frames in every run and
    // the samples must be equal bit for bit.
    const std::vector<float> whole = envelopeInBlocks({512});
    for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{4}, {64, 12}, {8, 256, 20}})
        EXPECT_EQ(envelopeInBlocks(sizes), whole) << sizes.size() << " sizes from " << sizes.front();
    // Blocks of 7 and 3 frames cut through groups, so a gate may take effect at another group and
    // the samples can't be compared with the whole run. Only the length and the size of each step
    // are checked.
    const std::vector<float> odd = envelopeInBlocks({7, 3});
    EXPECT_EQ(odd.size(), whole.size());
    for (size_t j = 1; j < odd.size(); ++j)
        ASSERT_LE(std::fabs(odd[j] - odd[j - 1]), 0.05f) << "ramps carried across blocks: no jump at " << j;
}

// ---- exponential decay

struct Decay {
    // Input 2, the attack, stays unconnected unless withAttack is set, and attackTime is then
    // ignored. An unconnected attack makes a trigger jump straight to its peak.
    Decay(AtomBench& bench, float decayTime, bool withAttack, float attackTime = 0.0f)
        : processor(DescriptionBuilder().in(kFloatEvents).in(0, 2).out(0).make<ca::ExponentialDecayAtomProcessor>()),
          trigger(&bench.events(kFloatEvents))
    {
        bench.connect(*processor, 0, *trigger);
        AudioOutport& decay = bench.audio(1);
        setConstant(decay, {decayTime});
        bench.connect(*processor, 1, decay);
        if (withAttack) {
            AudioOutport& attack = bench.audio(1);
            setConstant(attack, {attackTime});
            bench.connect(*processor, 2, attack);
        }
        processor->activate();
    }
    std::vector<float> out(int32_t frames) const { return channel(*resolve(processor->getOutport(0)), 0, frames); }

    std::unique_ptr<ca::ExponentialDecayAtomProcessor> processor;
    EventOutport* trigger;
};

TEST(ExponentialDecayAtomProcessor, JumpsToThePeakThenFallsFortyDecibelsPerDecayTime)
{
    AtomBench bench(4800);
    Decay decay(bench, 0.1f, false);
    pushFloat(*decay.trigger, at(0), 0.5f);
    ASSERT_TRUE(bench.run(*decay.processor));
    const std::vector<float> out = decay.out(4800);
    EXPECT_EQ(out[0], 0.5f) << "one sample without an attack";
    // The decay time is the time to fall by 40 dB, a factor of 0.01, and here it is 4800 samples:
    // at n = 2400 the level is a tenth of the peak, 0.05. The ratio is compared, not the
    // difference, so small late values are held to the same relative error.
    for (size_t n = 1; n < out.size(); n += 97) {
        const double expected = 0.5 * std::pow(0.01, static_cast<double>(n) / 4800.0);
        ASSERT_NEAR(static_cast<double>(out[n]) / expected, 1.0, 1e-3) << n;
    }
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(out[4799]) / 0.5), -40.0, 0.05);
}

TEST(ExponentialDecayAtomProcessor, RisesToThePeakThenFallsAndRetriggersFromTheCurrentValue)
{
    AtomBench bench(2048);
    Decay decay(bench, 0.02f, true, 0.005f);
    pushFloat(*decay.trigger, at(0), 0.5f);
    ASSERT_TRUE(bench.run(*decay.processor));
    std::vector<float> out = decay.out(2048);
    // Finds the first frame with the largest value, where rise turns into fall. The peak must be
    // hit exactly, with no overshoot, and each side must be strictly monotonic.
    size_t top = 0;
    for (size_t n = 1; n < out.size(); ++n)
        if (out[n] > out[top])
            top = n;
    EXPECT_EQ(out[top], 0.5f);
    EXPECT_GT(top, 10u) << "an attack of 5 ms";
    for (size_t n = 1; n <= top; ++n)
        ASSERT_GT(out[n], out[n - 1]) << n;
    for (size_t n = top + 1; n < out.size(); ++n)
        ASSERT_LT(out[n], out[n - 1]) << n;

    const float before = out.back();
    bench.beginBlock();
    pushFloat(*decay.trigger, at(0), 0.8f);
    ASSERT_TRUE(bench.run(*decay.processor));
    out = decay.out(64);
    EXPECT_GT(out[0], before);
    // Half of the new peak is a loose upper bound: it only tells a gradual rise over 240 samples
    // from a jump.
    EXPECT_LT(out[0], 0.8f * 0.5f) << "rising from the current value, not from 0 or to the peak at once";
}

TEST(ExponentialDecayAtomProcessor, APeakAboveTheRiseTargetIsNeverReached)
{
    AtomBench bench(1024);
    // The rise heads for 1.5, so a peak of 2 is out of its reach and the fall never starts. The
    // four blocks hold 4096 samples against an attack of 48, enough to settle within 1e-4 of 1.5.
    Decay decay(bench, 0.01f, true, 0.001f);
    pushFloat(*decay.trigger, at(0), 2.0f);
    for (int block = 0; block < 4; ++block) {
        ASSERT_TRUE(bench.run(*decay.processor));
        for (float v : decay.out(1024))
            ASSERT_LE(v, 1.5f);
        // Starts a new block after the first run, so the trigger pushed once above is not
        // delivered again.
        bench.beginBlock();
    }
    EXPECT_FALSE(decay.processor->isFalling());
    EXPECT_NEAR(decay.processor->value(), 1.5f, 1e-4f);
}

TEST(ExponentialDecayAtomProcessor, SilentWithoutTriggersAndNegativeOrNaNTimesAreImmediate)
{
    for (float t : {0.0f, -1.0f, kNaN}) {
        AtomBench bench(64);
        Decay decay(bench, t, true, t);
        // A block with no trigger yet must be published as a constant, even when both times are
        // NaN.
        ASSERT_TRUE(bench.run(*decay.processor));
        EXPECT_TRUE(resolve(decay.processor->getOutport(0))->isConstant());
        bench.beginBlock();
        pushFloat(*decay.trigger, at(3), 0.7f);
        ASSERT_TRUE(bench.run(*decay.processor));
        const std::vector<float> out = decay.out(64);
        EXPECT_EQ(out[3], 0.7f) << t;
        EXPECT_EQ(out[4], 0.0f) << "an immediate fall: " << t;
        // After the immediate fall the value is exactly zero, so the next block without a trigger
        // goes back to the constant output.
        bench.beginBlock();
        ASSERT_TRUE(bench.run(*decay.processor));
        EXPECT_TRUE(resolve(decay.processor->getOutport(0))->isConstant()) << t;
    }
}

// ---- soft knee

// The curve in double of float settings.
double softKneeDb(double x, float tlf, float slf, float klf, float thf, float shf, float khf)
{
    // The settings come in as float and are widened here, so 0.8f stays the rounded value the
    // processor also gets and only the arithmetic differs in precision.
    const auto tl = static_cast<double>(tlf), sl = static_cast<double>(slf), kl = static_cast<double>(klf);
    const auto th = static_cast<double>(thf), sh = static_cast<double>(shf), kh = static_cast<double>(khf);
    double u = std::max(0.0, tl - x);
    // Within kl of the threshold the straight line becomes a parabola that is zero at tl + kl.
    // With tl = -40 and kl = 6, x = -42 gives 0.25 / 6 * 8 * 8 = 2.67 instead of 2. With kl = 0
    // the condition is false for every u, so nothing is divided by zero.
    if (u < kl)
        u = 0.25 / kl * std::pow(std::max(0.0, kl + tl - x), 2);
    double o = std::max(0.0, x - th);
    if (o < kh)
        o = 0.25 / kh * std::pow(std::max(0.0, kh + x - th), 2);
    // The result is a gain in dB: the distance below the lower threshold adds, the distance above
    // the upper one subtracts. For the first case below, x = -60 gives 20 * 2 = 40 dB and x = -3
    // gives -7 * 0.75 = -5.25 dB.
    return u * sl - o * sh;
}

struct Knee {
    // Input 0 is the level; inputs 1 to 6 are tl, sl, kl, th, sh and kh in that order. The sources
    // start without values, so each test fills all seven before it runs.
    Knee(AtomBench& bench)
        : processor(DescriptionBuilder().in(0, 7).out(0).make<ca::DynamicsGainComputerAtomProcessor>())
    {
        for (uint32_t i = 0; i < 7; ++i) {
            inputs[i] = &bench.audio(1);
            bench.connect(*processor, i, *inputs[i]);
        }
    }
    const AudioBuffer& out() const { return *resolve(processor->getOutport(0)); }

    std::unique_ptr<ca::DynamicsGainComputerAtomProcessor> processor;
    AudioOutport* inputs[7] = {};
};

TEST(DynamicsGainComputerAtomProcessor, TheStaticCurveIsTheFormulaWithConstantOrPerSampleSettings)
{
    struct Case {
        float tl, sl, kl, th, sh, kh;
    };
    const Case cases[] = {
        {-40.0f, 2.0f, 0.0f, -10.0f, 0.75f, 0.0f}, // hard knees: expander and compressor
        {-40.0f, 1.5f, 6.0f, -12.0f, 0.8f, 10.0f},
        {-30.0f, 0.0f, 4.0f, -20.0f, 0.0f, 4.0f}, // no slopes: unity
    };
    for (const Case& c : cases) {
        // Per-sample settings repeat the same value in each frame, so both forms must give the
        // same curve however the processor reads its controls.
        for (bool perSample : {false, true}) {
            AtomBench bench(20);
            Knee knee(bench);
            const float settings[6] = {c.tl, c.sl, c.kl, c.th, c.sh, c.kh};
            setFrames(*knee.inputs[0], 20, [](int32_t j, uint32_t) { return -60.0f + 3.0f * static_cast<float>(j); });
            for (uint32_t i = 0; i < 6; ++i) {
                if (perSample)
                    setFrames(*knee.inputs[i + 1], 20, [&](int32_t, uint32_t) { return settings[i]; });
                else
                    setConstant(*knee.inputs[i + 1], {settings[i]});
            }
            ASSERT_TRUE(bench.run(*knee.processor));
            for (int32_t j = 0; j < 20; ++j) {
                const double x = -60.0 + 3.0 * j;
                const double expected = softKneeDb(x, c.tl, c.sl, c.kl, c.th, c.sh, c.kh);
                // The output is a linear gain and the formula gives dB, so the sample is converted
                // before comparing.
                ASSERT_NEAR(20.0 * std::log10(static_cast<double>(sampleAt(knee.out(), j, 0))), expected, 1e-5)
                    << "x " << x << (perSample ? " per sample" : " constant");
                // With both slopes zero the gain must be exactly 1, not merely close, so the
                // signal is left unaltered.
                if (c.sl == 0.0f && c.sh == 0.0f) {
                    ASSERT_EQ(sampleAt(knee.out(), j, 0), 1.0f);
                }
            }
        }
    }
}

TEST(DynamicsGainComputerAtomProcessor, TheKneeJoinsTheStraightPart)
{
    // At x = -2 the overshoot is 8, equal to the knee, and the parabola agrees: 0.25 / 8 * 16 * 16
    // = 8. At x = -45 the lower side gives 0.25 / 5 * 10 * 10 = 5. At -25 both parabolas are
    // clamped to zero, so the gain is 0 dB.
    const ca::SoftKnee knee{-40.0f, 2.0f, 5.0f, -10.0f, 0.5f, 8.0f};
    EXPECT_FLOAT_EQ(knee.gainDb(-10.0f + 8.0f), -8.0f * 0.5f) << "o = Kh from both branches";
    EXPECT_FLOAT_EQ(knee.gainDb(-40.0f - 5.0f), 5.0f * 2.0f) << "u = Kl from both branches";
    EXPECT_FLOAT_EQ(knee.gainDb(-25.0f), 0.0f);
}

TEST(DynamicsGainComputerAtomProcessor, ConstantInputsGiveAConstantGainAndNoHelperPublishesNothing)
{
    AtomBench bench(64);
    Knee knee(bench);
    // A level of 0 dB lies 10 dB above the upper threshold with slope 0.5 and no knee, hence the
    // -5 dB expected below.
    const float settings[7] = {0.0f, -40.0f, 1.0f, 0.0f, -10.0f, 0.5f, 0.0f};
    for (uint32_t i = 0; i < 7; ++i)
        setConstant(*knee.inputs[i], {settings[i]});
    ASSERT_TRUE(bench.run(*knee.processor));
    EXPECT_TRUE(knee.out().isConstant());
    EXPECT_NEAR(sampleAt(knee.out(), 0, 0), std::pow(10.0, -5.0 / 20.0), 1e-6);
    knee.processor->deactivate(); // nothing to write into
    EXPECT_EQ(knee.processor->lowestLevel(), ca::DynamicsGainComputerAtomProcessor::kNoLowest);
}

// ---- limiter

TEST(LimiterGainComputerAtomProcessor, ReleaseZeroFollowsTheTargetAndAZeroThresholdOnSilenceIsUnity)
{
    for (float release : {0.0f, -2.0f, kNaN}) {
        AtomBench bench(64);
        auto limiter = DescriptionBuilder().in(0, 3).out(0).make<ca::LimiterGainComputerAtomProcessor>();
        AudioOutport& level = bench.audio(1);
        AudioOutport& threshold = bench.audio(1);
        AudioOutport& time = bench.audio(1);
        bench.connect(*limiter, 0, level);
        bench.connect(*limiter, 1, threshold);
        bench.connect(*limiter, 2, time);
        // For the first 32 frames the level alternates between twice and half the threshold, so
        // the target gain switches between 0.5 and 1 every sample. Any smoothing would show at
        // once. After that level and threshold are both zero, and 0 / 0 must give 1.
        setFrames(level, 64, [](int32_t j, uint32_t) { return (j % 2 == 0 ? 1.0f : 0.25f) * (j < 32 ? 1.0f : 0.0f); });
        setFrames(threshold, 64, [](int32_t j, uint32_t) { return j < 32 ? 0.5f : 0.0f; });
        setConstant(time, {release});
        ASSERT_TRUE(bench.run(*limiter));
        const AudioBuffer& out = *resolve(limiter->getOutport(0));
        for (int32_t j = 0; j < 64; ++j)
            ASSERT_EQ(sampleAt(out, j, 0), j < 32 && j % 2 == 0 ? 0.5f : 1.0f) << j << " release " << release;
    }
}

TEST(LimiterGainComputerAtomProcessor, RecoveryFollowsTheReleaseOnePole)
{
    AtomBench bench(4800);
    auto limiter = DescriptionBuilder().in(0, 3).out(0).make<ca::LimiterGainComputerAtomProcessor>();
    AudioOutport& level = bench.audio(1);
    AudioOutport& threshold = bench.audio(1);
    AudioOutport& time = bench.audio(1);
    bench.connect(*limiter, 0, level);
    bench.connect(*limiter, 1, threshold);
    bench.connect(*limiter, 2, time);
    // A single loud sample pulls the gain down to 0.1 / 1 at once; the silence after it leaves
    // only the release, which brings the gain to about 0.91 by the end of the block.
    setFrames(level, 4800, [](int32_t j, uint32_t) { return j == 0 ? 1.0f : 0.0f; });
    setConstant(threshold, {0.1f});
    setConstant(time, {0.1f});
    ASSERT_TRUE(bench.run(*limiter));
    const AudioBuffer& out = *resolve(limiter->getOutport(0));
    EXPECT_FLOAT_EQ(sampleAt(out, 0, 0), 0.1f);
    // The distance to 1 shrinks to a tenth in the release time.
    EXPECT_NEAR(1.0f - sampleAt(out, 4799, 0), 0.9 * 0.1, 1e-3);
}

// ---- gain detector

struct Detector {
    // Input 0 is the audio, 1 the attack, 2 the release and 3 the mode. The mode is an event at
    // frame 0, pushed here once, before the first run.
    Detector(AtomBench& bench, uint32_t channels, float attack, float release, int32_t mode)
        : processor(DescriptionBuilder()
                        .in(audioCode(channels))
                        .in(0, 2)
                        .in(kInt)
                        .out(0)
                        .make<ca::GainDetectorAtomProcessor>()),
          input(&bench.audio(channels))
    {
        bench.connect(*processor, 0, *input);
        AudioOutport& a = bench.audio(1);
        AudioOutport& r = bench.audio(1);
        setConstant(a, {attack});
        setConstant(r, {release});
        bench.connect(*processor, 1, a);
        bench.connect(*processor, 2, r);
        EventOutport& modes = bench.events(kInt);
        pushInt(modes, at(0), mode);
        bench.connect(*processor, 3, modes);
    }
    const AudioBuffer& out() const { return *resolve(processor->getOutport(0)); }

    std::unique_ptr<ca::GainDetectorAtomProcessor> processor;
    AudioOutport* input;
};

TEST(GainDetectorAtomProcessor, RmsOfAFullScaleSineSettlesAtMinusThreeDecibels)
{
    for (uint32_t channels : {1u, 2u}) {
        AtomBench bench(4800);
        Detector detector(bench, channels, 0.05f, 0.05f, ca::GainDetectorAtomProcessor::kRmsMode);
        int64_t start = 0;
        for (int block = 0; block < 10; ++block) {
            // start carries the sine's position from block to block, so its phase is continuous
            // and no step disturbs the average. Every channel gets the same signal, so one and two
            // channels must read the same level.
            setFrames(*detector.input, 4800, [start](int32_t j, uint32_t) {
                return static_cast<float>(
                    std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(start + j) / 48000.0));
            });
            ASSERT_TRUE(bench.run(*detector.processor));
            start += 4800;
        }
        // Ten blocks are one second, or 20 times the 0.05 s time, so the average has settled. A
        // stride of 17 against a 48-sample period visits different points of the cycle, so ripple
        // would show.
        for (int32_t j = 4000; j < 4800; j += 17)
            ASSERT_NEAR(sampleAt(detector.out(), j, 0), -3.0103, 0.02) << channels << " channels";
    }
}

TEST(GainDetectorAtomProcessor, PeakModeFollowsTheLargerChannelThroughItsOnePoles)
{
    AtomBench bench(480);
    Detector detector(bench, 2, 0.0f, 0.01f, 0);
    setConstant(*detector.input, {0.5f, -0.25f});
    ASSERT_TRUE(bench.run(*detector.processor));
    // The larger magnitude is 0.5, so the detector reads about -6.02 dB.
    EXPECT_NEAR(sampleAt(detector.out(), 0, 0), 20.0 * std::log10(0.5), 1e-3) << "attack 0: at once";
    bench.beginBlock();
    setConstant(*detector.input, {0.0f, 0.0f});
    ASSERT_TRUE(bench.run(*detector.processor));
    // One release time: e^-1 of the level, within the estimate's error.
    EXPECT_NEAR(sampleAt(detector.out(), 479, 0), 20.0 * std::log10(0.5 * std::exp(-480.0 / 480.0)), 0.01);
    detector.processor->deactivate();
    EXPECT_EQ(detector.processor->envelope(), 0.0f);
}

TEST(GainDetectorAtomProcessor, PerSampleTimesAndNegativeOrNaNTimesStayFinite)
{
    AtomBench bench(600);
    // Built without the Detector struct, which only sets constant times. The mode input stays
    // unconnected, and the levels expected below are those of the peak.
    auto detector = DescriptionBuilder().in(0, 3).in(kInt).out(0).make<ca::GainDetectorAtomProcessor>();
    AudioOutport& input = bench.audio(1);
    AudioOutport& attack = bench.audio(1);
    AudioOutport& release = bench.audio(1);
    bench.connect(*detector, 0, input);
    bench.connect(*detector, 1, attack);
    bench.connect(*detector, 2, release);
    setFrames(input, 600, [](int32_t j, uint32_t) { return j < 300 ? 0.8f : 0.1f; });
    // Negative, NaN and ordinary attacks alternate from sample to sample, so a bad time must not
    // leave anything behind in the envelope that spoils the next sample.
    setFrames(attack, 600, [](int32_t j, uint32_t) { return j % 3 == 0 ? -1.0f : (j % 3 == 1 ? kNaN : 0.001f); });
    setFrames(release, 600, [](int32_t j, uint32_t) { return j % 2 == 0 ? 0.002f : -3.0f; });
    ASSERT_TRUE(bench.run(*detector));
    const AudioBuffer& out = *resolve(detector->getOutport(0));
    EXPECT_TRUE(allFinite(out, 600));
    EXPECT_NEAR(sampleAt(out, 299, 0), 20.0 * std::log10(0.8), 1e-3);
    EXPECT_NEAR(sampleAt(out, 599, 0), 20.0 * std::log10(0.1), 1e-3) << "negative releases are immediate";
}

// ---- feedback compressor

struct Compressor {
    // Input 0 is the audio and inputs 1 to 6 take the values below, with inputs 3 and 4 held at
    // zero in every test. Output 0 is the audio and output 1 the gain.
    Compressor(AtomBench& bench, uint32_t channels, float threshold, float amount, float attack, float release)
        : processor(DescriptionBuilder()
                        .in(audioCode(channels))
                        .in(0, 6)
                        .out(audioCode(channels))
                        .out(0)
                        .make<ca::FeedbackCompressorAtomProcessor>()),
          input(&bench.audio(channels))
    {
        bench.connect(*processor, 0, *input);
        const float values[6] = {threshold, amount, 0.0f, 0.0f, attack, release};
        for (uint32_t i = 0; i < 6; ++i) {
            AudioOutport& control = bench.audio(1);
            setConstant(control, {values[i]});
            bench.connect(*processor, i + 1, control);
        }
    }
    const AudioBuffer& out() const { return *resolve(processor->getOutport(0)); }
    const AudioBuffer& gain() const { return *resolve(processor->getOutport(1)); }

    std::unique_ptr<ca::FeedbackCompressorAtomProcessor> processor;
    AudioOutport* input;
};

TEST(FeedbackCompressorAtomProcessor, AmountZeroPassesTheAudio)
{
    AtomBench bench(128);
    Compressor comp(bench, 2, 0.1f, 0.0f, 0.001f, 0.1f);
    // The second channel runs five samples ahead of the first, so swapped or mixed channels would
    // not pass the comparison.
    setFrames(*comp.input, 128, [](int32_t j, uint32_t c) { return std::sin(0.1f * static_cast<float>(j + 5 * c)); });
    ASSERT_TRUE(bench.run(*comp.processor));
    for (int32_t j = 0; j < 128; ++j) {
        ASSERT_EQ(sampleAt(comp.out(), j, 0), sampleAt(*resolve(comp.input), j, 0)) << j;
        ASSERT_EQ(sampleAt(comp.out(), j, 1), sampleAt(*resolve(comp.input), j, 1)) << j;
        ASSERT_EQ(sampleAt(comp.gain(), j, 0), 1.0f);
    }
}

TEST(FeedbackCompressorAtomProcessor, TheGainFollowsTheCompressedLevelAndAppliesSquared)
{
    AtomBench bench(256);
    Compressor comp(bench, 1, 0.25f, 1.0f, 0.0f, 0.0f);
    setConstant(*comp.input, {1.0f});
    ASSERT_TRUE(bench.run(*comp.processor));
    // Immediate one-poles: g' = 0.25 / max(0.25, g), from g = 1: 0.25, 1, 0.25, ...
    double g = 1.0;
    for (int32_t j = 0; j < 8; ++j) {
        // The gain output at a frame is the one the level was measured with; the audio of that
        // frame uses the gain computed from it, squared. Frame 0 shows gain 1 and output 0.25 *
        // 0.25 = 0.0625, frame 1 shows gain 0.25 and output 1. So the model steps g between the
        // two checks.
        ASSERT_FLOAT_EQ(sampleAt(comp.gain(), j, 0), static_cast<float>(g)) << j;
        g = 0.25 / std::max(0.25, g);
        ASSERT_FLOAT_EQ(sampleAt(comp.out(), j, 0), static_cast<float>(g * g)) << j;
    }
}

TEST(FeedbackCompressorAtomProcessor, FourChannelsProcessTheFirstTwoAndAZeroThresholdStaysFinite)
{
    AtomBench bench(64);
    Compressor comp(bench, 4, 0.0f, 1.0f, 0.001f, 0.01f);
    // All four channels carry sound in the second half, so zeros on channels 2 and 3 come from the
    // processor and not from a silent input.
    setFrames(*comp.input, 64,
              [](int32_t j, uint32_t c) { return j < 32 ? 0.0f : 0.5f + 0.1f * static_cast<float>(c); });
    ASSERT_TRUE(bench.run(*comp.processor));
    EXPECT_TRUE(allFinite(comp.gain(), 64));
    for (int32_t j = 0; j < 64; ++j) {
        ASSERT_EQ(sampleAt(comp.out(), j, 2), 0.0f);
        ASSERT_EQ(sampleAt(comp.out(), j, 3), 0.0f);
        // The gain applied at frame j is published at frame j + 1. The last frame has no successor
        // in this block, so its index is held at j and its audio is not compared.
        const float g = sampleAt(comp.gain(), j + 1 < 64 ? j + 1 : j, 0);
        if (j + 1 < 64) {
            ASSERT_FLOAT_EQ(sampleAt(comp.out(), j, 1), g * g * sampleAt(*resolve(comp.input), j, 1)) << j;
        }
    }
    EXPECT_EQ(sampleAt(comp.gain(), 31, 0), 1.0f) << "0 / 0 gives the target 1";
    // Once there is sound, a zero threshold gives the target 0, so the gain must have begun to
    // fall from 1 by the last frame.
    EXPECT_LT(sampleAt(comp.gain(), 63, 0), 1.0f);
}

} // namespace
