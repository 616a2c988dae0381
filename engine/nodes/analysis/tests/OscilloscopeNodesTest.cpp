// The oscilloscopes on the node bench: point sizes from the time scale,
// level triggers, the snapshot handshake with a reader that holds the
// record, freezing, and the lightweight scope's points and generations.
#include "engine/nodes/analysis/OscilloscopeNodes.h"

#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/OscilloscopeAtom.h"

#include "testing/atoms/NodeBench.h"
#include "testing/shared_memory/SharedMemoryArea.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using namespace atom_bench;
namespace layout = standin_shm::layout;
using zrv::core::LightweightOscilloscopeNode;
using zrv::core::OscilloscopeNode;

struct Scope {
    explicit Scope(NodeBench& bench)
        : atom(bench.object<zrv::core::OscilloscopeAtom>(
              zrv::core::ZorvaCoreModule::instance()->getOscilloscopeAtomClass()))
    {
        helper = bench.helper(*atom);
        record = bench.area().allocate(layout::oscilloscopeBytes, 4);
        helper->applySharedMemoryId(record);
        node = dynamic_cast<OscilloscopeNode*>(&bench.attach(*atom));
        a = &bench.audio(1);
        b = &bench.audio(1);
        bench.connect(*node, OscilloscopeNode::SIGNAL_A, *a);
        bench.connect(*node, OscilloscopeNode::SIGNAL_B, *b);
    }
    // A source of `value` connected to the input.
    AudioOutport& constantAt(NodeBench& bench, uint32_t input, float value)
    {
        AudioOutport& source = bench.audio(1);
        bench.connect(*node, input, source);
        setConstant(source, {value});
        return source;
    }
    // A source connected to the input with one int event of `value`.
    EventOutport& intAt(NodeBench& bench, uint32_t input, int32_t value)
    {
        EventOutport& source = bench.events(24);
        bench.connect(*node, input, source);
        pushInt(source, at(0), value);
        return source;
    }

    base::core::SmartPtr<zrv::core::OscilloscopeAtom> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    OscilloscopeNode* node = nullptr;
    AudioOutport* a = nullptr;
    AudioOutport* b = nullptr;
};

TEST(Oscilloscope, TheTimeScaleSetsThePointSizeAndBadScalesAreIgnored)
{
    NodeBench bench;
    Scope scope(bench);
    AudioOutport& timeScale = scope.constantAt(bench, OscilloscopeNode::TIME_SCALE, 10.0f);
    ASSERT_TRUE(bench.run(*scope.node));
    EXPECT_EQ(scope.node->samplesPerPoint256(), 3640) << "14.2 samples per point";
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        setConstant(timeScale, {bad});
        bench.run(*scope.node);
        EXPECT_EQ(scope.node->samplesPerPoint256(), 3640) << bad;
    }
    setConstant(timeScale, {1.0e6f});
    bench.run(*scope.node);
    EXPECT_EQ(scope.node->samplesPerPoint256(), 256) << "at least one sample per point";
}

TEST(Oscilloscope, ARisingLevelTriggerFiresOnTheCrossingPoint)
{
    for (int32_t slope : {0, 1}) {
        NodeBench bench;
        Scope scope(bench);
        scope.intAt(bench, OscilloscopeNode::SLOPE, slope);
        scope.constantAt(bench, OscilloscopeNode::TRIGGER_LEVEL, 0.5f);
        setConstant(*scope.a, {0.0f});
        bench.run(*scope.node);
        EXPECT_EQ(scope.node->state(), OscilloscopeNode::ARMED);
        setFrames(*scope.a, 256, [](int32_t i, uint32_t) { return i < 100 ? 0.0f : 1.0f; });
        bench.run(*scope.node);
        if (slope == 1) {
            EXPECT_EQ(scope.node->state(), OscilloscopeNode::ARMED) << "a falling slope ignores a rising edge";
            continue;
        }
        EXPECT_EQ(scope.node->state(), OscilloscopeNode::CAPTURING);
        // 156 points after the crossing; the snapshot goes out once more than
        // b / 2 = 220 (the default time scale 440) are captured.
        setConstant(*scope.a, {1.0f});
        bench.run(*scope.node);
        ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
        const auto count = bench.area().load<int32_t>(scope.record, layout::scopeCount);
        EXPECT_EQ(count, 221);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + static_cast<size_t>(i) * 8), 1.0f) << i;
    }
}

TEST(Oscilloscope, AReaderHoldingTheRecordMakesTheScopeSkipNeverTear)
{
    NodeBench bench;
    Scope scope(bench);
    scope.intAt(bench, OscilloscopeNode::TRIGGER_MODE, OscilloscopeNode::FREE_RUNNING);
    AudioOutport& value3 = scope.constantAt(bench, OscilloscopeNode::VALUE_3, 0.25f);
    setConstant(*scope.a, {0.5f});
    bench.run(*scope.node);
    ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
    const float before = bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8);
    // The reader has not released the snapshot: nothing of it changes.
    setConstant(*scope.a, {-0.75f});
    setConstant(value3, {0.125f});
    for (int i = 0; i < 8; ++i)
        bench.run(*scope.node);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8), before);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeValue3), 0.125f) << "written at every attempt";
    bench.area().storeByte(scope.record, layout::scopeState, 0);
    bench.run(*scope.node);
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8), -0.75f);
}

TEST(Oscilloscope, AFrozenScopeWritesNothing)
{
    NodeBench bench;
    Scope scope(bench);
    scope.atom->applyIsFrozen(true);
    EXPECT_TRUE(scope.node->isFrozen());
    setConstant(*scope.a, {0.5f});
    EXPECT_FALSE(bench.run(*scope.node)) << "no callback while frozen";
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 0);
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::scopeCount), 0);
}

// Note trigger, key 81 (a period of 48,000 / 55 samples) at sample 100,
// with a point a sample (a time scale of 2,000: only full captures are
// written). The note triggers at once, then wherever the note's period
// comes round while the scope is armed; a hold-off keeps it from arming
// until it has run out, and a hold-off cut to 0 arms it at once. Signal A
// is the sample's index, so the oldest point of each snapshot names the
// sample after its trigger.
TEST(Oscilloscope, ANoteTriggersAndRetriggersOnItsPeriodUnlessHeldOff)
{
    struct Case {
        const char* name;
        float holdOff;        // seconds
        int32_t holdOffUntil; // blocks with the hold-off, then 0
        std::vector<float> oldest;
    };
    const Case cases[] = {
        {"no hold-off", 0.0f, 0, {101, 974, 1847, 2720, 3592}},
        {"hold-off of 2,400 samples", 0.05f, 20, {101, 3592}},
        {"hold-off cut to 0 while holding off", 0.05f, 4, {101, 1847, 2720, 3592}},
    };
    for (const Case& c : cases) {
        NodeBench bench;
        Scope scope(bench);
        EventOutport& mode = scope.intAt(bench, OscilloscopeNode::TRIGGER_MODE, OscilloscopeNode::NOTE);
        scope.constantAt(bench, OscilloscopeNode::TIME_SCALE, 2000.0f);
        AudioOutport& holdOff = scope.constantAt(bench, OscilloscopeNode::HOLD_OFF, 0.0f);
        EventOutport& notes = bench.events(12);
        bench.connect(*scope.node, OscilloscopeNode::NOTE_TRIGGER, notes);
        pushNote(notes, noteOn(at(100), 81, 1.0f));
        bench.area().storeByte(scope.record, layout::scopeState, 0); // the activation's snapshot read
        std::vector<float> oldest;
        for (int32_t block = 0; block < 20; ++block) {
            setConstant(holdOff, {block < c.holdOffUntil ? c.holdOff : 0.0f});
            setFrames(*scope.a, 256, [&](int32_t i, uint32_t) { return static_cast<float>(block * 256 + i); });
            bench.run(*scope.node);
            if (block == 0) {
                EXPECT_EQ(scope.node->state(), OscilloscopeNode::CAPTURING) << c.name;
            }
            notes.buffer()->setCount(0);
            mode.buffer()->setCount(0);
            if (bench.area().load<uint8_t>(scope.record, layout::scopeState) != 2)
                continue;
            EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::scopeCount), OscilloscopeNode::kPoints);
            EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeMode), OscilloscopeNode::NOTE);
            oldest.push_back(bench.area().loadFloat(scope.record, layout::scopeA));
            bench.area().storeByte(scope.record, layout::scopeState, 0);
        }
        EXPECT_EQ(oldest, c.oldest) << c.name;
    }
}

struct Lightweight {
    Lightweight(NodeBench& bench, uint32_t dataBytes, int32_t signals)
        : atom(bench.object<zrv::core::LightweightOscilloscopeAtom>(
              zrv::core::ZorvaCoreModule::instance()->getLightweightOscilloscopeAtomClass()))
    {
        atom->applySignalsCount(signals);
        helper = bench.helper(*atom);
        record = bench.area().allocate(dataBytes, 2);
        helper->applySharedMemoryId(record);
        node = dynamic_cast<LightweightOscilloscopeNode*>(&bench.attach(*atom));
        for (uint32_t s = 0; s < 4; ++s) {
            signal[s] = &bench.audio(1);
            setConstant(*signal[s], {0.1f * static_cast<float>(s + 1)});
        }
        freeRunning = &bench.events(25);
        for (int32_t s = 0; s < signals; ++s)
            bench.connect(*node, static_cast<uint32_t>(s), *signal[s]);
        bench.connect(*node, static_cast<uint32_t>(signals), *freeRunning);
    }
    base::core::SmartPtr<zrv::core::LightweightOscilloscopeAtom> atom;
    zrv::core::EngineSharedMemoryHelper* helper = nullptr;
    int32_t record = -1;
    LightweightOscilloscopeNode* node = nullptr;
    AudioOutport* signal[4] = {};
    EventOutport* freeRunning = nullptr;
};

TEST(LightweightOscilloscope, TheRecordSizeBoundsThePointsAndACountChangeRestarts)
{
    NodeBench bench;
    Lightweight scope(bench, 1000, 2);
    ASSERT_NE(scope.node, nullptr);
    pushBool(*scope.freeRunning, at(0), true);
    bench.run(*scope.node);
    EXPECT_EQ(scope.node->points(), 0) << "nothing requested: no capture";
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightState), 0);

    *reinterpret_cast<int32_t*>(bench.area().data(scope.record) + layout::lightRequested) = 1000;
    for (int i = 0; i < 40; ++i) {
        bench.run(*scope.node);
        bench.area().storeByte(scope.record, layout::lightState, 0);
    }
    EXPECT_EQ(scope.node->points(), 61) << "(1,000 - 16) / 16";
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 61);
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightFreeRunning), 1);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::lightPoints + 8), 0.2f) << "point 0, signal 1, min";
    const int32_t generation = bench.area().load<int32_t>(scope.record, layout::lightGeneration);

    scope.atom->applySignalsCount(1);
    EXPECT_EQ(scope.node->signalCount(), 1);
    bench.connect(*scope.node, 1, *scope.freeRunning);
    bench.run(*scope.node);
    EXPECT_EQ(scope.node->points(), 123);
    EXPECT_GT(bench.area().load<int32_t>(scope.record, layout::lightGeneration), generation);
}

// Triggered: eight points of four samples from each trigger, written in
// the block after the capture ends, or later while the reader holds the
// record; the triggers of a block whose write failed are not taken.
TEST(LightweightOscilloscope, ATriggerCapturesThePointsThatFollowIt)
{
    NodeBench bench(64);
    Lightweight scope(bench, 16 + 8 * 8, 1);
    *reinterpret_cast<int32_t*>(bench.area().data(scope.record) + layout::lightRequested) = 8;
    EventOutport& triggers = bench.events(8);
    bench.connect(*scope.node, 2, triggers);
    EventOutport& perPoint = bench.events(24);
    bench.connect(*scope.node, 3, perPoint);
    pushInt(perPoint, at(0), 4);
    int32_t block = 0;
    const auto run = [&](const std::vector<int32_t>& times) {
        triggers.buffer()->setCount(0);
        for (int32_t t : times)
            pushTrigger(triggers, at(t));
        setFrames(*scope.signal[0], 64, [&](int32_t i, uint32_t) { return static_cast<float>(block * 64 + i); });
        bench.run(*scope.node);
        perPoint.buffer()->setCount(0);
        ++block;
    };
    const auto expectSnapshot = [&](float first, int32_t generation, const char* what) {
        ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightState), 2) << what;
        EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 8) << what;
        EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightGeneration), generation) << what;
        EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightFreeRunning), 0) << what;
        for (size_t p = 0; p < 8; ++p) {
            EXPECT_EQ(bench.area().loadFloat(scope.record, layout::lightPoints + p * 8), first + 4.0f * p) << what;
            EXPECT_EQ(bench.area().loadFloat(scope.record, layout::lightPoints + p * 8 + 4), first + 4.0f * p + 3.0f)
                << what;
        }
    };

    // A new ring starts a capture at once (its first point ends at the
    // boundary set before the ring existed); once written, triggers count.
    for (int32_t i = 0; i < 8 && bench.area().load<uint8_t>(scope.record, layout::lightState) == 0; ++i)
        run({});
    ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightState), 2);
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 8);
    EXPECT_EQ(scope.node->state(), LightweightOscilloscopeNode::WAITING_FOR_TRIGGER);
    bench.area().storeByte(scope.record, layout::lightState, 0);
    run({});
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightState), 0) << "no trigger, no snapshot";

    const int32_t generation = scope.node->generation();
    const auto start = static_cast<float>(block * 64);
    run({10});
    EXPECT_EQ(scope.node->state(), LightweightOscilloscopeNode::WAITING_TO_WRITE);
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightState), 0) << "written in the next block";
    run({});
    expectSnapshot(start + 10.0f, generation + 1, "from the trigger at 10");
    EXPECT_EQ(scope.node->state(), LightweightOscilloscopeNode::WAITING_FOR_TRIGGER);

    run({5, 50}); // the reader still holds the snapshot; the capture ends at 36
    EXPECT_EQ(scope.node->state(), LightweightOscilloscopeNode::WAITING_TO_WRITE);
    run({20});
    expectSnapshot(start + 10.0f, generation + 1, "held by the reader");
    bench.area().storeByte(scope.record, layout::lightState, 0);
    run({});
    expectSnapshot(start + 128.0f + 5.0f, generation + 2, "from the trigger at 5; those at 50 and 20 not taken");
}

TEST(LightweightOscilloscope, SamplesPerPointBelowOneCountAsOne)
{
    NodeBench bench(64);
    Lightweight scope(bench, 16 + 64 * 8, 1);
    *reinterpret_cast<int32_t*>(bench.area().data(scope.record) + layout::lightRequested) = 64;
    EventOutport& perPoint = bench.events(24);
    bench.connect(*scope.node, 3, perPoint);
    pushInt(perPoint, at(0), -5);
    pushBool(*scope.freeRunning, at(0), true);
    // The first point ends at the default boundary of 128, then one a sample.
    for (int block = 0; block < 3; ++block) {
        bench.run(*scope.node);
        bench.area().storeByte(scope.record, layout::lightState, 0);
    }
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 64);
}

} // namespace
