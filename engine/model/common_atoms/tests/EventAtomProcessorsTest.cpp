// The processors of the event atoms, through the atom bench: clock, held
// impulse, event repeater, gate detector, int event, int counter, decimal
// event filter and note event to decimal event; their port signatures and
// block-size independence.
#include "engine/model/common_atoms/events/EventAtomProcessors.h"
#include "engine/model/common_atoms/events/DecimalEventFilterAtom.h"

#include "testing/atoms/AtomBench.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/EventProcessors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;

constexpr uint32_t kTrigger = 8;
constexpr uint32_t kFloat = 9;
constexpr uint32_t kInt = 13;
constexpr uint32_t kNoteTrigger = 14;
constexpr uint32_t kBool = 25;
constexpr double kRate = 48000.0;

// {sample, value bits} of every event an outport shows.
struct ValueAt {
    int32_t time;
    uint32_t bits;
    bool operator==(const ValueAt&) const = default;
};

std::vector<ValueAt> values(const Outport* port)
{
    std::vector<ValueAt> events;
    const auto* buffer = static_cast<const EventBufferBase*>(port->resolveBuffer());
    for (uint16_t i = 0; buffer != nullptr && i < buffer->getCount(); ++i) {
        ValueAt e{};
        std::memcpy(&e, buffer->at(i), sizeof e);
        events.push_back(e);
    }
    return events;
}

std::vector<float> floats(const Outport* port)
{
    std::vector<float> out;
    for (const ValueAt& e : values(port))
        out.push_back(std::bit_cast<float>(e.bits));
    return out;
}

std::vector<int32_t> ints(const Outport* port)
{
    std::vector<int32_t> out;
    for (const ValueAt& e : values(port))
        out.push_back(static_cast<int32_t>(e.bits));
    return out;
}

uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }

// Runs `blocks` blocks and answers the absolute sample of every trigger.
std::vector<int64_t> triggerSamples(AtomBench& bench, Processor& p, int blocks, int64_t start = 0)
{
    std::vector<int64_t> samples;
    for (int b = 0; b < blocks; ++b) {
        bench.beginBlock();
        bench.run(p);
        for (int32_t t : times(p.getOutport(0)))
            samples.push_back(start + int64_t{b} * bench.blockSize() + (t >> 8));
    }
    return samples;
}

// ---- clock

struct ClockRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::ClockAtomProcessor> clock =
        DescriptionBuilder().in(0).in(kBool).in(0).in(0).out(kTrigger).make<ca::ClockAtomProcessor>();
    AudioOutport& rate = bench.audio(1);
    EventOutport& sync = bench.events(kBool);

    explicit ClockRig(float r, bool synced = false)
    {
        bench.connect(*clock, 0, rate);
        setConstant(rate, {r});
        if (synced) {
            bench.connect(*clock, 1, sync);
            pushBool(sync, at(0), true);
        }
    }
};

TEST(ClockAtom, FreeRunningAtAThousandHertzKeepsItsPaceWithoutDrift)
{
    ClockRig rig(1000.0f);
    const int blocks = 1000000 / 256 + 1;
    const std::vector<int64_t> samples = triggerSamples(rig.bench, *rig.clock, blocks);
    ASSERT_GT(samples.size(), 2u);
    for (size_t i = 1; i < samples.size(); ++i) {
        const int64_t gap = samples[i] - samples[i - 1];
        ASSERT_TRUE(gap == 48 || gap == 49) << "trigger " << i << " after " << gap;
    }
    const double average = static_cast<double>(samples.back() - samples.front()) / (samples.size() - 1);
    EXPECT_NEAR(average, 48.0, 1e-3);
}

TEST(ClockAtom, FreeRunningAboveTheSampleRateGivesOneTriggerPerSample)
{
    ClockRig rig(200000.0f);
    triggerSamples(rig.bench, *rig.clock, 1);
    rig.bench.beginBlock();
    rig.bench.run(*rig.clock);
    const std::vector<int32_t> t = times(rig.clock->getOutport(0));
    ASSERT_EQ(t.size(), 256u);
    for (int32_t i = 0; i < 256; ++i)
        EXPECT_EQ(t[static_cast<size_t>(i)], i << 8);
}

TEST(ClockAtom, RatesThatAreNotAboveZeroWriteNothing)
{
    for (bool synced : {false, true})
        for (bool playing : {false, true})
            for (float r : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
                SCOPED_TRACE(::testing::Message() << "rate " << r << " synced " << synced << " playing " << playing);
                ClockRig rig(r, synced);
                rig.bench.time().playing(playing).tempo(120).beats(0, int64_t{1} << 22);
                EXPECT_TRUE(triggerSamples(rig.bench, *rig.clock, 4).empty());
                EXPECT_TRUE(std::isfinite(rig.clock->phase()));
            }
    // Free running, a tiny rate only creeps.
    ClockRig tiny(1e-30f);
    EXPECT_TRUE(triggerSamples(tiny.bench, *tiny.clock, 4).empty());
}

// 120 quarter notes a minute at 48 kHz: a beat is 24000 samples.
constexpr int64_t kBeatsPerSample = (int64_t{1} << 32) / 24000;

TEST(ClockAtom, SyncedAndPlayingTriggersOnEveryBeatFromTheBeatPositions)
{
    for (bool perSample : {true, false}) {
        SCOPED_TRACE(perSample ? "per-sample positions" : "positions from the tempo");
        ClockRig rig(0.25f, true);
        rig.bench.time().playing(true).tempo(120).perSampleBeats(perSample);
        // Start half-way through beat 3: one trigger at once, then one per beat.
        const int64_t start = (int64_t{3} << 32) + (int64_t{1} << 31);
        std::vector<int64_t> samples;
        for (int b = 0; b < 400; ++b) {
            rig.bench.time().beats(start + int64_t{b} * 256 * kBeatsPerSample, kBeatsPerSample);
            rig.bench.beginBlock();
            rig.bench.run(*rig.clock);
            for (int32_t t : times(rig.clock->getOutport(0)))
                samples.push_back(int64_t{b} * 256 + (t >> 8));
        }
        ASSERT_GE(samples.size(), 4u);
        EXPECT_EQ(samples[0], 0) << "the first playing sample";
        EXPECT_NEAR(static_cast<double>(samples[1]), 12000.0, 2.0) << "the next beat boundary";
        for (size_t i = 2; i < samples.size(); ++i)
            EXPECT_NEAR(static_cast<double>(samples[i] - samples[i - 1]), 24000.0, 2.0);
    }
}

TEST(ClockAtom, SyncedAndStoppedFollowsTheTempoAndASyncEventRestartsThePhase)
{
    ClockRig rig(0.25f, true);
    rig.bench.time().playing(false).tempo(120);
    const std::vector<int64_t> samples = triggerSamples(rig.bench, *rig.clock, 200);
    ASSERT_GE(samples.size(), 2u);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_EQ(samples[i] - samples[i - 1], 24000);

    // Half a period in, the same value again restarts the phase.
    ClockRig again(0.25f, true);
    again.bench.time().playing(false).tempo(120);
    triggerSamples(again.bench, *again.clock, 47); // 12032 samples: phase about 0.5
    EXPECT_GT(again.clock->phase(), 0.4);
    again.bench.beginBlock();
    pushBool(again.sync, at(10), true);
    again.bench.run(*again.clock);
    EXPECT_LT(again.clock->phase(), 0.02) << "restarted, then one block's worth";
}

TEST(ClockAtom, ATinySyncedRateNeverLoopsAndGivesAtMostOneTriggerPerSample)
{
    ClockRig stopped(1e-30f, true);
    stopped.bench.time().playing(false).tempo(120);
    stopped.bench.beginBlock();
    stopped.bench.run(*stopped.clock);
    EXPECT_LE(times(stopped.clock->getOutport(0)).size(), 256u);
    EXPECT_TRUE(std::isfinite(stopped.clock->phase()));
    EXPECT_GE(stopped.clock->phase(), 0.0);
    EXPECT_LT(stopped.clock->phase(), 1.0);

    // Playing, the period index of a tiny rate saturates instead of overflowing.
    ClockRig playing(1e-12f, true);
    playing.bench.time().playing(true).tempo(120).beats(int64_t{1000} << 32, kBeatsPerSample);
    const std::vector<int64_t> samples = triggerSamples(playing.bench, *playing.clock, 3);
    EXPECT_EQ(samples, std::vector<int64_t>{0}) << "one index, held at the int32 limit";
}

// ---- held impulse

struct HeldRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::HeldImpulseAtomProcessor> held =
        DescriptionBuilder().in(kFloat).in(0).out(0).make<ca::HeldImpulseAtomProcessor>();
    EventOutport& events = bench.events(kFloat);
    AudioOutport& hold = bench.audio(1);

    HeldRig()
    {
        bench.connect(*held, 0, events);
        bench.connect(*held, 1, hold);
        setConstant(hold, {0.01f});
    }
    // The output of `blocks` blocks, the events given (sample, value) pushed
    // into the first.
    std::vector<float> run(int blocks, std::initializer_list<std::pair<int32_t, float>> pushed = {})
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            bench.beginBlock();
            if (b == 0)
                for (const auto& [sample, value] : pushed)
                    pushFloat(events, at(sample), value);
            bench.run(*held);
            const std::vector<float> block = channel(*resolve(held->getOutport(0)), 0, 256);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
};

TEST(HeldImpulseAtom, EachEventHoldsItsValueForTheHoldTime)
{
    HeldRig rig;
    const std::vector<float> out = rig.run(4, {{10, 0.7f}});
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i >= 10 && i < 490 ? 0.7f : 0.0f) << "sample " << i;
    EXPECT_TRUE(resolve(rig.held->getOutport(0))->isConstant()) << "idle: a constant zero";
}

TEST(HeldImpulseAtom, ASecondEventRestartsAndTwoOnOneSampleTakeTwoSamples)
{
    HeldRig rig;
    const std::vector<float> restarted = rig.run(1, {{0, 0.5f}, {100, -0.25f}});
    EXPECT_EQ(restarted[99], 0.5f);
    EXPECT_EQ(restarted[100], -0.25f);
    const std::vector<float> later = rig.run(2);
    EXPECT_EQ(later[100 + 479 - 256], -0.25f) << "480 samples from the second event";
    EXPECT_EQ(later[100 + 480 - 256], 0.0f);

    HeldRig same;
    const std::vector<float> out = same.run(1, {{20, 0.1f}, {20, 0.9f}});
    EXPECT_EQ(out[20], 0.1f);
    EXPECT_EQ(out[21], 0.9f) << "the second event one sample later";
}

TEST(HeldImpulseAtom, AnIntEventHoldsItsBitsAndACarriedOverEventDoesNotRetrigger)
{
    AtomBench bench(256, kRate);
    auto held = DescriptionBuilder().in(kInt).in(0).out(0).make<ca::HeldImpulseAtomProcessor>();
    EventOutport& events = bench.events(kInt);
    AudioOutport& hold = bench.audio(1);
    bench.connect(*held, 0, events);
    bench.connect(*held, 1, hold);
    setConstant(hold, {0.001f}); // 48 samples
    bench.beginBlock();
    pushInt(events, at(0), 0x3f000000); // the bits of 0.5f
    bench.run(*held);
    EXPECT_EQ(sampleAt(*resolve(held->getOutport(0)), 47, 0), 0.5f);
    // The source keeps its event, marked carried over: not a new one.
    for (int b = 0; b < 3; ++b) {
        bench.beginBlock();
        bench.run(*held);
        EXPECT_TRUE(resolve(held->getOutport(0))->isConstant()) << "block " << b;
        EXPECT_EQ(sampleAt(*resolve(held->getOutport(0)), 0, 0), 0.0f);
    }
}

// ---- event repeater

struct RepeaterRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::EventRepeaterAtomProcessor> repeater =
        DescriptionBuilder().in(kFloat).in(0).in(0).out(kFloat).make<ca::EventRepeaterAtomProcessor>();
    EventOutport& events = bench.events(kFloat);
    AudioOutport& interval = bench.audio(1);
    AudioOutport& length = bench.audio(1);

    RepeaterRig(float i, float l)
    {
        bench.connect(*repeater, 0, events);
        bench.connect(*repeater, 1, interval);
        bench.connect(*repeater, 2, length);
        setConstant(interval, {i});
        setConstant(length, {l});
    }
    // {absolute sample, value} of everything written over `blocks` blocks.
    std::vector<std::pair<int64_t, float>> run(int blocks, std::initializer_list<std::pair<int32_t, float>> pushed = {})
    {
        std::vector<std::pair<int64_t, float>> out;
        for (int b = 0; b < blocks; ++b) {
            bench.beginBlock();
            if (b == 0)
                for (const auto& [sample, value] : pushed)
                    pushFloat(events, at(sample), value);
            bench.run(*repeater);
            for (const ValueAt& e : values(repeater->getOutport(0)))
                out.emplace_back(mBlocks * 256 + (e.time >> 8), std::bit_cast<float>(e.bits));
            ++mBlocks;
        }
        return out;
    }

private:
    int64_t mBlocks = 0;
};

TEST(EventRepeaterAtom, RepeatsEachEventAtTheIntervalForTheLength)
{
    RepeaterRig rig(0.1f, 0.5f);
    const auto out = rig.run(120, {{7, 0.3f}});
    const std::vector<std::pair<int64_t, float>> expected = {
        {7, 0.3f}, {4807, 0.3f}, {9607, 0.3f}, {14407, 0.3f}, {19207, 0.3f}};
    EXPECT_EQ(out, expected);
}

TEST(EventRepeaterAtom, IntervalZeroPassesOnceANewEventRestartsAndDeactivateForgets)
{
    RepeaterRig once(0.0f, 0.5f);
    EXPECT_EQ(once.run(40, {{3, 1.0f}}), (std::vector<std::pair<int64_t, float>>{{3, 1.0f}}));

    // 2^-10 s: an interval of 46.875 samples (period 46) and two repeats,
    // in exact arithmetic.
    RepeaterRig restart(0x1p-10f, 3 * 0x1p-10f);
    const auto out = restart.run(1, {{0, 1.0f}, {60, 2.0f}});
    const std::vector<std::pair<int64_t, float>> expected = {
        {0, 1.0f}, {46, 1.0f}, {60, 2.0f}, {106, 2.0f}, {152, 2.0f}};
    EXPECT_EQ(out, expected);

    RepeaterRig forget(0.001f, 0.1f);
    forget.run(1, {{0, 1.0f}});
    EXPECT_GT(forget.repeater->repeatsLeft(), 0);
    forget.repeater->deactivate();
    EXPECT_EQ(forget.repeater->repeatsLeft(), 0);
    EXPECT_TRUE(forget.run(4).empty());
}

TEST(EventRepeaterAtom, TwoEventsOnOneSampleAreCopiedWithTheirOwnTimes)
{
    RepeaterRig rig(0.0f, 0.0f);
    rig.bench.beginBlock();
    pushFloat(rig.events, at(5) + 3, 1.0f);
    pushFloat(rig.events, at(5) + 9, 2.0f);
    rig.bench.run(*rig.repeater);
    const std::vector<ValueAt> expected = {{at(5) + 3, bitsOf(1.0f)}, {at(5) + 9, bitsOf(2.0f)}};
    EXPECT_EQ(values(rig.repeater->getOutport(0)), expected) << "taken one sample apart, copied unchanged";
}

// ---- gate detector

TEST(GateDetectorAtom, OpensAboveTheOpenThresholdAndClosesAfterTheHoldBelowTheClose)
{
    struct Case {
        float after; // the level after the burst
        int64_t closedAt;
    };
    for (const Case& c : {Case{0.05f, 1000 + 479}, Case{0.3f, -1}}) {
        SCOPED_TRACE(c.after);
        AtomBench bench(256, kRate);
        auto gate = DescriptionBuilder().in(0).in(0).in(0).in(0).out(kBool).make<ca::GateDetectorAtomProcessor>();
        AudioOutport& signal = bench.audio(1);
        AudioOutport& open = bench.audio(1);
        AudioOutport& close = bench.audio(1);
        AudioOutport& hold = bench.audio(1);
        for (auto [port, index] : {std::pair{&signal, 0}, {&open, 1}, {&close, 2}, {&hold, 3}})
            bench.connect(*gate, static_cast<uint32_t>(index), *port);
        setConstant(open, {0.5f});
        setConstant(close, {0.1f});
        setConstant(hold, {0.01f});
        EXPECT_EQ(bools(gate->getOutport(0)), (std::vector<BoolAt>{{0, false}})) << "closed until it opens";

        std::vector<std::pair<int64_t, bool>> changes;
        for (int b = 0; b < 40; ++b) {
            setFrames(signal, 256, [&](int32_t i, uint32_t) {
                const int64_t s = int64_t{b} * 256 + i;
                if (s < 300)
                    return 0.0f;
                return s < 1000 ? (s % 2 ? -0.8f : 0.8f) : c.after;
            });
            bench.beginBlock();
            bench.run(*gate);
            for (const BoolAt& e : bools(gate->getOutport(0)))
                if (e.time != EventTime::kCarriedOver)
                    changes.emplace_back(int64_t{b} * 256 + (e.time >> 8), e.value);
        }
        std::vector<std::pair<int64_t, bool>> expected = {{300, true}};
        if (c.closedAt >= 0)
            expected.emplace_back(c.closedAt, false);
        EXPECT_EQ(changes, expected);
        EXPECT_EQ(gate->isOpen(), c.closedAt < 0);
        const std::vector<BoolAt> last = bools(gate->getOutport(0));
        ASSERT_FALSE(last.empty());
        EXPECT_EQ(last.back().value, c.closedAt < 0) << "the gate's value carried over";
    }
}

// ---- int event, int counter

TEST(IntEventAtom, EveryIncomingEventBecomesAnIntEventOfTheValue)
{
    AtomBench bench(64, kRate);
    auto ints = DescriptionBuilder().in(kFloat).out(kInt).make<ca::IntEventProcessor>();
    EventOutport& in = bench.events(kFloat);
    bench.connect(*ints, 0, in);
    const engine::ArgumentsPtr seven = Arguments::makeInt(7);
    ints->handleMessage(ca::int_event_messages::kEventValueMessage, seven.get());
    bench.beginBlock();
    pushFloat(in, at(3), 0.25f);
    pushFloat(in, at(3) + 1, -9.0f);
    pushFloat(in, at(40), 1e9f);
    bench.run(*ints);
    const std::vector<ValueAt> expected = {{at(3), 7}, {at(3) + 1, 7}, {at(40), 7}};
    EXPECT_EQ(values(ints->getOutport(0)), expected);
    bench.beginBlock();
    bench.run(*ints);
    EXPECT_TRUE(values(ints->getOutport(0)).empty()) << "the carried-over event is no new event";
}

TEST(IntCounterAtom, StepsAndSetsInTimeOrderWrappingIntoItsRange)
{
    AtomBench bench(64, kRate);
    auto counter = DescriptionBuilder().in(kInt).in(kInt).out(kInt).make<ca::IntCounterProcessor>();
    EventOutport& sets = bench.events(kInt);
    EventOutport& steps = bench.events(kInt);
    bench.connect(*counter, 0, sets);
    bench.connect(*counter, 1, steps);
    bench.beginBlock();
    for (int32_t t = 0; t <= 20; ++t)
        pushInt(steps, at(t), 1);
    bench.run(*counter);
    EXPECT_EQ(ints(counter->getOutport(0)),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5}));

    struct Case {
        int32_t from;
        int32_t step;
        int32_t result;
    };
    for (const Case& c : {Case{10, 40, 2}, Case{10, 5, 15}, Case{0, -1, 15}, Case{3, -40, 11},
                          Case{15, std::numeric_limits<int32_t>::max(), 14}}) {
        SCOPED_TRACE(::testing::Message() << c.from << " + " << c.step);
        bench.beginBlock();
        pushInt(sets, at(0), c.from);
        pushInt(steps, at(1), c.step);
        bench.run(*counter);
        EXPECT_EQ(ints(counter->getOutport(0)), (std::vector<int32_t>{c.from, c.result}));
    }

    // At one time the step comes first, then the set.
    bench.beginBlock();
    pushInt(sets, at(5), 9);
    pushInt(steps, at(5), 1);
    bench.run(*counter);
    const std::vector<ValueAt> expected = {{at(5), 15}, {at(5), 9}};
    EXPECT_EQ(values(counter->getOutport(0)), expected);
    EXPECT_EQ(counter->count(), 9);
}

// ---- decimal event filter

TEST(DecimalEventFilterAtom, ComparisonsByOrdinal)
{
    struct Case {
        int32_t ordinal;
        bool below, equal, above;
    };
    const Case cases[] = {{0, false, true, false}, {1, false, false, true},  {2, true, false, false},
                          {3, false, true, true},  {4, true, true, false},   {5, true, false, true},
                          {6, true, true, false},  {7, false, true, true},   {8, true, false, false},
                          {9, false, false, true}, {10, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        EXPECT_EQ(ca::DecimalEventFilterAtomProcessor::passes(c.ordinal, 0.4, 0.5), c.below);
        EXPECT_EQ(ca::DecimalEventFilterAtomProcessor::passes(c.ordinal, 0.5, 0.5), c.equal);
        EXPECT_EQ(ca::DecimalEventFilterAtomProcessor::passes(c.ordinal, 0.6, 0.5), c.above);
    }
}

TEST(DecimalEventFilterAtom, PassesDecimalEventsUnchangedAndFollowsItsSettings)
{
    AtomBench bench(64, kRate);
    auto filter = DescriptionBuilder().in(kFloat).out(kFloat).make<ca::DecimalEventFilterAtomProcessor>();
    EventOutport& in = bench.events(kFloat);
    bench.connect(*filter, 0, in);
    const auto block = [&](std::initializer_list<float> v) {
        bench.beginBlock();
        int32_t t = 0;
        for (float x : v)
            pushFloat(in, at(t++) + 5, x);
        bench.run(*filter);
        return values(filter->getOutport(0));
    };
    EXPECT_EQ(block({0.5f, 0.51f}), (std::vector<ValueAt>{{at(1) + 5, bitsOf(0.51f)}}));
    const engine::ArgumentsPtr value = Arguments::makeDouble(0.6);
    filter->handleMessage(ca::DecimalEventFilterAtom::kForwardedComparisonValue, value.get());
    EXPECT_EQ(block({0.55f, 0.7f}), (std::vector<ValueAt>{{at(1) + 5, bitsOf(0.7f)}}));
    const engine::ArgumentsPtr lessThan = Arguments::makeId(2);
    filter->handleMessage(ca::DecimalEventFilterAtom::kForwardedComparison, lessThan.get());
    EXPECT_EQ(block({0.55f, 0.7f}), (std::vector<ValueAt>{{at(0) + 5, bitsOf(0.55f)}}));
}

TEST(DecimalEventFilterAtom, NoteTriggersPassAsOneForStartsOnly)
{
    AtomBench bench(64, kRate);
    auto filter = DescriptionBuilder().in(kNoteTrigger).out(kFloat).make<ca::DecimalEventFilterAtomProcessor>();
    EventOutport& in = bench.events(kNoteTrigger);
    bench.connect(*filter, 0, in);
    bench.beginBlock();
    pushNoteTrigger(in, NoteTriggerEvent{at(2), 1, 60, 100, 0, 0});
    pushNoteTrigger(in, NoteTriggerEvent{at(9), 0, 60, 0, 0, 0});
    bench.run(*filter);
    EXPECT_EQ(values(filter->getOutport(0)), (std::vector<ValueAt>{{at(2), bitsOf(1.0f)}}));
}

// ---- note event to decimal event

TEST(NoteEventToDecimalEventAtom, VelocityGainOverTheRangeAndATriggerPerStart)
{
    AtomBench bench(64, kRate);
    auto convert = DescriptionBuilder()
                       .in(kNoteTrigger)
                       .in(0)
                       .out(kFloat)
                       .out(kFloat)
                       .make<ca::NoteEventToDecimalEventAtomProcessor>();
    EventOutport& notes = bench.events(kNoteTrigger);
    AudioOutport& range = bench.audio(1);
    bench.connect(*convert, 0, notes);
    bench.connect(*convert, 1, range);
    setFrames(range, 64, [](int32_t i, uint32_t) { return i < 30 ? 24.0f : 0.0f; });
    bench.beginBlock();
    pushNoteTrigger(notes, NoteTriggerEvent{at(1), 1, 60, 127, 0, 0});
    pushNoteTrigger(notes, NoteTriggerEvent{at(2), 1, 62, 0, 0, 0});
    pushNoteTrigger(notes, NoteTriggerEvent{at(3), 0, 60, 0, 0, 0});  // a note-off: skipped
    pushNoteTrigger(notes, NoteTriggerEvent{at(40), 1, 64, 0, 0, 0}); // the range read at frame 40: 0 dB
    bench.run(*convert);
    const std::vector<float> gains = floats(convert->getOutport(0));
    ASSERT_EQ(gains.size(), 3u);
    EXPECT_FLOAT_EQ(gains[0], 1.0f);
    EXPECT_NEAR(gains[1], std::pow(10.0, -1.2), 1e-6);
    EXPECT_FLOAT_EQ(gains[2], 1.0f);
    EXPECT_EQ(times(convert->getOutport(0)), (std::vector<int32_t>{at(1), at(2), at(40)}));
    EXPECT_EQ(floats(convert->getOutport(1)), (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

// ---- port signatures, outport sizes, block sizes

TEST(EventAtomProcessors, DescriptionsThatDoNotFitGetTheSilentProcessor)
{
    AtomBench bench(64, kRate);
    struct Case {
        const char* name;
        std::unique_ptr<Processor> processor;
    };
    Case cases[] = {
        {"clock without sync", DescriptionBuilder().in(0).out(kTrigger).makeWith<ca::ClockAtomProcessor>()},
        {"held impulse into triggers",
         DescriptionBuilder().in(kFloat).in(0).out(kTrigger).makeWith<ca::HeldImpulseAtomProcessor>()},
        {"repeater of triggers",
         DescriptionBuilder().in(kTrigger).in(0).in(0).out(kTrigger).makeWith<ca::EventRepeaterAtomProcessor>()},
        {"gate of three inputs",
         DescriptionBuilder().in(0).in(0).in(0).out(kBool).makeWith<ca::GateDetectorAtomProcessor>()},
        {"int event into floats", DescriptionBuilder().in(kTrigger).out(kFloat).makeWith<ca::IntEventProcessor>()},
        {"counter of floats", DescriptionBuilder().in(kFloat).in(kInt).out(kInt).makeWith<ca::IntCounterProcessor>()},
        {"filter of ints", DescriptionBuilder().in(kInt).out(kFloat).makeWith<ca::DecimalEventFilterAtomProcessor>()},
        {"note to decimal, one out",
         DescriptionBuilder().in(kNoteTrigger).in(0).out(kFloat).makeWith<ca::NoteEventToDecimalEventAtomProcessor>()},
        {"timer of a stereo pitch", DescriptionBuilder().in(1).out(kTrigger).makeWith<engine::TimerProcessor>()},
        {"impulse of ints", DescriptionBuilder().in(kInt).out(0).makeWith<engine::BandlimitedImpulseProcessor>()},
        {"switch of floats",
         DescriptionBuilder().in(kFloat).in(kBool).out(kTrigger).makeWith<engine::EventSwitchProcessor>()},
    };
    for (const Case& c : cases)
        EXPECT_NE(dynamic_cast<SilentProcessor*>(c.processor.get()), nullptr) << c.name;
}

TEST(EventAtomProcessors, EventOutportsHoldABlockOfEventsFromTheStart)
{
    AtomBench bench(512, kRate);
    auto clock = DescriptionBuilder().in(0).in(kBool).out(kTrigger).shift(1).make<ca::ClockAtomProcessor>();
    auto counter = DescriptionBuilder().in(kInt).in(kInt).out(kInt).make<ca::IntCounterProcessor>();
    const auto capacity = [](Processor& p) {
        return static_cast<const EventBufferBase*>(p.getOutport(0)->resolveBuffer())->getCapacity();
    };
    EXPECT_GE(capacity(*clock), 1024) << "one trigger per sample of the oversampled block";
    EXPECT_GE(capacity(*counter), 1024) << "one count per event of either input";
}

TEST(EventAtomProcessors, EveryBlockSizeGivesWhatOneBlockGives)
{
    const RigMaker held = [](AtomBench& bench) {
        RunnerRig rig;
        rig.processor = DescriptionBuilder().in(kFloat).in(0).out(0).makeWith<ca::HeldImpulseAtomProcessor>();
        EventOutport& events = bench.events(kFloat);
        AudioOutport& hold = bench.audio(1);
        bench.connect(*rig.processor, 0, events);
        bench.connect(*rig.processor, 1, hold);
        setConstant(hold, {0.002f});
        rig.feed = [&events](int64_t start, int32_t frames) {
            for (int64_t s : {int64_t{5}, int64_t{150}, int64_t{151}, int64_t{700}})
                if (s >= start && s < start + frames)
                    pushFloat(events, at(static_cast<int32_t>(s - start)), static_cast<float>(s) * 0.001f);
        };
        return rig;
    };
    const std::vector<std::vector<int32_t>> sizes = {{1}, {7}, {64, 3}, randomBlockSizes(11, 1024, 300)};
    EXPECT_TRUE(sameInAnyBlockSize(held, 1024, sizes));
}

} // namespace
