// The boolean and decimal value atom nodes on the node bench: the
// modulation threshold, normalised access, the value reaching the outport
// and the record, the first automation event after an idle block, idling.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/tests/ValueTestAtoms.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/BooleanValueType.h"
#include "zorva_core/DeviceEnabledValueAtomClass.h"
#include "zorva_core/IndexedValueAtomClass.h"
#include "zorva_core/IntegerValueAtomClass.h"
#include "zorva_core/MidiParameterAtomClass.h"
#include "zorva_core/SettableDecimalValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace atom_bench;
using zrv::core::BooleanValueAtomNode;
using zrv::core::DecimalValueAtomNode;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// One row of the threshold table: the unmodulated value, the modulation added to it, the mode, and
// the boolean that must come out.
struct ThresholdCase {
    bool base;
    float modulation;
    bool sensitive;
    bool expected;
};

TEST(BooleanValueAtomNode, ModulationThreshold)
{
    // The plain mode flips at half the range and the sensitive one at 0.0001, both bounds
    // included: false with 0.5 gives true, with 0.4999 stays false; true with -0.5 gives false,
    // with -0.4999 stays true. Modulation that pushes further the way the value already stands
    // changes nothing, as in true with 1.0.
    const ThresholdCase cases[] = {
        {false, 0.5f, false, true},    {false, 0.4999f, false, false}, {true, -0.5f, false, false},
        {true, -0.4999f, false, true}, {false, 0.0001f, true, true},   {false, 0.00009f, true, false},
        {true, -0.0001f, true, false}, {true, -0.00009f, true, true},  {true, 1.0f, false, true},
        {false, -1.0f, false, false},
    };
    for (const ThresholdCase& c : cases)
        EXPECT_EQ(BooleanValueAtomNode::threshold(c.base, c.modulation, c.sensitive), c.expected)
            << c.base << " " << c.modulation << " sensitive " << c.sensitive;
}

TEST(BooleanValueAtomNode, ValueNormalisedAccessAndIdling)
{
    NodeBench bench;
    auto atom = bench.object<zrv::core::BooleanValueAtom>(core()->getBooleanValueAtomClass());
    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    const int32_t record = bench.area().allocate(zrv::core::records::PublishedValue::bytes);
    // The helper is filled in and given to the atom before the atom is attached, so the node has
    // its record from the start.
    helper->setShouldBeUpdatedByEngineRaw(true);
    helper->setSharedMemoryIdRaw(record);
    atom->setEngineSharedMemoryHelperRaw(helper.get());
    auto* node = dynamic_cast<BooleanValueAtomNode*>(&bench.attach(*atom));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->isSensitive());

    atom->applyValue(true);
    ASSERT_TRUE(bench.run(*node));
    const engine::EventBufferBase* out = node->outport().buffer();
    ASSERT_GE(out->getCount(), 1);
    // The last event is the one that stands at the end of the block; an earlier one may still
    // carry the old value.
    EXPECT_NE(static_cast<const engine::BoolEvent*>(out->at(out->getCount() - 1))->value, 0);
    // A boolean is published as a 32-bit integer at the start of the record, so true reads back as
    // 1.
    EXPECT_EQ(bench.area().load<int32_t>(record, 0), 1);
    EXPECT_EQ(node->getNormalizedValue(), 1.0);

    // The value is true here, and 0.49 lies just below the half way mark, so it turns false.
    node->setNormalizedValue(0.49, nullptr);
    EXPECT_FALSE(node->getValue());
    node->setNormalizedValue(std::nan(""), nullptr);
    EXPECT_FALSE(node->getValue()) << "NaN is refused";
    // A step up turns the boolean on and a step down turns it off.
    node->stepValue(+1, 0.0, 1.0, nullptr);
    EXPECT_TRUE(node->getValue());
    node->stepValue(-1, 0.0, 1.0, nullptr);
    EXPECT_FALSE(node->getValue());

    // These two blocks use up the change made by the last step; the third run finds no callback
    // and returns false.
    bench.run(*node);
    bench.run(*node);
    EXPECT_FALSE(bench.run(*node)) << "an idle node has no callback";
}

using value_tests::DecimalAtom;

TEST(DecimalValueAtomNode, APeersValueReachesTheOutputAndTheRecord)
{
    NodeBench bench;
    // The range is 0 to 2 and the value starts at 0.5. The peer's 1.5 is inside it and reads as
    // 1.5 / 2 = 0.75 normalised.
    DecimalAtom a(bench, 0.0, 2.0, 0.5);
    ASSERT_NE(a.node, nullptr);
    a.atom->applyValue(1.5);
    ASSERT_TRUE(bench.run(*a.node));
    EXPECT_FLOAT_EQ(a.node->buffer()->samples()[0], 1.5f);
    EXPECT_FLOAT_EQ(bench.area().load<float>(a.record, 0), 1.5f);
    EXPECT_EQ(bench.area().load<uint8_t>(a.record, 5), 0) << "automation not playing";
    EXPECT_DOUBLE_EQ(a.node->getNormalizedValue(), 0.75);

    // Out of range: clamped in the output and the record.
    a.atom->applyValue(5.0);
    bench.run(*a.node);
    EXPECT_FLOAT_EQ(a.node->buffer()->samples()[0], 2.0f);
    EXPECT_FLOAT_EQ(bench.area().load<float>(a.record, 0), 2.0f);
}

TEST(DecimalValueAtomNode, EmptyAndInvertedRangesAndNaN)
{
    NodeBench bench;
    // Minimum and maximum are both 1, so the span is 0 and normalised access has nothing to divide
    // by.
    DecimalAtom a(bench, 1.0, 1.0, 1.0);
    EXPECT_EQ(a.node->getNormalizedValue(), 0.0) << "no division by an empty span";
    // Any share of an empty span is nothing, so 0.7 lands on the minimum: 1 + 0.7 * 0 = 1.
    a.node->setNormalizedValue(0.7, nullptr);
    EXPECT_FLOAT_EQ(a.node->getValue(), 1.0f);
    a.atom->getValueType(); // the type's messages reach the node
    a.type->applyMax(0.0);  // inverted
    EXPECT_EQ(a.node->getNormalizedValue(), 0.0);
    // The range is now 1 to 3. NaN leaves the value at 1, and a normalised 1.0 then gives 1 + 1.0
    // * 2 = 3.
    a.type->applyMax(3.0);
    a.node->setNormalizedValue(std::nan(""), nullptr);
    EXPECT_FLOAT_EQ(a.node->getValue(), 1.0f) << "NaN is refused";
    a.node->setNormalizedValue(1.0, nullptr);
    EXPECT_FLOAT_EQ(a.node->getValue(), 3.0f);
}

TEST(DecimalValueAtomNode, TheFirstAutomationEventAfterAnIdleBlockJumps)
{
    NodeBench bench;
    DecimalAtom a(bench, 0.0, 1.0, 0.0);
    // Without these blocks the node would still be active from being attached, and the event below
    // would not meet an idle node.
    bench.run(*a.node);
    bench.run(*a.node); // idle now

    engine::EventBuffer<engine::InterpolatedAutomationEvent<float>> events(4);
    events.push({0, 0.8f, true, 0.8f, 64});
    // The node is given the address of a local buffer, so the buffer has to live until the block
    // has run. The list is set anew for the next block.
    a.node->setPendingAutomationEvents(&events);
    bench.time().playing(true);
    ASSERT_TRUE(bench.run(*a.node));
    EXPECT_FLOAT_EQ(a.node->buffer()->samples()[0], 0.8f) << "jumps, no ramp from 0";

    // In a block right after one it ran: the same event ramps.
    engine::EventBuffer<engine::InterpolatedAutomationEvent<float>> next(4);
    next.push({0, 0.2f, true, 0.2f, 64});
    a.node->setPendingAutomationEvents(&next);
    bench.run(*a.node);
    // The value stood at 0.8 and the event leads to 0.2. A jump would show 0.2 in the first
    // sample, while a ramp has hardly left 0.8 there.
    EXPECT_GT(a.node->buffer()->samples()[0], 0.7f) << "ramps from the previous value";
}

// Every kind goes idle (no callback) once nothing changes, and a new value
// brings the callback back for as long as it takes.
TEST(ValueAtomNodes, IdleNodesHaveNoCallback)
{
    NodeBench bench; // registers the model first
    // A row pairs a class with the name that SCOPED_TRACE prints, so a failure inside the loop
    // tells which kind it was.
    struct Kind {
        const char* name;
        ostrel::core::ClassDefinition* cls;
    };
    const Kind kinds[] = {
        {"integer", core()->getIntegerValueAtomClass()},
        {"indexed", core()->getIndexedValueAtomClass()},
        {"boolean", core()->getBooleanValueAtomClass()},
        {"device enabled", core()->getDeviceEnabledValueAtomClass()},
        {"decimal", core()->getDecimalValueAtomClass()},
        {"settable decimal", core()->getSettableDecimalValueAtomClass()},
        {"MIDI parameter", core()->getMidiParameterAtomClass()},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto atom = bench.object<zrv::core::ValueAtom>(kind.cls);
        engine::EngineNode& node = bench.attach(*atom);
        int blocks = 0;
        // The node runs before the count is tested, so a node that never sleeps ends the loop with
        // the count at 4 and fails the check below. One that sleeps after two blocks leaves it at
        // 2.
        while (bench.run(node) && blocks < 4)
            ++blocks;
        EXPECT_LT(blocks, 4) << "idle within a few blocks";
        EXPECT_TRUE(node.processCallback().isEmpty());
        // The bench hands back the general node type; normalised access belongs to the value node.
        auto* value = dynamic_cast<zrv::core::ValueAtomNode*>(&node);
        ASSERT_NE(value, nullptr);
        value->setNormalizedValue(1.0, nullptr);
        EXPECT_FALSE(node.processCallback().isEmpty()) << "a value wakes it";
        blocks = 0; // a decimal value glides there first
        // The bound keeps a node that never settles from hanging the test; it fails the check
        // below instead.
        while (bench.run(node) && blocks < 1000)
            ++blocks;
        EXPECT_LT(blocks, 1000) << "and it sleeps again";
    }
}

} // namespace
