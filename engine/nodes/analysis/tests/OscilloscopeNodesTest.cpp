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

namespace {

using namespace atom_bench;
namespace layout = standin_shm::layout;
using zrv::core::LightweightOscilloscopeNode;
using zrv::core::OscilloscopeNode;

// An oscilloscope atom with a record in the shared area, its node, and one mono outport for each
// of its two signals. The record is applied to the helper before the atom is attached, so the
// first block already has somewhere to publish. The bench must outlive a Scope, since node,
// helper, a and b are plain pointers to what the bench handed out.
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
    AudioOutport& timeScale = bench.audio(1);
    bench.connect(*scope.node, OscilloscopeNode::TIME_SCALE, timeScale);
    // The size counts in 1/256 samples: 3640 / 256 = 14.22. This good scale also gives the bad
    // ones below a size to leave alone that differs from the lower limit of 256.
    setConstant(timeScale, {10.0f});
    ASSERT_TRUE(bench.run(*scope.node));
    EXPECT_EQ(scope.node->samplesPerPoint256(), 3640) << "14.2 samples per point";
    // Each bad scale must leave the last good size in place. NaN needs its own case because an
    // ordered comparison with it is false, so a plain range check can let it through.
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        setConstant(timeScale, {bad});
        bench.run(*scope.node);
        EXPECT_EQ(scope.node->samplesPerPoint256(), 3640) << bad;
    }
    // A scale this large would ask for less than one sample per point; the size stops at 256,
    // which is 1.0 in these units.
    setConstant(timeScale, {1.0e6f});
    bench.run(*scope.node);
    EXPECT_EQ(scope.node->samplesPerPoint256(), 256) << "at least one sample per point";
}

// Both passes feed the same rising edge. Slope 0 must fire on it and slope 1 must not, which shows
// that the direction of the crossing counts and not just the level reached.
TEST(Oscilloscope, ARisingLevelTriggerFiresOnTheCrossingPoint)
{
    for (int32_t slope : {0, 1}) {
        NodeBench bench;
        Scope scope(bench);
        EventOutport& slopes = bench.events(24);
        bench.connect(*scope.node, OscilloscopeNode::SLOPE, slopes);
        pushInt(slopes, at(0), slope);
        AudioOutport& level = bench.audio(1);
        bench.connect(*scope.node, OscilloscopeNode::TRIGGER_LEVEL, level);
        setConstant(level, {0.5f});
        // A whole block below the level comes first: the scope has to be armed with the signal
        // under 0.5 before the jump to 1.0 can count as a crossing.
        setConstant(*scope.a, {0.0f});
        bench.run(*scope.node);
        EXPECT_EQ(scope.node->state(), OscilloscopeNode::ARMED);
        // The edge lies inside the block, at frame 100, and leaves 256 - 100 = 156 samples for the
        // capture, at one sample per point.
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
        // State 2 marks a published snapshot. This block has to supply 221 - 156 = 65 more points
        // to get there.
        ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
        const auto count = bench.area().load<int32_t>(scope.record, layout::scopeCount);
        EXPECT_EQ(count, 221);
        // Points lie 8 bytes apart. A capture that began even one point before the crossing would
        // show 0.0 at index 0.
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + static_cast<size_t>(i) * 8), 1.0f) << i;
    }
}

// The state byte is the handshake: the scope sets it to 2 on publishing and then leaves the points
// alone until the reader stores 0.
TEST(Oscilloscope, AReaderHoldingTheRecordMakesTheScopeSkipNeverTear)
{
    NodeBench bench;
    Scope scope(bench);
    EventOutport& mode = bench.events(24);
    bench.connect(*scope.node, OscilloscopeNode::TRIGGER_MODE, mode);
    pushInt(mode, at(0), OscilloscopeNode::FREE_RUNNING);
    AudioOutport& value3 = bench.audio(1);
    bench.connect(*scope.node, OscilloscopeNode::VALUE_3, value3);
    setConstant(value3, {0.25f});
    setConstant(*scope.a, {0.5f});
    bench.run(*scope.node);
    ASSERT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
    const float before = bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8);
    // The reader has not released the snapshot: nothing of it changes.
    setConstant(*scope.a, {-0.75f});
    // Value 3 is refreshed even while the snapshot is held. Its change from 0.25 to 0.125 proves
    // that the scope did try to publish during the eight blocks, so the unchanged point below is a
    // refusal and not an idle scope.
    setConstant(value3, {0.125f});
    for (int i = 0; i < 8; ++i)
        bench.run(*scope.node);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8), before);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeValue3), 0.125f) << "written at every attempt";
    // Storing 0 plays the reader letting go. One more block is then enough for a snapshot with the
    // new signal.
    bench.area().storeByte(scope.record, layout::scopeState, 0);
    bench.run(*scope.node);
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 2);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::scopeA + 674 * 8), -0.75f);
}

TEST(Oscilloscope, AFrozenScopeWritesNothing)
{
    NodeBench bench;
    Scope scope(bench);
    // Freezing goes through the atom and reaches the node at once, with no block in between. The
    // state and count checked below are still the zeros the record started with.
    scope.atom->applyIsFrozen(true);
    EXPECT_TRUE(scope.node->isFrozen());
    setConstant(*scope.a, {0.5f});
    EXPECT_FALSE(bench.run(*scope.node)) << "no callback while frozen";
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::scopeState), 0);
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::scopeCount), 0);
}

// A lightweight oscilloscope with a record of a chosen size. The signal count is set before the
// atom is attached, because it decides both the size of a point and the numbers of the inputs
// after the signals.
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
        // All four outports exist whatever the count, but just the first ones are connected. Their
        // levels differ (0.1, 0.2, 0.3, 0.4), so a value in the record tells which signal it came
        // from.
        for (uint32_t s = 0; s < 4; ++s) {
            signal[s] = &bench.audio(1);
            setConstant(*signal[s], {0.1f * static_cast<float>(s + 1)});
        }
        freeRunning = &bench.events(25);
        for (int32_t s = 0; s < signals; ++s)
            bench.connect(*node, static_cast<uint32_t>(s), *signal[s]);
        // The free-running input follows the last signal, so its index equals the signal count: 2
        // for two signals, 1 for one.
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
    // Storing 0 after each block releases the record so that the next one can write. At 128
    // samples a point, 61 points need 7,808 samples; 40 blocks of 256 give 10,240.
    for (int i = 0; i < 40; ++i) {
        bench.run(*scope.node);
        bench.area().storeByte(scope.record, layout::lightState, 0);
    }
    // A point takes 8 bytes per signal, a minimum and a maximum, after a header of 16 bytes. Two
    // signals give 984 / 16 = 61.5, cut to 61, although 1,000 were requested.
    EXPECT_EQ(scope.node->points(), 61) << "(1,000 - 16) / 16";
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 61);
    EXPECT_EQ(bench.area().load<uint8_t>(scope.record, layout::lightFreeRunning), 1);
    EXPECT_EQ(bench.area().loadFloat(scope.record, layout::lightPoints + 8), 0.2f) << "point 0, signal 1, min";
    const int32_t generation = bench.area().load<int32_t>(scope.record, layout::lightGeneration);

    scope.atom->applySignalsCount(1);
    EXPECT_EQ(scope.node->signalCount(), 1);
    // With one signal the free-running input has moved from index 2 to 1, so it has to be
    // connected again.
    bench.connect(*scope.node, 1, *scope.freeRunning);
    bench.run(*scope.node);
    // One signal halves the point to 8 bytes: 984 / 8 = 123. The higher generation tells the
    // reader that points it read earlier belong to another layout.
    EXPECT_EQ(scope.node->points(), 123);
    EXPECT_GT(bench.area().load<int32_t>(scope.record, layout::lightGeneration), generation);
}

TEST(LightweightOscilloscope, SamplesPerPointBelowOneCountAsOne)
{
    NodeBench bench(64);
    // The record has room for exactly 64 points of one signal: 16 + 64 * 8 = 528 bytes.
    Lightweight scope(bench, 16 + 64 * 8, 1);
    *reinterpret_cast<int32_t*>(bench.area().data(scope.record) + layout::lightRequested) = 64;
    EventOutport& perPoint = bench.events(24);
    // With one signal, index 3 is two past the free-running input at 1.
    bench.connect(*scope.node, 3, perPoint);
    pushInt(perPoint, at(0), -5);
    pushBool(*scope.freeRunning, at(0), true);
    // The first point ends at the default boundary of 128, then one a sample.
    for (int block = 0; block < 3; ++block) {
        bench.run(*scope.node);
        bench.area().storeByte(scope.record, layout::lightState, 0);
    }
    // Three blocks of 64 are 192 samples: the first point uses 128, and the last block's 64
    // samples offer a point each, more than the 63 still needed. Taking -5 as it stands could not
    // fill the record.
    EXPECT_EQ(bench.area().load<int32_t>(scope.record, layout::lightWritten), 64);
}

} // namespace
