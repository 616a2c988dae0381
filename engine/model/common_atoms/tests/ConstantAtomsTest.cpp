// The constant atoms and the trigger atom made from their classes on the
// node bench: the processor each names, the constant read at creation and
// followed through message 0, what reaches the outport, and when the node
// goes idle (no callback) and wakes again.
#include "engine/model/common_atoms/values/ConstantAddAtom.h"
#include "engine/model/common_atoms/values/ConstantAtomProcessors.h"
#include "engine/model/common_atoms/values/ConstantBooleanValueAtom.h"
#include "engine/model/common_atoms/values/ConstantIntegerValueAtom.h"
#include "engine/model/common_atoms/values/ConstantMultiplyAtom.h"
#include "engine/model/common_atoms/values/ConstantValueAtom.h"

#include "engine/model/core/TriggerAtom.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/EventRecords.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_common_atoms/ConstantAddAtomClass.h"
#include "zorva_common_atoms/ConstantBooleanValueAtomClass.h"
#include "zorva_common_atoms/ConstantIntegerValueAtomClass.h"
#include "zorva_common_atoms/ConstantMultiplyAtomClass.h"
#include "zorva_common_atoms/ConstantValueAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/IntegerPortClass.h"
#include "zorva_core/TriggerAtomClass.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Runs initPoolAllocator once before the first test, as GoogleTest does with the SetUp of a global
// environment, so the tests need no set-up of their own for it.
class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
// Registration has to happen before RUN_ALL_TESTS, which the initializer of a namespace-scope
// variable achieves. GoogleTest takes ownership of the object, so nothing deletes it here; the
// attribute is there because the pointer is never read.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The static_cast is unchecked, so outport 0 must be an audio port. The reference leads to the
// buffer itself, not a copy, and its content may change with the next run.
const engine::AudioBuffer& audioOut(engine::EngineNode& node)
{
    return *static_cast<const engine::AudioBuffer*>(node.getOutport(0)->resolveBuffer());
}

// Copies the values out, so a result remains valid after later blocks. The cast to IntEvent
// demands an integer port; eventTimes below reads no values and suits the other event ports as
// well.
std::vector<int32_t> intEvents(engine::EngineNode& node)
{
    std::vector<int32_t> values;
    const auto* buffer = static_cast<const engine::EventBufferBase*>(node.getOutport(0)->resolveBuffer());
    for (uint16_t i = 0; i < buffer->getCount(); ++i)
        values.push_back(static_cast<const engine::IntEvent*>(buffer->at(i))->value);
    return values;
}

std::vector<int32_t> eventTimes(engine::EngineNode& node)
{
    std::vector<int32_t> times;
    const auto* buffer = static_cast<const engine::EventBufferBase*>(node.getOutport(0)->resolveBuffer());
    for (uint16_t i = 0; i < buffer->getCount(); ++i)
        times.push_back(buffer->timeAt(i));
    return times;
}

void setConstant(engine::AudioOutport& port, float value)
{
    // All eight lanes are written out, because a braced list with one value would set the rest to
    // zero.
    const float frame[8] = {value, value, value, value, value, value, value, value};
    engine::AudioBuffer::setConstantFrame(*port.buffer(), frame);
}

TEST(ConstantAtoms, EachNamesItsProcessor)
{
    NodeBench bench;
    const std::vector<std::pair<ostrel::core::ClassDefinition*, std::string>> classes = {
        {commonAtoms()->getConstantValueAtomClass(), "zrv::common_atoms::ConstantValueProcessor"},
        {commonAtoms()->getConstantAddAtomClass(), "zrv::common_atoms::ConstantAddProcessor"},
        {commonAtoms()->getConstantMultiplyAtomClass(), "zrv::common_atoms::ConstantMultiplyProcessor"},
        {commonAtoms()->getConstantBooleanValueAtomClass(), "zrv::common_atoms::ConstantBooleanValueAtomProcessor"},
        {commonAtoms()->getConstantIntegerValueAtomClass(), "zrv::common_atoms::ConstantIntegerValueAtomProcessor"},
        {coreModule()->getTriggerAtomClass(), "zrv::core::TriggerProcessor"},
    };
    for (const auto& [cls, name] : classes) {
        const SmartPtr<zrv::core::Atom> atom = makeAtom<zrv::core::Atom>(cls);
        ASSERT_NE(atom->getProcessorCreator(), nullptr) << name;
        EXPECT_EQ(std::string(atom->getProcessorCreator()->typeName()), name);
    }
}

TEST(ConstantAtoms, TheConstantValueIsWrittenOnceThenTheNodeSleepsUntilANewValue)
{
    NodeBench bench;
    auto atom = bench.object<ca::ConstantValueAtom>(commonAtoms()->getConstantValueAtomClass());
    // The raw setter comes before attach, so the node takes 0.75 from the atom when it is created
    // and no message is involved. applyConstantValue further down is the path for a node that
    // already exists.
    atom->setConstantValueRaw(0.75);
    addOutPort(*atom, coreModule()->getAudioPortClass());
    engine::EngineNode& node = bench.attach(*atom);
    ASSERT_TRUE(bench.run(node));
    EXPECT_TRUE(audioOut(node).isConstant());
    EXPECT_FLOAT_EQ(audioOut(node).samples()[0], 0.75f);
    EXPECT_FLOAT_EQ(audioOut(node).samples()[7], 0.75f) << "every lane";
    EXPECT_FALSE(bench.run(node)) << "idle after one block";

    atom->applyConstantValue(-2.5);
    ASSERT_TRUE(bench.run(node)) << "message 0 wakes it";
    EXPECT_FLOAT_EQ(audioOut(node).samples()[3], -2.5f);
    EXPECT_FALSE(bench.run(node));
}

// cls is a function pointer so that the class is looked up when the loop calls it, after that
// round's NodeBench has been made. The cases spell out the lambda's return type because the
// conversion to this pointer type needs it to match exactly.
struct OperatorCase {
    ostrel::core::ClassDefinition* (*cls)();
    float input;
    double constant;
    float expected;
    float perSampleAt10; // input 10 with the constant 2
};

TEST(ConstantAtoms, AddAndMultiplyApplyTheConstantToTheirInput)
{
    // Worked out for the first case: 1.5 + 0.25 = 1.75, then 10 + 2 = 12. For the second: 1.5 * -2
    // = -3, then 10 * 2 = 20.
    const OperatorCase cases[] = {
        {[]() -> ostrel::core::ClassDefinition* { return commonAtoms()->getConstantAddAtomClass(); }, 1.5f, 0.25, 1.75f,
         12.0f},
        {[]() -> ostrel::core::ClassDefinition* { return commonAtoms()->getConstantMultiplyAtomClass(); }, 1.5f, -2.0,
         -3.0f, 20.0f},
    };
    for (const OperatorCase& c : cases) {
        NodeBench bench;
        auto atom = bench.object<zrv::core::Atom>(c.cls());
        auto* constant = dynamic_cast<ca::ConstantAtomBase*>(atom.get());
        ASSERT_NE(constant, nullptr);
        constant->setConstantValueRaw(c.constant);
        addInPort(*atom, coreModule()->getAudioPortClass());
        addOutPort(*atom, coreModule()->getAudioPortClass());
        engine::EngineNode& node = bench.attach(*atom);
        // The input has to be made with the channel count of the node's inport; type code 2, for
        // example, gives 1 << 2 = 4 channels.
        const uint32_t channels = 1u << node.getNodeInportType(0); // audio codes 0-3: 1, 2, 4, 8 channels
        engine::AudioOutport& input = bench.audio(channels);
        setConstant(input, c.input);
        bench.connect(node, 0, input);
        ASSERT_TRUE(bench.run(node));
        EXPECT_FLOAT_EQ(audioOut(node).samples()[0], c.expected);

        // Per sample, and a new constant through message 0.
        engine::AudioBuffer& in = *input.buffer();
        // Setting mode to the channel count turns the constant buffer into a per-sample one with
        // interleaved channels. Each channel of sample s holds s, so with two channels sample 10
        // is at indexes 20 and 21, and the check below reads index 20.
        in.mode = static_cast<int32_t>(channels);
        for (int32_t s = 0; s < bench.blockSize(); ++s)
            for (uint32_t ch = 0; ch < channels; ++ch)
                in.samples()[s * static_cast<int32_t>(channels) + static_cast<int32_t>(ch)] = static_cast<float>(s);
        constant->applyConstantValue(2.0);
        ASSERT_TRUE(bench.run(node)) << "it runs every block";
        EXPECT_FLOAT_EQ(audioOut(node).samples()[10 * channels], c.perSampleAt10);
    }
}

TEST(ConstantAtoms, TheParameterConstantsPushTheirValueOnceAndAfterEachChange)
{
    NodeBench bench;
    auto integer = bench.object<ca::ConstantIntegerValueAtom>(commonAtoms()->getConstantIntegerValueAtomClass());
    integer->setConstantValueRaw(-7);
    addOutPort(*integer, coreModule()->getIntegerPortClass());
    engine::EngineNode& i = bench.attach(*integer);
    ASSERT_TRUE(bench.run(i));
    EXPECT_EQ(intEvents(i), std::vector<int32_t>{-7});
    EXPECT_EQ(eventTimes(i), std::vector<int32_t>{0});
    // The block after an event still runs and marks it as carried over; the third one finds the
    // node idle. Reaching the idle state thus takes one more processed block after the value was
    // pushed.
    ASSERT_TRUE(bench.run(i)) << "nothing pending: it goes idle";
    EXPECT_EQ(eventTimes(i), std::vector<int32_t>{engine::EventTime::kCarriedOver});
    EXPECT_FALSE(bench.run(i)) << "idle";

    integer->applyConstantValue(12);
    ASSERT_TRUE(bench.run(i));
    EXPECT_EQ(intEvents(i), (std::vector<int32_t>{-7, 12})) << "the last event is kept, carried over";
    EXPECT_EQ(eventTimes(i), (std::vector<int32_t>{engine::EventTime::kCarriedOver, 0}));

    auto boolean = bench.object<ca::ConstantBooleanValueAtom>(commonAtoms()->getConstantBooleanValueAtomClass());
    boolean->setConstantValueRaw(true);
    addOutPort(*boolean, coreModule()->getBooleanPortClass());
    engine::EngineNode& b = bench.attach(*boolean);
    ASSERT_TRUE(bench.run(b));
    // The buffer pointer is taken once and read again after later blocks, so it relies on the
    // outport keeping the same buffer while its count goes from 1 to 2.
    const auto* events = static_cast<const engine::EventBufferBase*>(b.getOutport(0)->resolveBuffer());
    ASSERT_EQ(events->getCount(), 1);
    EXPECT_NE(static_cast<const engine::BoolEvent*>(events->at(0))->value, 0);
    // This is the carry-over block; the node is idle from the next one on.
    bench.run(b);
    EXPECT_FALSE(bench.run(b));
    boolean->applyConstantValue(false);
    ASSERT_TRUE(bench.run(b));
    ASSERT_EQ(events->getCount(), 2);
    EXPECT_EQ(static_cast<const engine::BoolEvent*>(events->at(1))->value, 0);
}

TEST(TriggerAtom, EachToggleFiresOneEventAtTheStartOfTheNextBlock)
{
    NodeBench bench;
    auto trigger = bench.object<zrv::core::TriggerAtom>(coreModule()->getTriggerAtomClass());
    addOutPort(*trigger, coreModule()->getTriggerPortClass());
    engine::EngineNode& node = bench.attach(*trigger);
    ASSERT_TRUE(bench.run(node));
    EXPECT_TRUE(eventTimes(node).empty()) << "not fired at creation";

    trigger->applyTriggerToggle(true);
    bench.run(node);
    EXPECT_EQ(eventTimes(node), std::vector<int32_t>{0});
    // Unlike the constants above, a trigger event is not carried over: it exists for one block.
    bench.run(node);
    EXPECT_TRUE(eventTimes(node).empty()) << "emptied the next block";

    // Any change fires, whatever the new value; two in one block fire once.
    trigger->applyTriggerToggle(false);
    // The toggle goes from true to false and back, so after the two calls it equals its old value.
    // One event still fires, hence changes are noted as they are applied and not by comparing the
    // value between blocks.
    trigger->applyTriggerToggle(true);
    bench.run(node);
    EXPECT_EQ(eventTimes(node), std::vector<int32_t>{0});
}

} // namespace
