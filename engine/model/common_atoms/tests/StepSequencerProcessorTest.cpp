// The step sequencer's processor through the atom bench and a transport of
// the test's own: free and synced steps, resynchronisation at jumps, the
// groove, resets, step counts, the alignment delay, and rates, counts,
// positions and delays that make no sense.
#include "engine/model/common_atoms/sequencing/StepSequencerAtomProcessor.h"

#include "TransportRig.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/SilentProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace atom_bench;
using transport_rig::beats;
using transport_rig::TransportRig;
namespace ca = zrv::common_atoms;

// Runs the step sequencer block by block and compares the steps it writes with samples worked out
// from the transport's increment. SequencerRig feeds the five inports, advances the transport by
// one block, invokes the processor and turns its output events into Step values. The StepTiming
// tests call the rate, index, boundary and countdown helpers directly, while the StepSequencer
// tests go through the whole processor. Positions are 64-bit integers with 2^32 units to a beat,
// so a quarter beat is 2^30. Jumps and play changes are scheduled on the transport before the run
// that reaches them.
constexpr double kRate = 48000.0;

// A step as written: the absolute sample, the 24.8 time's low byte and the
// index.
struct Step {
    // Block start plus the event's whole sample offset. The fraction is dropped, so an event at
    // offset 100 and 7/256 counts as 100.
    int64_t sample;
    int32_t index;
    bool operator==(const Step&) const = default;
};

// Lets a failed comparison print the sample and index instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Step& s) { return os << "{" << s.sample << ", " << s.index << "}"; }

// Everything one sequencer needs to run. The bench is declared first because the outport
// references below are taken from it, and so it is also destroyed last.
struct SequencerRig {
    AtomBench bench{256, kRate};
    // The order of the in() calls gives the inport numbers: 0 rate, 1 sync, 2 groove, 3 step
    // count, 4 reset. The constructor connects by these numbers.
    std::unique_ptr<ca::StepSequencerAtomProcessor> seq =
        DescriptionBuilder().in(0).in(25).in(25).in(24).in(8).out(24).make<ca::StepSequencerAtomProcessor>();
    AudioOutport& rate = bench.audio(1);
    EventOutport& sync = bench.events(25);
    EventOutport& groove = bench.events(25);
    EventOutport& count = bench.events(24);
    EventOutport& reset = bench.events(8);
    TransportRig transport{kRate, 120.0};

    // The starting values are written at offset 0 before any block runs, so the first block
    // already sees them. The groove starts switched off.
    SequencerRig(float r, int32_t steps, bool synced)
    {
        bench.connect(*seq, 0, rate);
        bench.connect(*seq, 1, sync);
        bench.connect(*seq, 2, groove);
        bench.connect(*seq, 3, count);
        bench.connect(*seq, 4, reset);
        setConstant(rate, {r});
        pushBool(sync, at(0), synced);
        pushBool(groove, at(0), false);
        pushInt(count, at(0), steps);
    }

    // One block: the steps written in it (carried-over events passed by).
    std::vector<Step> block(int32_t frames = 256, const std::function<void()>& inputs = {})
    {
        // Read before the transport advances, since block() moves it on; event offsets are
        // relative to this sample.
        const int64_t start = transport.sample();
        engine::BlockTimeInfo& time = transport.block(frames);
        // The caller's events are pushed after the bench has begun the block, so they belong to
        // the block about to run.
        bench.beginBlock();
        if (inputs)
            inputs();
        EXPECT_TRUE(ProcessCallback::invoke(seq->processCallback(), &time));
        std::vector<Step> steps;
        const auto* buffer = static_cast<const EventBufferBase*>(seq->getOutport(0)->resolveBuffer());
        for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i) {
            IntEvent e{};
            // The buffer hands out untyped storage, so the event is copied into a local rather
            // than read through a cast pointer.
            std::memcpy(&e, buffer->at(i), sizeof e);
            // A carried-over event repeats a value from an earlier block; counting it would report
            // the same step twice. Otherwise the time has 8 fractional bits, and shifting by 8
            // leaves the sample offset.
            if (e.time != EventTime::kCarriedOver)
                steps.push_back({start + (e.time >> 8), e.value});
        }
        // Carried-over events do count here, so the value is also known for blocks without a new
        // step. It is -1 if there is no buffer or no event.
        lastBlockEnd = buffer != nullptr && buffer->getCount() > 0 ? lastValue(*buffer) : -1;
        return steps;
    }
    // `samples` is an absolute end on the transport, not a length: after run(48000), run(48000 +
    // 256) adds 256 samples. The last block is shortened to stop exactly there, for example
    // run(35900) ends with 140 blocks of 256 and one of 60.
    std::vector<Step> run(int64_t samples, int32_t frames = 256)
    {
        std::vector<Step> all;
        while (transport.sample() < samples) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(frames, samples - transport.sample()));
            for (const Step& s : block(n))
                all.push_back(s);
        }
        return all;
    }
    // Needs at least one event: with a count of 0 the index would wrap to 65535. The caller checks
    // this.
    static int32_t lastValue(const EventBufferBase& buffer)
    {
        IntEvent e{};
        std::memcpy(&e, buffer.at(static_cast<uint16_t>(buffer.getCount() - 1)), sizeof e);
        return e.value;
    }

    int32_t lastBlockEnd = -1; // the value of the outport's last event
};

// The first sample of a block-long rig run at or after which the rig's
// transport stands at or past `position`, counting from `from`.
int64_t firstSampleAt(int64_t from, int64_t fromPosition, int64_t step, int64_t position)
{
    // The distance is divided by the step and rounded up, since the position must be reached or
    // passed. With distance 10 and step 4, (10 + 3) / 4 = 3 samples: two samples reach only 8,
    // three reach 12. A position already reached gives `from` itself.
    const int64_t distance = position - fromPosition;
    return from + (distance <= 0 ? 0 : (distance + step - 1) / step);
}

// ---- the shared timing

TEST(StepTiming, RatesStepLengthsAndIndexes)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // A length of 0 means no steps at all. Rates that are positive but extreme are clamped
    // instead, to 1e-4 and 100, as the two checks further down show.
    for (double r : {0.0, -1.0, kNaN, -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(ca::stepLengthOf(r), 0) << r;
    EXPECT_EQ(ca::stepLengthOf(4.0), int64_t{1} << 30);
    EXPECT_EQ(ca::stepLengthOf(1e-30), static_cast<int64_t>(4294967296.0 / 1e-4));
    EXPECT_EQ(ca::stepLengthOf(1e30), static_cast<int64_t>(4294967296.0 / 100.0));
    struct Index {
        int64_t n;
        int32_t count;
        int32_t index;
    };
    // The remainder is floored, so -5 of 4 gives 3 where the % operator would give -1. A count
    // below one gives index 0. For the smallest 64-bit value, 2^63 leaves 2 when divided by 3, so
    // its negative lands on 1.
    for (const Index c : {Index{41, 16, 9}, Index{-5, 4, 3}, Index{-4, 4, 0}, Index{7, 0, 0}, Index{7, -3, 0},
                          Index{std::numeric_limits<int64_t>::min(), 3, 1}})
        EXPECT_EQ(ca::stepIndexOf(c.n, c.count), c.index) << c.n << " of " << c.count;
    // The product would be 2^80; it saturates at the 64-bit limits instead of overflowing.
    EXPECT_EQ(ca::stepBoundaryOf(int64_t{1} << 40, int64_t{1} << 40), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ca::stepBoundaryOf(-(int64_t{1} << 40), int64_t{1} << 40), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ca::clampAlignmentDelay(-1), 0);
    EXPECT_EQ(ca::clampAlignmentDelay(std::numeric_limits<int32_t>::max()), ca::kMostAlignmentDelay);
}

TEST(StepTiming, TheCountdownResynchronisesOntoTheNextBoundaryWithItsGroove)
{
    TransportRig transport(kRate, 120.0);
    transport.groove(1.0, 1.0);
    const BlockTimeInfo& time = transport.block(16);
    ca::StepCountdown countdown;
    // 10.1 beats at 4 steps a beat is 40.4 steps, so the next boundary is step 41 at 10.25 beats,
    // and 0.15 beats remain.
    EXPECT_EQ(countdown.resynchronise(time, beats(10.1), 4.0, false), 41);
    EXPECT_EQ(countdown.remaining, beats(10.25) - beats(10.1));
    EXPECT_EQ(countdown.grooveOffset, 0);
    // Rate 2: the boundary at 10.5 beats is shuffled by an eighth.
    EXPECT_EQ(countdown.resynchronise(time, beats(10.1), 2.0, true), 21);
    // One eighth of a beat in units of 2^32. Step 21 is the off-beat one, at 10.5.
    EXPECT_EQ(countdown.grooveOffset, int64_t{1} << 29);
    // Before zero: step -5 at -1.25 beats.
    EXPECT_EQ(countdown.resynchronise(time, beats(-1.3), 4.0, false), -5);
    EXPECT_GT(countdown.remaining, 0);
    // The next shuffled step after one on the half beat lands on the beat.
    countdown = {};
    countdown.grooveOffset = int64_t{1} << 29;
    // The previous step came at 0.625, which is 0.5 plus its eighth. The next is due at 1.0 with
    // no offset, so the half-beat length less the old eighth leaves 0.375.
    countdown.addShuffled(time, beats(0.625), int64_t{1} << 31);
    EXPECT_EQ(countdown.remaining, beats(0.375));
    EXPECT_EQ(countdown.grooveOffset, 0);
    EXPECT_FALSE(countdown.skip(countdown.remaining)) << "due within the distance";
    // The distance is taken off only when the step lies beyond it: one unit short of the step
    // leaves 1.
    EXPECT_TRUE(countdown.skip(countdown.remaining - 1));
    EXPECT_EQ(countdown.remaining, 1);
}

TEST(StepTiming, WithoutAHistoryTheBlockStandsInUndelayed)
{
    BlockTimeInfo time;
    time.frames = 64;
    time.sampleRate = kRate;
    time.playing = 1;
    time.position = beats(2.0);
    const double tempo = 120.0;
    time.tempo = &tempo;
    // The time info is filled by hand and carries no history, so a delay of 1000 samples has
    // nothing to look back into. The transport then reads as the block itself: playing, at 2
    // beats, and -1 for no jump and no event.
    const ca::DelayedTransport transport(time, 1000);
    EXPECT_TRUE(transport.playingAt(10));
    EXPECT_FALSE(transport.jumpsAt(10));
    EXPECT_EQ(transport.firstJump(), -1);
    EXPECT_EQ(transport.firstEvent(), -1);
    EXPECT_EQ(transport.positionAt(0), beats(2.0));
    EXPECT_GT(transport.positionAt(10), beats(2.0));
}

TEST(StepSequencer, StartsWithIndexZeroAndRefusesADescriptionThatDoesNotFit)
{
    AtomBench bench(64);
    auto seq = DescriptionBuilder().in(0).in(25).in(25).in(24).in(8).out(24).make<ca::StepSequencerAtomProcessor>();
    // Read before any block has run: the outport already holds index 0, so a reader connected to
    // it finds a value from the start.
    const auto* out = static_cast<const EventBufferBase*>(seq->getOutport(0)->resolveBuffer());
    ASSERT_EQ(out->getCount(), 1u);
    IntEvent first{};
    std::memcpy(&first, out->at(0), sizeof first);
    EXPECT_EQ(first.time, 0);
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(seq->getInportCount(), 5u);
    // Only the reset may stay unconnected here; the rate is required.
    EXPECT_TRUE(seq->canRunWithoutInport(4));
    EXPECT_FALSE(seq->canRunWithoutInport(0));
    // An audio port where the sync booleans belong.
    auto wrong =
        DescriptionBuilder().in(0).in(0).in(25).in(24).in(8).out(24).makeWith<ca::StepSequencerAtomProcessor>();
    // A mismatched port type still yields a processor, a silent one, rather than null.
    EXPECT_NE(dynamic_cast<SilentProcessor*>(wrong.get()), nullptr);
}

TEST(StepSequencer, FreeRunningStepsEveryTwelveThousandSamplesWithoutDrift)
{
    // 12000 is not a multiple of 256 or 1024, so steps fall at changing offsets inside the blocks
    // and an error carried from block to block would show.
    for (int32_t frames : {256, 100, 1024}) {
        SCOPED_TRACE(frames);
        SequencerRig rig(4.0f, 4, false);
        const std::vector<Step> steps = rig.run(1000000, frames);
        // Free-running, the rate is in steps per second: 48000 / 4 is 12000 samples. Steps 0 to 83
        // start before sample 1000000, the last at 996000.
        ASSERT_EQ(steps.size(), 84u);
        // The processor begins on index 0 and the first step, at sample 0, already moves to index
        // 1; hence k + 1.
        for (size_t k = 0; k < steps.size(); ++k)
            ASSERT_EQ(steps[k], (Step{static_cast<int64_t>(k) * 12000, static_cast<int32_t>((k + 1) % 4)})) << k;
        EXPECT_EQ(rig.lastBlockEnd, steps.back().index) << "each block ends with the current index";
    }
}

TEST(StepSequencer, SyncedStepsFollowThePlayingTransportOnTheFirstSampleOfEachStep)
{
    SequencerRig rig(4.0f, 16, true);
    rig.transport.playAt(0, true);
    const int64_t step = rig.transport.beatsPerSample();
    const std::vector<Step> steps = rig.run(96000);
    // Synced, the rate counts steps per beat. 96000 samples are 2 seconds, or 4 beats at 120 BPM,
    // so 16 steps fit and the one at beat 4 is no longer inside.
    ASSERT_EQ(steps.size(), 16u);
    // The start (a jump to 0) resynchronises onto step 0.
    for (size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].index, static_cast<int32_t>(k % 16));
        EXPECT_EQ(steps[k].sample, firstSampleAt(0, 0, step, static_cast<int64_t>(k) << 30)) << k;
    }
    EXPECT_NEAR(static_cast<double>(steps[5].sample - steps[4].sample), 6000.0, 1.0) << "0.125 s at 120 BPM";
}

TEST(StepSequencer, AJumpResynchronisesOntoTheNextStepBoundaryWithItsIndex)
{
    // The index is taken from the new position, not counted on from the last step: step 41 is
    // index 9 of 16, and 41 of 64.
    for (int32_t count : {16, 64}) {
        SCOPED_TRACE(count);
        SequencerRig rig(4.0f, count, true);
        rig.transport.playAt(0, true);
        rig.transport.jumpAt(10000, beats(10.1));
        const std::vector<Step> steps = rig.run(20000);
        const int64_t step = rig.transport.beatsPerSample();
        std::vector<Step> after;
        for (const Step& s : steps)
            if (s.sample >= 10000)
                after.push_back(s);
        ASSERT_FALSE(after.empty());
        // The 0.15 beats to the boundary are about 3600 samples at 24000 samples a beat, so this
        // step comes near 13600 and the next, at 10.5 beats, near 19600.
        EXPECT_EQ(after[0], (Step{firstSampleAt(10000, beats(10.1), step, beats(10.25)), 41 % count}));
        ASSERT_GE(after.size(), 2u);
        EXPECT_EQ(after[1], (Step{firstSampleAt(10000, beats(10.1), step, beats(10.5)), 42 % count}));
    }
}

TEST(StepSequencer, TheGrooveDelaysOffBeatStepsByAnEighthAndLeavesStepsOnTheBeat)
{
    SequencerRig rig(2.0f, 8, true);
    rig.transport.playAt(0, true);
    rig.transport.groove(1.0, 1.0);
    rig.bench.beginBlock();
    pushBool(rig.groove, at(0), true);
    const std::vector<Step> steps = rig.run(24000 * 4);
    const int64_t step = rig.transport.beatsPerSample();
    ASSERT_GE(steps.size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        // Steps are half a beat apart; odd ones fall off the beat and come an eighth late, so step
        // 1 is expected at 0.625 beats and step 2 at 1.0.
        const double beat = 0.5 * static_cast<double>(k) + (k % 2 == 1 ? 0.125 : 0.0);
        EXPECT_NEAR(static_cast<double>(steps[k].sample), static_cast<double>(firstSampleAt(0, 0, step, beats(beat))),
                    1.0)
            << k;
    }
}

TEST(StepSequencer, AResetWritesIndexZeroAtItsTimeAndStartsAFullStep)
{
    SequencerRig rig(4.0f, 8, false);
    rig.run(36000 - 100); // steps 1, 2, 3; the block below starts 100 before step 4
    ASSERT_EQ(rig.seq->currentStep(), 3);
    const int64_t start = rig.transport.sample();
    // Offset 100 is sample 36000, just where the next regular step is due. Exactly one event is
    // expected, so the reset takes that step's place instead of adding to it.
    const std::vector<Step> steps = rig.block(256, [&] { pushTrigger(rig.reset, at(100) + 7); });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], (Step{start + 100, 0}));
    const std::vector<Step> later = rig.run(start + 30000);
    ASSERT_FALSE(later.empty());
    // The countdown restarts at the reset, so a full 12000 samples pass before index 1.
    EXPECT_EQ(later[0], (Step{start + 100 + 12000, 1}));
}

TEST(StepSequencer, ALowerStepCountTakesTheNextStepBackToZero)
{
    SequencerRig rig(4.0f, 8, false);
    rig.run(12000 * 6 - 10); // steps 1 .. 6
    ASSERT_EQ(rig.seq->currentStep(), 6);
    // The next step is due 10 samples into this block. Index 7 lies beyond the new count of 4 and
    // goes to 0, not to 7 % 4 = 3.
    const std::vector<Step> steps = rig.block(256, [&] { pushInt(rig.count, at(0), 4); });
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].index, 0);
}

TEST(StepSequencer, TheAlignmentDelayShiftsJumpsAndPlayChangesBySamples)
{
    for (int32_t delay : {0, 512}) {
        SCOPED_TRACE(delay);
        SequencerRig rig(4.0f, 64, true);
        const ArgumentsPtr message = Arguments::makeInt(delay);
        rig.seq->handleMessage(ca::step_sequencer_messages::kAlignmentDelayMessage, message.get());
        EXPECT_EQ(rig.seq->alignmentDelay(), delay);
        rig.transport.playAt(1000, true);
        rig.transport.jumpAt(30000, beats(10.1));
        const std::vector<Step> steps = rig.run(40000);
        // Stopped, the steps run at the tempo; the start resynchronises.
        const Step* start = nullptr;
        // The first step from sample 1000 on must be the start itself, as the steps of the stopped
        // transport are 6000 samples apart and the next would come only at 6000.
        for (const Step& s : steps)
            if (start == nullptr && s.sample >= 1000)
                start = &s;
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(*start, (Step{1000 + delay, 0})) << "the start";
        const int64_t step = rig.transport.beatsPerSample();
        bool found = false;
        // With 64 steps, index 41 is reached only through the jump: the steps before it have not
        // passed the first few indexes by sample 30000.
        for (const Step& s : steps)
            if (s.index == 41) {
                EXPECT_EQ(s.sample, firstSampleAt(30000, beats(10.1), step, beats(10.25)) + delay);
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

TEST(StepSequencer, NonsenseRatesMakeNoStepsAndTheCountdownHolds)
{
    for (bool synced : {false, true})
        for (float r :
             {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(::testing::Message() << "rate " << r << " synced " << synced);
            SequencerRig rig(r, 4, synced);
            rig.transport.playAt(0, true);
            rig.transport.jumpAt(3000, beats(-7.3));
            // Neither the start nor the jump to a position before zero may produce a step while
            // the rate is unusable.
            EXPECT_TRUE(rig.run(48000).empty());
            // A usable rate again: a step at once, then the pace.
            setConstant(rig.rate, {4.0f});
            const std::vector<Step> steps = rig.run(48000 + 256);
            ASSERT_FALSE(steps.empty());
            // The countdown was neither run down nor lost meanwhile, so the step comes on the
            // first sample with a usable rate.
            EXPECT_EQ(steps[0].sample, 48000);
        }
    // Tiny and huge rates are held to 1e-4 and 100.
    SequencerRig tiny(1e-30f, 4, false);
    EXPECT_EQ(tiny.run(100000).size(), 1u) << "the first step, then one every 10^4 s";
    SequencerRig huge(1e9f, 4, false);
    // Held to 100 steps a second, one every 480 samples.
    EXPECT_EQ(huge.run(48000).size(), 100u);
}

TEST(StepSequencer, StepCountsBelowOneAndPositionsBeforeZeroStayInRange)
{
    // Zero and negative counts behave like a count of 1: each step is index 0, even after the jump
    // to before zero.
    for (int32_t count : {0, -5, 1}) {
        SCOPED_TRACE(count);
        SequencerRig rig(4.0f, count, true);
        rig.transport.playAt(0, true);
        rig.transport.jumpAt(5000, beats(-1.3));
        for (const Step& s : rig.run(48000))
            EXPECT_EQ(s.index, 0);
        EXPECT_EQ(rig.seq->currentStep(), 0);
    }
    // -1.3 beats at 4 steps a beat: the next boundary is step -5 (beat
    // -1.25), index 3 of 4; then 0, 1, 2, 3 ...
    SequencerRig rig(4.0f, 4, true);
    rig.transport.playAt(0, true);
    rig.transport.jumpAt(5000, beats(-1.3));
    std::vector<int32_t> indexes;
    for (const Step& s : rig.run(20000))
        if (s.sample >= 5000)
            indexes.push_back(s.index);
    // The boundary at -1.25 beats is about 1200 samples after the jump, near 6200. Two more steps
    // follow 6000 samples apart, so three fit before 20000.
    ASSERT_GE(indexes.size(), 3u);
    EXPECT_EQ(indexes[0], 3);
    EXPECT_EQ(indexes[1], 0);
    EXPECT_EQ(indexes[2], 1);
}

TEST(StepSequencer, ADelayBeyondTheHistoryIsHeldInsideIt)
{
    for (int32_t delay : {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), -1, 8000}) {
        SCOPED_TRACE(delay);
        SequencerRig rig(4.0f, 4, true);
        const ArgumentsPtr message = Arguments::makeInt(delay);
        rig.seq->handleMessage(ca::step_sequencer_messages::kAlignmentDelayMessage, message.get());
        // Negative values and the extremes are clamped when the message arrives; the StepTiming
        // test checks the exact bounds.
        EXPECT_GE(rig.seq->alignmentDelay(), 0);
        rig.transport.playAt(0, true);
        const std::vector<Step> steps = rig.run(48000); // reads stay in the 8192-entry ring
        EXPECT_FALSE(steps.empty());
    }
}

TEST(StepSequencer, AStopSplitsTheBlockAndTheStepsRunOnAtTheTempo)
{
    // Stopped 50 samples before step 3, inside a block: the rest of the
    // block counts at the tempo, so the step still comes on time.
    SequencerRig rig(4.0f, 16, true);
    rig.transport.playAt(0, true);
    rig.transport.playAt(17950, false);
    const int64_t step = rig.transport.beatsPerSample();
    std::vector<Step> steps = rig.run(24000);
    ASSERT_GE(steps.size(), 4u);
    // The expected sample is computed as if the transport had played throughout. Equality shows
    // that no part of the countdown is lost or counted twice at the stop.
    EXPECT_EQ(steps[3], (Step{firstSampleAt(0, 0, step, int64_t{3} << 30), 3}));
}

TEST(StepSequencer, SyncedWhileStoppedStepsAtTheTempo)
{
    // The transport is never started. Steps still come at 4 a beat, 6000 samples at 120 BPM, and
    // not at the free-running 12000.
    SequencerRig rig(4.0f, 4, true);
    const std::vector<Step> steps = rig.run(48000);
    ASSERT_GE(steps.size(), 8u);
    for (size_t k = 1; k < steps.size(); ++k)
        EXPECT_NEAR(static_cast<double>(steps[k].sample - steps[k - 1].sample), 6000.0, 1.0);
}

} // namespace
