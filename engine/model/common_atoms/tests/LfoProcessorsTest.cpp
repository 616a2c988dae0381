// The LFO atoms' processors through the atom bench and a transport of the
// test's own: the shapes and random points, the 64-sample grid with its
// ramps and resets, synced phases, the multiphase outputs, the bouncing
// triangle, and rates, offsets and phases that make no sense.
#include "engine/model/common_atoms/sequencing/LfoAtomProcessors.h"

#include "TransportRig.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/SilentProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace atom_bench;
using transport_rig::beats;
using transport_rig::TransportRig;
namespace ca = zrv::common_atoms;

constexpr double kRate = 48000.0;
// The phase one 64-sample tick adds at 1 Hz: 64 / 48000, about 0.00133. Other rates multiply it.
constexpr double kTick = 64.0 / kRate;

// ---- shapes

TEST(LfoShapes, EachShapeOverACycle)
{
    // The state matters to the random shapes alone, but the evaluation takes it for every shape.
    ca::RandomShapeState state;
    state.reset();
    struct Case {
        int32_t shape;
        double x;
        float value;
    };
    // All shapes run from 0 to 1 here; bipolar output is made elsewhere. The square changes
    // exactly at 0.5, with 0.49 still low, and a shape number outside the known ones, such as 7 or
    // -1, gives 0.
    const Case cases[] = {
        {ca::kLfoSine, 0.0, 0.5f},
        {ca::kLfoSine, 0.25, 1.0f},
        {ca::kLfoSine, 0.75, 0.0f},
        {ca::kLfoTriangle, 0.25, 0.5f},
        {ca::kLfoTriangle, 0.5, 1.0f},
        {ca::kLfoTriangle, 0.75, 0.5f},
        {ca::kLfoSquare, 0.49, 0.0f},
        {ca::kLfoSquare, 0.5, 1.0f},
        {ca::kLfoRampUp, 0.3, 0.3f},
        {ca::kLfoRampDown, 0.3, 0.7f},
        {7, 0.3, 0.0f},
        {-1, 0.3, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ca::evaluateLfoShape(c.x, c.shape, state), c.value, 1e-6) << c.shape << " at " << c.x;
}

TEST(LfoShapes, TheRandomShapesHoldAndSlideThroughThePoints)
{
    ca::RandomShapeState state;
    state.reset();
    EXPECT_EQ(state.write, 0);
    for (float p : state.points) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
    // Eight rounds are more than the six points in the ring, so the write position wraps and the
    // indices below cross the end of the ring.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // The hold value is where the current cubic segment starts, and the
        // cubic runs from it to the next point.
        const float hold = ca::evaluateLfoShape(0.7, ca::kLfoSampleAndHold, state);
        // The held point sits two places after the write position. The index passed to point() may
        // run past the ring; point() has to wrap it.
        EXPECT_EQ(hold, state.point(state.write + 2));
        EXPECT_NEAR(ca::evaluateLfoShape(0.0, ca::kLfoSampleAndSlideCubic, state), hold, 1e-6);
        EXPECT_NEAR(ca::evaluateLfoShape(1.0, ca::kLfoSampleAndSlideCubic, state), state.point(state.write + 3), 1e-5);
        // A shift of one takes the next cycle's point.
        state.shift = 1;
        EXPECT_EQ(ca::evaluateLfoShape(0.2, ca::kLfoSampleAndHold, state), state.point(state.write + 3));
        state.shift = -7;
        // 2 - 7 = -5, so this index is negative for small write positions and must wrap too: with
        // write at 0 it means place 1 of 6.
        EXPECT_EQ(ca::evaluateLfoShape(0.2, ca::kLfoSampleAndHold, state), state.point(state.write - 5));
        // The shift goes back to 0 first, since it would move the cubic's points as well and break
        // the comparison across the advance.
        state.shift = 0;
        // Moving on continues the cubic where it ended.
        const float end = ca::evaluateLfoShape(1.0, ca::kLfoSampleAndSlideCubic, state);
        // Moving on by one turns the old place + 3 into the new place + 2, so the point a cycle
        // ended on is the one the next cycle starts from.
        state.advance();
        EXPECT_NEAR(ca::evaluateLfoShape(0.0, ca::kLfoSampleAndSlideCubic, state), end, 1e-5);
    }
}

// ---- the LFO

struct LfoRig {
    AtomBench bench;
    // The inports in order are rate, shape, reset, sync, offset and ignore. The connect calls in
    // the constructor use the same numbers, so a change here must be made there too.
    std::unique_ptr<ca::LfoAtomProcessor> lfo =
        DescriptionBuilder().in(0).in(24).in(8).in(25).in(0).in(25).out(0).make<ca::LfoAtomProcessor>();
    AudioOutport& rate = bench.audio(1);
    AudioOutport& offset = bench.audio(1);
    EventOutport& shape = bench.events(24);
    EventOutport& reset = bench.events(8);
    EventOutport& sync = bench.events(25);
    EventOutport& ignore = bench.events(25);
    TransportRig transport{kRate, 120.0};

    LfoRig(float hertz, int32_t s, bool bipolar, int32_t frames = 256) : bench(frames, kRate)
    {
        bench.connect(*lfo, 0, rate);
        bench.connect(*lfo, 1, shape);
        bench.connect(*lfo, 2, reset);
        bench.connect(*lfo, 3, sync);
        bench.connect(*lfo, 4, offset);
        bench.connect(*lfo, 5, ignore);
        setConstant(rate, {hertz});
        // Pushed before the first beginBlock, so the shape reaches the processor as a carried-over
        // event and stays in force without being pushed again. Tests set sync and ignore the same
        // way.
        pushInt(shape, at(0), s);
        const ArgumentsPtr message = Arguments::makeBool(bipolar);
        lfo->handleMessage(ca::lfo_messages::kBipolarMessage, message.get());
    }

    // One block; its output samples.
    std::vector<float> block(int32_t frames, const std::function<void()>& inputs = {})
    {
        // The block's time comes from the rig's transport, not from the bench. The callback is
        // therefore invoked directly with that time, and the bench just ages the events.
        engine::BlockTimeInfo& time = transport.block(frames);
        bench.beginBlock();
        // Inputs are pushed after beginBlock so that their times count within this block.
        if (inputs)
            inputs();
        EXPECT_TRUE(ProcessCallback::invoke(lfo->processCallback(), &time));
        const AudioBuffer& out = *resolve(lfo->getOutport(0));
        EXPECT_EQ(out.mode, 1);
        // A copy, because the next block writes over the same buffer.
        return std::vector<float>(out.samples(), out.samples() + frames);
    }
    std::vector<float> run(int64_t samples, int32_t frames)
    {
        std::vector<float> all;
        for (int64_t done = 0; done < samples; done += frames) {
            // The last block is shortened to end exactly on the wanted length: 54400 samples in
            // blocks of 256 end with a block of 128.
            const std::vector<float> b = block(static_cast<int32_t>(std::min<int64_t>(frames, samples - done)));
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

// The description pins the ports the processor reads.
TEST(Lfo, PortsAndADescriptionThatDoesNotFit)
{
    LfoRig rig(1.0f, ca::kLfoSine, false);
    EXPECT_EQ(rig.lfo->getInportCount(), 6u);
    // Rate and shape must be connected for the processor to run; the other four inports may stay
    // open.
    EXPECT_FALSE(rig.lfo->canRunWithoutInport(0));
    EXPECT_FALSE(rig.lfo->canRunWithoutInport(1));
    for (uint32_t i = 2; i <= 5; ++i)
        EXPECT_TRUE(rig.lfo->canRunWithoutInport(i));
    // The second inport is audio here where the shape's event port belongs. The builder then gives
    // a silent processor instead of one that would misread its input.
    auto wrong = DescriptionBuilder().in(0).in(0).in(8).in(25).in(0).in(25).out(0).makeWith<ca::LfoAtomProcessor>();
    EXPECT_NE(dynamic_cast<SilentProcessor*>(wrong.get()), nullptr);
}

TEST(Lfo, ARampRisesOneIncrementPerTickAndFallsBackOverATickAtTheWrap)
{
    // One whole cycle of 48000 samples plus 100 ticks, so the wrap and the rise after it are both
    // in the output.
    LfoRig rig(1.0f, ca::kLfoRampUp, false);
    const std::vector<float> out = rig.run(48000 + 6400, 256);
    // Sample 64 (k + 1) holds tick k's value, phase (k + 1) x 64 / 48000.
    for (int k = 0; k < 700; k += 37)
        EXPECT_NEAR(out[static_cast<size_t>(64 * (k + 1))], (k + 1) * kTick, 1e-5) << k;
    float largest = 0.0f;
    size_t peak = 0;
    for (size_t j = 1; j < out.size(); ++j) {
        // The steepest part is the fall at the wrap, from about 1 to about 0 over the 64 samples
        // of a tick, so no step may exceed 1/64.
        EXPECT_LE(std::fabs(out[j] - out[j - 1]), 1.0f / 64.0f + 1e-6f) << "never a jump, at " << j;
        if (out[j] > largest) {
            largest = out[j];
            peak = j;
        }
    }
    // The peak may be off by two ticks, which leaves room for rounding in the phase right at the
    // wrap.
    EXPECT_NEAR(static_cast<double>(peak), 48000.0, 128.0) << "the wrap after about 750 ticks";
    EXPECT_LT(out[peak + 64], 0.01f) << "back towards 0 within one tick";
}

TEST(Lfo, AResetJumpsAtItsSampleAndRestartsTheGrid)
{
    LfoRig rig(1.0f, ca::kLfoRampUp, false);
    // 40 blocks are 160 ticks, so the phase stands near 0.21 and the jump back to one increment is
    // plain to see.
    rig.run(256 * 40, 256);
    const std::vector<float> out = rig.block(256, [&] { pushTrigger(rig.reset, at(10)); });
    EXPECT_NEAR(out[10], kTick, 1e-6) << "one increment after phase 0";
    // The grid starts again at the reset: sample 73 is the last of the 64 samples from 10 on, and
    // the next tick falls on 74 and not on a multiple of 64.
    EXPECT_FLOAT_EQ(out[73], out[10]) << "held until the next tick";
    EXPECT_NEAR(out[74], kTick, 1e-6);
    EXPECT_NEAR(out[75], kTick + kTick / 64.0, 1e-6) << "the next tick at 74 ramps towards 2 increments";
}

TEST(Lfo, ResetsOnOneSampleMoveTheRandomPointsOnce)
{
    LfoRig rig(1.0f, ca::kLfoSampleAndHold, false);
    // 1024 samples are 16 ticks, about 0.02 of a cycle at 1 Hz. No wrap comes near, so the resets
    // alone move the points.
    rig.run(1024, 256);
    const int32_t before = rig.lfo->randomState().write;
    rig.block(256, [&] {
        pushTrigger(rig.reset, at(20));
        // Three 256ths of a sample later, so still sample 20: both resets count as one.
        pushTrigger(rig.reset, at(20) + 3);
    });
    EXPECT_EQ(rig.lfo->randomState().write, (before + 1) % 6);
    rig.block(256, [&] {
        pushTrigger(rig.reset, at(20));
        // Different samples, so both count, and together with the one before the write position is
        // 3 further, modulo 6.
        pushTrigger(rig.reset, at(90));
    });
    EXPECT_EQ(rig.lfo->randomState().write, (before + 3) % 6);
}

TEST(Lfo, SyncedToAPlayingTransportThePhaseIsTheDelayedFractionalBeat)
{
    for (int32_t delay : {0, 700}) {
        SCOPED_TRACE(delay);
        LfoRig rig(1.0f, ca::kLfoRampUp, false, 64);
        pushBool(rig.sync, at(0), true);
        const ArgumentsPtr message = Arguments::makeInt(delay);
        rig.lfo->handleMessage(ca::lfo_messages::kAlignmentDelayMessage, message.get());
        rig.transport.playAt(0, true);
        rig.transport.jumpAt(0, beats(3.3));
        // Positions are whole numbers with 2^32 to a beat, so the expected position can be built
        // up without adding rounding errors; it is divided down to beats at the very end.
        const int64_t step = rig.transport.beatsPerSample();
        int32_t wraps = 0;
        int32_t write = rig.lfo->randomState().write;
        for (int b = 0; b < 1000; ++b) {
            // Read before the block runs, since the rig's block moves the transport on.
            const int64_t start = rig.transport.sample();
            rig.block(64); // one tick, at the block's first sample
            const int64_t seen = start - delay;
            // Until the delay has passed there is no transport position to compare with. With 700
            // samples the first checked block is the one starting at 704.
            if (seen < 0)
                continue;
            const double position = (static_cast<double>(beats(3.3)) + static_cast<double>(seen * step)) / 4294967296.0;
            EXPECT_NEAR(rig.lfo->phase(), position - std::floor(position), 1e-9) << b;
            // The random points move once for each beat passed, so a changed write position stands
            // for a wrap. At 120 beats a minute a beat is 24000 samples; 1000 blocks are 64000
            // samples, about 2.67 beats from 3.3, which passes 4 and 5.
            if (rig.lfo->randomState().write != write) {
                ++wraps;
                write = rig.lfo->randomState().write;
            }
        }
        EXPECT_EQ(wraps, 2) << "beats 4 and 5 passed";
    }
}

TEST(Lfo, SyncedWhileStoppedOrIgnoringThePositionRunsAtTheTempo)
{
    // Two ways to the same result: the transport is never started, or it plays but the ignore
    // input is set.
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        LfoRig rig(2.0f, ca::kLfoRampUp, false, 64);
        pushBool(rig.sync, at(0), true);
        pushBool(rig.ignore, at(0), ignore);
        if (ignore)
            rig.transport.playAt(0, true);
        for (int k = 1; k <= 20; ++k) {
            rig.block(64);
            // The rate counts cycles per beat here: 2 beats a second x 2 = 4 cycles a second,
            // about 0.0053 for a tick. After 20 ticks the phase is near 0.107, so no wrap disturbs
            // the check.
            EXPECT_NEAR(rig.lfo->phase(), k * 120.0 / 60.0 * 2.0 * kTick, 1e-12) << k;
        }
    }
}

TEST(Lfo, AnOffsetOfACycleAndAQuarterTakesTheNextCyclesPoint)
{
    // The rate is so low that the phase stays practically at 0 and the offset alone decides the
    // value.
    LfoRig hold(1e-6f, ca::kLfoSampleAndHold, false, 64);
    setConstant(hold.offset, {1.25f});
    hold.block(64);
    const ca::RandomShapeState& state = hold.lfo->randomState();
    // The offset splits into its whole part, 1, which goes to the shift, and the remaining 0.25,
    // which is added to the phase.
    EXPECT_EQ(state.shift, 1);
    // The second block is read because the first one still ramps towards the new value. A shift of
    // 1 moves the held point from place + 2 to place + 3.
    EXPECT_NEAR(hold.block(64)[0], state.point(state.write + 3), 1e-6);

    LfoRig ramp(1e-6f, ca::kLfoRampUp, false, 64);
    setConstant(ramp.offset, {1.25f});
    ramp.block(64);
    // A shape without random points sees the fraction alone: 0.25 on the rising ramp is 0.25.
    EXPECT_NEAR(ramp.block(64)[0], 0.25f, 1e-5);
}

TEST(Lfo, TheSquareIsLowThenHighAndBipolarMinusOneThenOne)
{
    for (bool bipolar : {false, true}) {
        SCOPED_TRACE(bipolar);
        LfoRig rig(1.0f, ca::kLfoSquare, bipolar);
        const std::vector<float> out = rig.run(48000, 256);
        // Samples 12000 and 36000 are a quarter and three quarters of the cycle, far from the edge
        // at 24000, so the ramp between ticks cannot blur them.
        EXPECT_FLOAT_EQ(out[12000], bipolar ? -1.0f : 0.0f);
        EXPECT_FLOAT_EQ(out[36000], 1.0f);
    }
}

TEST(Lfo, FastAndNegativeRatesStayBoundedAndPeriodicForTenMinutes)
{
    struct Case {
        float hertz;
        int32_t shape;
        int64_t period; // samples
    };
    // At 10000 Hz a tick adds 10000 x 64 / 48000 = 13 1/3 cycles, so the phase repeats every 3
    // ticks, or 192 samples. At -3 Hz a cycle is 16000 samples. The random shape has no period,
    // marked by 0.
    for (const Case c : {Case{10000.0f, ca::kLfoTriangle, 192}, Case{-3.0f, ca::kLfoSine, 16000},
                         Case{10000.0f, ca::kLfoSampleAndSlideCubic, 0}}) {
        SCOPED_TRACE(c.hertz);
        LfoRig rig(c.hertz, c.shape, true, 1024);
        const int64_t total = 48000 * 600;
        const std::vector<float> first = rig.block(1024);
        std::vector<float> last;
        for (int64_t done = 1024; done < total; done += 1024) {
            last = rig.block(1024);
            // The limit is 2 and not 1 because a cubic can swing past the points it joins. A value
            // that is not a number fails as well, since the comparison is then false.
            for (float v : last)
                ASSERT_TRUE(std::fabs(v) <= 2.0f) << v << " after " << done;
            ASSERT_GE(rig.lfo->phase(), 0.0);
            // The phase stays below 1 even when a tick adds more than 13 cycles, and at or above 0
            // when the rate is negative.
            ASSERT_LT(rig.lfo->phase(), 1.0);
        }
        if (c.period == 0)
            continue;
        // The last block starts at total - 1024: compare it with the first
        // block shifted by whole periods.
        const int64_t lastStart = total - 1024;
        // For the period of 192 the total is a whole number of periods, so this is -1024 modulo
        // 192 = 128: sample 256 of the last block belongs with sample 384 of the first.
        const int64_t shift = lastStart % c.period;
        // The first 256 samples are left out to keep clear of the start-up.
        for (int64_t j = 256; j < 1024; ++j) {
            const int64_t k = j + shift;
            if (k < 1024) {
                ASSERT_NEAR(last[static_cast<size_t>(j)], first[static_cast<size_t>(k)], 1e-3) << j;
            }
        }
    }
}

TEST(Lfo, NonsenseRatesAndOffsetsNeverLeaveANumberBehind)
{
    LfoRig rig(std::numeric_limits<float>::quiet_NaN(), ca::kLfoSampleAndSlideCubic, true);
    setConstant(rig.offset, {std::numeric_limits<float>::infinity()});
    for (float v : rig.run(4096, 256))
        ASSERT_TRUE(std::isfinite(v));
    // A rate that is not a number adds nothing, so the phase is still exactly 0, and the infinite
    // offset has not leaked into it.
    EXPECT_EQ(rig.lfo->phase(), 0.0);
    setConstant(rig.rate, {1e30f});
    setConstant(rig.offset, {-1e30f});
    for (float v : rig.run(4096, 256))
        ASSERT_TRUE(std::isfinite(v));
    // Ordinary values again: the processor must recover by itself, without a reset or a new
    // instance.
    setConstant(rig.rate, {2.0f});
    setConstant(rig.offset, {0.0f});
    for (float v : rig.run(4096, 256))
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GT(rig.lfo->phase(), 0.0) << "running again";
}

// ---- the multiphase LFO

struct MultiphaseRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::MultiphaseLfoAtomProcessor> lfo;
    AudioOutport& rate = bench.audio(1);
    AudioOutport& offset = bench.audio(1);
    EventOutport& shape = bench.events(24);

    // The number of outputs is fixed when the processor is built. Shape and inputs are set once
    // and hold for all the blocks a test runs.
    MultiphaseRig(uint32_t outputs, float hertz, int32_t s, float displacement)
        : lfo(DescriptionBuilder().in(0).in(24).in(0).out(0, outputs).make<ca::MultiphaseLfoAtomProcessor>())
    {
        bench.connect(*lfo, 0, rate);
        bench.connect(*lfo, 1, shape);
        bench.connect(*lfo, 2, offset);
        setConstant(rate, {hertz});
        setConstant(offset, {displacement});
        pushInt(shape, at(0), s);
    }
    // Reads the buffer of the latest block, so earlier samples must be taken before the next run.
    float sample(uint32_t output, int32_t j) const { return resolve(lfo->getOutport(output))->samples()[j]; }
};

TEST(MultiphaseLfo, EveryOutputIsDisplacedByItsMultipleOfTheOffset)
{
    MultiphaseRig rig(4, 1.0f, ca::kLfoRampUp, 0.125f);
    rig.bench.beginBlock();
    rig.bench.run(*rig.lfo);
    rig.bench.beginBlock();
    rig.bench.run(*rig.lfo);
    // Sample 128 of the second block: tick 2's target, phase 3 x 128 / 48000.
    const double phase = 3.0 * 128.0 / kRate;
    // Output k is k offsets ahead and always bipolar. The phase is 0.008, so output 3 stands at
    // 0.008 + 0.375 = 0.383 and gives 2 x 0.383 - 1 = -0.234.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(rig.sample(k, 128), 2.0 * (phase + 0.125 * k) - 1.0, 1e-5) << k;
    // Linear between ticks.
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_NEAR(rig.sample(k, 64), 0.5f * (rig.sample(k, 0) + rig.sample(k, 128)), 1e-5) << k;
}

TEST(MultiphaseLfo, EachOutputHasRandomPointsOfItsOwn)
{
    // The offset is 0, so all outputs share one phase and can differ through their random points
    // alone.
    MultiphaseRig rig(3, 1.0f, ca::kLfoSampleAndHold, 0.0f);
    std::vector<float> a, b, c;
    // 200 blocks are 51200 samples, more than the 48000 of a cycle at 1 Hz, so the held points
    // change at least once.
    for (int block = 0; block < 200; ++block) {
        rig.bench.beginBlock();
        rig.bench.run(*rig.lfo);
        a.push_back(rig.sample(0, 200));
        b.push_back(rig.sample(1, 200));
        c.push_back(rig.sample(2, 200));
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_GE(rig.sample(k, 200), -1.0f);
            EXPECT_LE(rig.sample(k, 200), 1.0f);
        }
    }
    // Whole runs are compared and not single values, so one equal pair of points does not matter.
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
}

// ---- the triangle LFO

struct TriangleRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::TriangleLfoProcessor> lfo = DescriptionBuilder().in(0).out(0).make<ca::TriangleLfoProcessor>();
    AudioOutport& rate = bench.audio(1);

    explicit TriangleRig(float hertz)
    {
        bench.connect(*lfo, 0, rate);
        setConstant(rate, {hertz});
    }
    // The state carries over from call to call; a second run continues where the first one
    // stopped.
    std::vector<float> run(int32_t blocks)
    {
        std::vector<float> all;
        for (int b = 0; b < blocks; ++b) {
            bench.beginBlock();
            bench.run(*lfo);
            const AudioBuffer& out = *resolve(lfo->getOutport(0));
            all.insert(all.end(), out.samples(), out.samples() + 256);
        }
        return all;
    }
};

TEST(TriangleLfo, AtOneHertzItReachesOneAfterHalfASecondThenFalls)
{
    TriangleRig rig(1.0f);
    // 375 blocks, two seconds. The output starts at 0, climbs to 1 in 24000 samples and then needs
    // 48000 to fall to -1, which puts the trough at 72000.
    const std::vector<float> out = rig.run(48000 * 2 / 256);
    size_t peak = 0;
    for (size_t j = 0; j < out.size(); ++j) {
        ASSERT_LE(std::fabs(out[j]), 1.0f);
        // The strict comparison keeps the first of several equal maxima.
        if (out[j] > out[peak])
            peak = j;
    }
    EXPECT_NEAR(static_cast<double>(peak), 24000.0, 16.0);
    EXPECT_NEAR(out[peak], 1.0f, 1e-3);
    EXPECT_LT(out[peak + 100], out[peak]);
    EXPECT_NEAR(out[72000], -1.0f, 2e-3) << "the trough";
}

TEST(TriangleLfo, HighRatesReflectIntoRangeAndANumberThatIsNotRestartsAtZero)
{
    // A rate of 1 climbs by 2 a second, so 30000 would move 1.25 for every sample. Each step can
    // leave the range and must be folded back inside.
    TriangleRig fast(30000.0f);
    for (float v : fast.run(40))
        ASSERT_LE(std::fabs(v), 1.0f);

    TriangleRig rig(1.0f);
    rig.run(10);
    // One bad sample in the middle of a block. Sample 7 must be exactly 0, the restart value, and
    // not the bad number passed on.
    setFrames(rig.rate, 256,
              [](int32_t k, uint32_t) { return k == 7 ? std::numeric_limits<float>::quiet_NaN() : 1.0f; });
    const std::vector<float> out = rig.run(1);
    EXPECT_EQ(out[7], 0.0f);
    // Clears the bad sample from the rate buffer before the run goes on.
    setConstant(rig.rate, {1.0f});
    for (float v : rig.run(4))
        ASSERT_TRUE(std::isfinite(v));
}

// ---- block sizes

TEST(LfoProcessors, EveryBlockSizeGivesWhatOneBlockGives)
{
    // Each maker builds a complete new rig on the bench it is given, so runs with different block
    // sizes share no state.
    const RigMaker lfo = [](AtomBench& bench) {
        RunnerRig rig;
        rig.processor =
            DescriptionBuilder().in(0).in(24).in(8).in(25).in(0).in(25).out(0).makeWith<ca::LfoAtomProcessor>();
        AudioOutport& rate = bench.audio(1);
        AudioOutport& offset = bench.audio(1);
        EventOutport& shape = bench.events(24);
        EventOutport& reset = bench.events(8);
        bench.connect(*rig.processor, 0, rate);
        bench.connect(*rig.processor, 1, shape);
        bench.connect(*rig.processor, 2, reset);
        // Inports 3 and 5, sync and ignore, stay open, which the processor allows.
        bench.connect(*rig.processor, 4, offset);
        setConstant(rate, {37.0f});
        pushInt(shape, at(0), ca::kLfoSine);
        // The feed gets the absolute start of the block and computes its input from absolute
        // positions, so any cut into blocks carries the same signal. The captured ports belong to
        // the bench and outlive this maker's call.
        rig.feed = [&offset, &reset](int64_t start, int32_t frames) {
            setFrames(offset, frames,
                      [start](int32_t k, uint32_t) { return 0.001f * static_cast<float>((start + k) % 300); });
            // 333 and 334 test resets on neighbouring samples. In blocks of 7 they land at offsets
            // 4 and 5 of the block that starts at 329.
            for (int64_t s : {int64_t{5}, int64_t{333}, int64_t{334}, int64_t{900}})
                if (s >= start && s < start + frames)
                    pushTrigger(reset, at(static_cast<int32_t>(s - start)));
        };
        return rig;
    };
    const RigMaker multiphase = [](AtomBench& bench) {
        RunnerRig rig;
        rig.processor = DescriptionBuilder().in(0).in(24).in(0).out(0, 3).makeWith<ca::MultiphaseLfoAtomProcessor>();
        AudioOutport& rate = bench.audio(1);
        AudioOutport& offset = bench.audio(1);
        // The shape inport is left open here, so the default shape is what gets compared.
        bench.connect(*rig.processor, 0, rate);
        bench.connect(*rig.processor, 2, offset);
        setConstant(offset, {0.3f});
        rig.feed = [&rate](int64_t start, int32_t frames) {
            // The rate changes on every sample, so reading it at another sample when the blocks
            // are cut differently would change the output.
            setFrames(rate, frames,
                      [start](int32_t k, uint32_t) { return 50.0f + static_cast<float>((start + k) % 7); });
        };
        return rig;
    };
    const RigMaker triangle = [](AtomBench& bench) {
        RunnerRig rig;
        rig.processor = DescriptionBuilder().in(0).out(0).makeWith<ca::TriangleLfoProcessor>();
        AudioOutport& rate = bench.audio(1);
        bench.connect(*rig.processor, 0, rate);
        setConstant(rate, {440.0f});
        // The input is constant, so there is nothing to feed.
        rig.feed = [](int64_t, int32_t) {};
        return rig;
    };
    // Single samples, 7, which does not divide the 64-sample tick, 64 and 3 in turn, which drift
    // against it, and random sizes: ticks fall at many places within a block, including its edges.
    const std::vector<std::vector<int32_t>> sizes = {{1}, {7}, {64, 3}, randomBlockSizes(5, 1024, 256)};
    EXPECT_TRUE(sameInAnyBlockSize(lfo, 1024, sizes));
    EXPECT_TRUE(sameInAnyBlockSize(multiphase, 1024, sizes));
    EXPECT_TRUE(sameInAnyBlockSize(triangle, 1024, sizes));
}

} // namespace
