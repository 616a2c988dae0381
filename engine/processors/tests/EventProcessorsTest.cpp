// The event switch, the band-limited impulse generator and the timer.
#include "engine/processors/EventProcessors.h"
#include "engine/dsp/SincTables.h"
#include "engine/processors/tests/ProcessorHarness.h"

#include "engine/graph/EventBuffer.h"

#include "gtest/gtest.h"

#include <cmath>
#include <stdexcept>

namespace {

using namespace processor_harness;

// Times are in ticks of 1/256 frame. A failed ASSERT in a helper returns from the helper only; the
// calling test is marked as failed but goes on.
void pushTrigger(EventOutport& port, int32_t time)
{
    ASSERT_TRUE(static_cast<EventBuffer<Event>*>(port.buffer())->push(Event{time}));
}

void pushFloat(EventOutport& port, int32_t time, float value)
{
    ASSERT_TRUE(static_cast<EventBuffer<FloatEvent>*>(port.buffer())->push(FloatEvent{time, value}));
}

TEST(EventSwitch, PassesTheDataEventsWhoseControlIsOn)
{
    // Times are ticks, so frame 2 begins at 512. In the third row the data event at 256 still sees
    // the false from 0 and is dropped, while 768 sees the true from 512. In the fifth, 0 precedes
    // both control events and takes the first one's true, 600 passes too, and 800 comes after the
    // false at 768.
    struct Row {
        const char* what;
        std::vector<BoolAt> control;
        std::vector<int32_t> data;
        std::vector<int32_t> out;
    };
    const Row rows[] = {
        {"one control event decides for the whole block", {{600, true}}, {0, 1000}, {0, 1000}},
        {"one false control event passes nothing", {{600, false}}, {0, 1000}, {}},
        {"the control in effect at each data event's sample", {{0, false}, {512, true}}, {256, 768}, {768}},
        {"a control event later in the same sample counts", {{0, false}, {520, true}}, {513}, {}},
        {"before every control event the first one is in effect", {{512, true}, {768, false}}, {0, 600, 800}, {0, 600}},
        {"no control event passes nothing", {}, {0, 5}, {}},
    };
    for (const Row& row : rows) {
        Harness h;
        auto sw = h.build<EventSwitchProcessor>({8, 25}, {8});
        EventOutport& data = h.events(8);
        EventOutport& control = h.events(25);
        h.connect(*sw, 0, data);
        h.connect(*sw, 1, control);
        for (const BoolAt& e : row.control)
            pushBool(control, e.time, e.value);
        for (int32_t t : row.data)
            pushTrigger(data, t);
        h.run(*sw);
        EXPECT_EQ(times(sw->getOutport(0)), row.out) << row.what;
    }
}

// Drives the generator block by block: push amplitudes, call block(), read the buffer, then call
// next() before pushing again. h is declared first because the other two members are made from it.
struct ImpulseRig {
    Harness h;
    std::unique_ptr<BandlimitedImpulseProcessor> impulse;
    EventOutport& amplitudes;

    explicit ImpulseRig(uint32_t code = 0, int32_t blockSize = 16)
        : h(blockSize), impulse(h.build<BandlimitedImpulseProcessor>({9}, {code})), amplitudes(h.events(9))
    {
        (void)createSincInterpolationTable();
        h.connect(*impulse, 0, amplitudes);
    }
    const AudioBuffer& block()
    {
        h.run(*impulse);
        return *resolve(impulse->getOutport(0));
    }
    // Clears after beginBlock(), so that no amplitude from the last block is left in the input.
    void next()
    {
        h.beginBlock();
        static_cast<EventBufferBase*>(amplitudes.buffer())->clear();
    }
};

// The impulse is 16 taps long and blocks are 16 frames. Time 10 * 256 + 128 means frame 10 at
// phase 128, hence table row 128; taps 0 to 5 fill frames 10 to 15, and taps 6 to 15 land on
// frames 0 to 9 of the next block.
TEST(BandlimitedImpulse, PlacesTheTapsOfItsPhaseAndCarriesTheTail)
{
    ImpulseRig rig;
    // The rig must exist first: its constructor creates the table.
    const float* row = sincInterpolationTable() + 128 * kSincRowFloats;
    pushFloat(rig.amplitudes, 10 * 256 + 128, 1.0f);
    const AudioBuffer& first = rig.block();
    ASSERT_FALSE(first.isConstant());
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(sampleAt(first, i, 0), 0.0f) << i;
    for (int32_t j = 0; j < 6; ++j)
        EXPECT_EQ(sampleAt(first, 10 + j, 0), row[j]) << j;
    rig.next();
    const AudioBuffer& second = rig.block();
    for (int32_t j = 6; j < 16; ++j)
        EXPECT_EQ(sampleAt(second, j - 6, 0), row[j]) << j;
    for (int32_t i = 10; i < 16; ++i)
        EXPECT_EQ(sampleAt(second, i, 0), 0.0f) << i;
    rig.next();
    EXPECT_FALSE(rig.block().isConstant()) << "once it has sounded, the output stays per-sample";
}

TEST(BandlimitedImpulse, WithoutEventsOrTailTheOutputIsAConstantZero)
{
    ImpulseRig rig;
    EXPECT_TRUE(isSilentConstant(rig.block()));
}

// Both times are whole frames, so both use table row 0. The taps cover frames 3 to 18 and 5 to 20
// and are summed where they overlap; 64 frames hold both without a tail.
TEST(BandlimitedImpulse, StereoGetsTheSameImpulseOnBothChannelsAndImpulsesAdd)
{
    ImpulseRig rig(1, 64);
    const float* row0 = sincInterpolationTable();
    pushFloat(rig.amplitudes, 3 * 256, 0.5f);
    pushFloat(rig.amplitudes, 5 * 256, -2.0f);
    const AudioBuffer& out = rig.block();
    for (int32_t i = 0; i < 24; ++i) {
        float expected = 0.0f;
        if (i >= 3 && i < 19)
            expected += 0.5f * row0[i - 3];
        if (i >= 5 && i < 21)
            expected += -2.0f * row0[i - 5];
        EXPECT_FLOAT_EQ(sampleAt(out, i, 0), expected) << i;
        EXPECT_FLOAT_EQ(sampleAt(out, i, 1), expected) << i;
    }
}

// A 16-frame block covers ticks 0 to 4095, so 16 * 256 = 4096 is the first time past it.
TEST(BandlimitedImpulse, IgnoresCarriedOverEventsAndEventsPastTheBlock)
{
    ImpulseRig rig;
    pushFloat(rig.amplitudes, EventTime::kCarriedOver, 1.0f);
    pushFloat(rig.amplitudes, 16 * 256, 1.0f);
    const AudioBuffer& out = rig.block();
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(sampleAt(out, i, 0), 0.0f) << i;
}

// The creator refuses the description (its port signature), so an atom gets
// the silent processor; built directly, the constructor throws.
TEST(BandlimitedImpulse, RefusesMoreThanTwoChannels)
{
    Harness h;
    auto& creator = ProcessorCreatorSingleton<BandlimitedImpulseProcessor>::instance();
    const ProcessorDescription description = describeProcessor(&creator, {9}, {2});
    EXPECT_FALSE(creator.accepts(description));
    EXPECT_THROW(BandlimitedImpulseProcessor{description}, std::invalid_argument);
}

struct TimerRig {
    Harness h{256, 44100.0};
    std::unique_ptr<TimerProcessor> timer = h.build<TimerProcessor>({0}, {8});
    AudioOutport& pitch = h.audio(1);

    TimerRig() { h.connect(*timer, 0, pitch); }
    // The events of `blocks` blocks, in frames from the first block's start.
    std::vector<double> run(int blocks)
    {
        // The timer keeps its phase from one call to the next, while b starts at 0 again; the
        // returned times therefore count from the start of this call.
        std::vector<double> frames;
        for (int b = 0; b < blocks; ++b) {
            h.run(*timer);
            for (int32_t t : times(timer->getOutport(0)))
                frames.push_back(b * 256.0 + t / 256.0);
        }
        return frames;
    }
};

// The period is 44100 / 440 = 100.227 frames. Within 40 * 256 = 10240 frames, event 102 falls at
// 10223.2 and event 103 would fall at 10323.4, so with the one at 0 there are 103. The tolerance
// allows for times held in whole ticks.
TEST(Timer, ConstantPitch69TicksAt440HertzFromTimeZero)
{
    TimerRig rig;
    setConstant(rig.pitch, {69.0f});
    const std::vector<double> events = rig.run(40);
    ASSERT_EQ(events.size(), 103u); // 40 x 256 / 100.227
    for (size_t j = 0; j < events.size(); ++j)
        EXPECT_NEAR(events[j], static_cast<double>(j) * 44100.0 / 440.0, 1.0 / 256.0 + 1e-3) << j;
}

TEST(Timer, APerSamplePitchTicksAsTheConstantOne)
{
    TimerRig constant;
    setConstant(constant.pitch, {81.0f});
    TimerRig perSample;
    setFrames(perSample.pitch, 256, [](int32_t, uint32_t) { return 81.0f; });
    const std::vector<double> a = constant.run(10);
    const std::vector<double> b = perSample.run(10);
    ASSERT_EQ(a.size(), b.size());
    for (size_t j = 0; j < a.size(); ++j)
        EXPECT_NEAR(a[j], b[j], 2.0 / 256.0) << j;
}

// Pitch 300 is about 2.7e8 Hz, near 1.6 million events in a single block. The buffer takes what
// fits and droppedEvents() counts the others, so the two together must match the number due.
TEST(Timer, APitchFarAboveTheRateFillsTheBufferAndCountsTheRest)
{
    TimerRig rig;
    setConstant(rig.pitch, {300.0f});
    rig.h.run(*rig.timer);
    const auto* out = static_cast<const EventBufferBase*>(rig.timer->getOutport(0)->resolveBuffer());
    const double f = 440.0 * std::exp2((300.0 - 69.0) / 12.0);
    const double expected = std::ceil(256.0 * f / 44100.0);
    EXPECT_GT(out->getCount(), 0);
    EXPECT_LE(out->getCount(), EventBufferBase::kMaxCapacity);
    EXPECT_NEAR(static_cast<double>(out->getCount() + rig.timer->droppedEvents()), expected, 1.0);
    // Back at a normal pitch the timer keeps a sane pace.
    setConstant(rig.pitch, {69.0f});
    const std::vector<double> events = rig.run(4);
    ASSERT_GE(events.size(), 9u);
    // Compares the second and third events, since the place of the first depends on the phase left
    // by the high pitch.
    EXPECT_NEAR(events[2] - events[1], 44100.0 / 440.0, 2.0 / 256.0);
}

TEST(Timer, ANaNOrUnconnectedPitchGivesNothing)
{
    TimerRig rig;
    // Once a NaN got into the phase, every later sum would be NaN as well; the ticks at pitch 69
    // right afterwards show that it did not.
    setConstant(rig.pitch, {std::nanf("")});
    EXPECT_TRUE(rig.run(2).empty());
    setConstant(rig.pitch, {69.0f});
    EXPECT_FALSE(rig.run(1).empty()) << "the phase survived the NaN";
    Harness h;
    auto lone = h.build<TimerProcessor>({0}, {8});
    h.run(*lone);
    EXPECT_TRUE(times(lone->getOutport(0)).empty());
}

} // namespace
