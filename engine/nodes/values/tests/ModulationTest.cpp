// Modulation on the node bench: a modulation source atom's node fed per
// voice by bench outports, device modulation mappings made from their model
// objects, and the value nodes they modulate: the voice average for a
// monophonic target, the per-voice outputs of a polyphonic one, the delay
// line, and the process step the modulation flags choose.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/ModulationNodes.h"
#include "engine/nodes/values/ValueAtomProcessors.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/atoms/NodeBench.h"

#include "engine/model/core/ports/AudioPort.h"
#include "zorva_core/IntegerValueType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
using zrv::core::DecimalValueAtomNode;
using zrv::core::DeviceModulationMappingNode;
using zrv::core::ModulationSourceAtomNode;
using VoiceState = FakeModule::VoiceState;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

class PoolEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { base::core::initPoolAllocator(); }
};
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The set of processors a module of `voices` voices gives the atom, sent
// as the atom sends it (voice count, then the set).
void installVoices(zrv::core::Atom& atom, zrv::core::AtomNode& node, int32_t voices)
{
    auto processors = std::make_unique<engine::ProcessorVector>();
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    for (int32_t v = 0; v < voices; ++v)
        processors->emplace_back(atom.getProcessorCreator()->create(*description, {voices, v}));
    engine::VoiceCountArguments count(voices, node.getProcessorCount());
    node.handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node.handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
}

void setConstant(engine::AudioOutport& port, float value)
{
    const float frame[8] = {value, value, value, value, value, value, value, value};
    engine::AudioBuffer::setConstantFrame(*port.buffer(), frame);
}

// A modulation source with a mono inport and outport, its node fed per
// voice by bench outports of constant values.
struct Source {
    Source(NodeBench& bench, int32_t voices)
        : atom(bench.object<zrv::core::ModulationSourceAtom>(core()->getModulationSourceAtomClass())),
          in(bench.object<zrv::core::Port>(core()->getAudioPortClass())),
          out(bench.object<zrv::core::Port>(core()->getAudioPortClass()))
    {
        atom->insertInPort(in.get(), 0);
        atom->insertOutPort(out.get(), 0);
        node = dynamic_cast<ModulationSourceAtomNode*>(&bench.attach(*atom));
        if (voices > 1)
            installVoices(*atom, *node, voices);
        for (int32_t v = 0; v < voices; ++v) {
            inputs.push_back(&bench.audio(1));
            bench.connectVoice(*node, 0, static_cast<uint32_t>(v), *inputs.back());
        }
    }
    base::core::SmartPtr<zrv::core::ModulationSourceAtom> atom;
    base::core::SmartPtr<zrv::core::Port> in;
    base::core::SmartPtr<zrv::core::Port> out;
    ModulationSourceAtomNode* node = nullptr;
    std::vector<engine::AudioOutport*> inputs;
};

// A decimal value over 0..2 with its record.
struct Decimal {
    explicit Decimal(NodeBench& bench, double value = 0.5)
        : atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          record(bench.area().allocate(zrv::core::records::PublishedValue::bytes))
    {
        type->setMinRaw(0.0);
        type->setMaxRaw(2.0);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
        helper->setShouldBeUpdatedByEngineRaw(true);
        helper->setSharedMemoryIdRaw(record);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        node = dynamic_cast<DecimalValueAtomNode*>(&bench.attach(*atom));
    }
    base::core::SmartPtr<zrv::core::DecimalValueAtom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    int32_t record;
    DecimalValueAtomNode* node = nullptr;
};

// An integer value over 0..max with its node.
struct Integer {
    Integer(NodeBench& bench, int32_t max, int32_t value)
        : atom(bench.object<zrv::core::IntegerValueAtom>(core()->getIntegerValueAtomClass())),
          type(bench.object<zrv::core::IntegerValueType>(core()->getIntegerValueTypeClass()))
    {
        type->setMinRaw(0);
        type->setMaxRaw(max);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
        node = dynamic_cast<zrv::core::AbstractIntegerValueAtomNode*>(&bench.attach(*atom));
    }
    base::core::SmartPtr<zrv::core::IntegerValueAtom> atom;
    base::core::SmartPtr<zrv::core::IntegerValueType> type;
    zrv::core::AbstractIntegerValueAtomNode* node = nullptr;
};

// A boolean value (false) with its node.
struct Boolean {
    explicit Boolean(NodeBench& bench)
        : atom(bench.object<zrv::core::BooleanValueAtom>(core()->getBooleanValueAtomClass())),
          node(dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*atom)))
    {
    }
    base::core::SmartPtr<zrv::core::BooleanValueAtom> atom;
    zrv::core::BooleanValueAtomNode* node = nullptr;
};

// A mapping of the source onto the value, listed by both.
base::core::SmartPtr<zrv::core::DeviceModulationMapping> map(NodeBench& bench, Source& source,
                                                             zrv::core::ValueAtom& value, double amount,
                                                             bool polyphonic = false, int32_t delay = 0)
{
    auto mapping = bench.object<zrv::core::DeviceModulationMapping>(core()->getDeviceModulationMappingClass());
    mapping->setAmountRaw(amount);
    mapping->setIsPolyphonicRaw(polyphonic);
    mapping->setRelativeDelayRaw(delay);
    mapping->setSourceRaw(source.atom.get());
    source.atom->insertMapping(mapping.get(), source.atom->getMappingCount());
    value.insertModulationMapping(mapping.get(), value.getModulationMappingCount());
    return mapping;
}

DeviceModulationMappingNode* nodeOf(zrv::core::DeviceModulationMapping& mapping)
{
    return dynamic_cast<DeviceModulationMappingNode*>(mapping.getNode());
}

float sampleAt(const engine::AudioBuffer& buffer, int32_t i) { return buffer.samples()[buffer.mode * i]; }

TEST(Modulation, AMonophonicTargetHearsTheMeanOfThePlayingVoices)
{
    NodeBench bench(64, 48000.0, 4);
    Source source(bench, 4);
    ASSERT_NE(source.node, nullptr);
    ASSERT_EQ(source.node->getProcessorCount(), 4u);
    const float signals[4] = {0.1f, 0.2f, 0.6f, 0.9f};
    for (uint32_t v = 0; v < 4; ++v)
        setConstant(*source.inputs[v], signals[v]);
    Decimal value(bench, 0.5);
    const auto mapping = map(bench, source, *value.atom, 1.0);
    ASSERT_NE(nodeOf(*mapping), nullptr);
    EXPECT_EQ(nodeOf(*mapping)->getSource(), source.node);
    EXPECT_EQ(value.node->getModulationCount(), 1u);

    // Voices 0, 2 and 3 play: 0.5 + (0.1 + 0.6 + 0.9) / 3.
    bench.module().states = {VoiceState::playing, VoiceState::off, VoiceState::playing, VoiceState::released};
    ASSERT_TRUE(bench.run(*value.node));
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f + (0.1f + 0.6f + 0.9f) / 3.0f);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 63), 0.5f + (0.1f + 0.6f + 0.9f) / 3.0f);
    EXPECT_FLOAT_EQ(bench.area().load<float>(value.record, 0), 0.5f + (0.1f + 0.6f + 0.9f) / 3.0f);

    // One voice: its signal as it is.
    bench.module().states = {VoiceState::off, VoiceState::playing, VoiceState::off, VoiceState::off};
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.7f);

    // No voice plays: the source is silence, the value stands alone.
    bench.module().states.assign(4, VoiceState::off);
    ASSERT_TRUE(bench.run(*value.node)) << "a modulated node keeps running";
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f);

    // The amount scales, its sign turns the modulation over.
    mapping->applyAmount(-0.5);
    bench.module().states = {VoiceState::playing, VoiceState::playing, VoiceState::off, VoiceState::off};
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f - 0.5f * 0.15f);
}

TEST(Modulation, APolyphonicMappingModulatesEachVoice)
{
    NodeBench bench(64, 48000.0, 3);
    Source source(bench, 3);
    const float signals[3] = {0.25f, 1.0f, 3.0f};
    for (uint32_t v = 0; v < 3; ++v)
        setConstant(*source.inputs[v], signals[v]);
    Decimal value(bench, 0.5);
    installVoices(*value.atom, *value.node, 3);
    ASSERT_EQ(value.node->getProcessorCount(), 3u);
    const auto mapping = map(bench, source, *value.atom, 1.0, false);
    EXPECT_FALSE(value.node->hasPolyphonicModulation());
    EXPECT_EQ(value.node->getVoiceOutport(0, 1)->resolveBuffer(), value.node->buffer())
        << "without polyphonic modulation a voice forwards the node";

    // Made polyphonic: the node recomputes its flags and runs the voices.
    mapping->applyIsPolyphonic(true);
    EXPECT_TRUE(value.node->hasPolyphonicModulation());
    EXPECT_EQ(value.node->processCallback(),
              engine::ProcessCallback::make<&DecimalValueAtomNode::processPolyphonic>(value.node));
    bench.module().states = {VoiceState::playing, VoiceState::playing, VoiceState::playing};
    ASSERT_TRUE(bench.run(*value.node));
    const float expected[3] = {0.75f, 1.5f, 2.0f}; // the last held to the maximum
    for (uint32_t v = 0; v < 3; ++v) {
        const auto* out = static_cast<const engine::AudioBuffer*>(value.node->getVoiceOutport(0, v)->resolveBuffer());
        ASSERT_NE(out, nullptr);
        EXPECT_FLOAT_EQ(sampleAt(*out, 10), expected[v]) << "voice " << v;
    }
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f) << "the node's own buffer carries the base";

    // The record: the average of the voices that play (the previous block's
    // voice values).
    bench.module().states = {VoiceState::playing, VoiceState::off, VoiceState::released};
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(bench.area().load<float>(value.record, 0), (0.75f + 2.0f) / 2.0f);

    // Back to monophonic: the voices forward the node again.
    mapping->applyIsPolyphonic(false);
    EXPECT_FALSE(value.node->hasPolyphonicModulation());
    EXPECT_EQ(value.node->getVoiceOutport(0, 2)->resolveBuffer(), value.node->buffer());
}

// While the node runs voices its own buffer is left unclamped: a voice that
// gets no polyphonic signal (its source has no such voice) still outputs
// the value held to the range.
TEST(Modulation, AVoiceWithoutASignalStillGetsTheRange)
{
    NodeBench bench(64, 48000.0, 3);
    Source source(bench, 2);
    setConstant(*source.inputs[0], -4.0f);
    setConstant(*source.inputs[1], -4.0f);
    Decimal value(bench, 5.0);
    installVoices(*value.atom, *value.node, 3);
    const auto mapping = map(bench, source, *value.atom, 1.0, true);
    bench.module().states.assign(3, VoiceState::playing);
    ASSERT_TRUE(bench.run(*value.node));
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 5.0f) << "the node's buffer: unclamped";
    const auto voice = [&](uint32_t v) {
        return sampleAt(*static_cast<const engine::AudioBuffer*>(value.node->getVoiceOutport(0, v)->resolveBuffer()),
                        0);
    };
    EXPECT_FLOAT_EQ(voice(0), 1.0f);
    EXPECT_FLOAT_EQ(voice(1), 1.0f);
    EXPECT_FLOAT_EQ(voice(2), 2.0f) << "no signal: the value, held to the maximum";
}

TEST(Modulation, ADelayOf480DeliversTheSource480SamplesLateAndZeroRemovesTheLine)
{
    NodeBench bench(256, 48000.0, 1);
    Source source(bench, 1);
    Decimal value(bench, 0.0);
    const auto mapping = map(bench, source, *value.atom, 1.0, false, 480);
    DeviceModulationMappingNode* mappingNode = nodeOf(*mapping);
    ASSERT_NE(mappingNode, nullptr);
    EXPECT_TRUE(mappingNode->hasDelayLine());
    EXPECT_EQ(mappingNode->getDelay(), 480);

    // A block of 1, then silence: the 1 arrives at samples 480 .. 735.
    std::vector<float> output;
    for (int block = 0; block < 4; ++block) {
        setConstant(*source.inputs[0], block == 0 ? 1.0f : 0.0f);
        ASSERT_TRUE(bench.run(*value.node));
        for (int32_t i = 0; i < 256; ++i)
            output.push_back(sampleAt(*value.node->buffer(), i));
    }
    EXPECT_EQ(output[479], 0.0f);
    EXPECT_EQ(output[480], 1.0f);
    EXPECT_EQ(output[735], 1.0f);
    EXPECT_EQ(output[736], 0.0f);
    EXPECT_EQ(output[0], 0.0f);

    // A delay of 0 removes the line: the source is heard at once.
    mapping->applyRelativeDelay(0);
    EXPECT_FALSE(mappingNode->hasDelayLine());
    setConstant(*source.inputs[0], 0.75f);
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.75f);

    // And a new delay brings a new line, filled with silence.
    mapping->applyRelativeDelay(100);
    EXPECT_TRUE(mappingNode->hasDelayLine());
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 99), 0.0f);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 100), 0.75f);
}

TEST(Modulation, RemovingTheLastMappingRestoresThePlainStep)
{
    NodeBench bench(64, 48000.0, 1);
    Source source(bench, 1);
    setConstant(*source.inputs[0], 0.25f);
    Decimal value(bench, 1.0);
    EXPECT_EQ(value.node->processCallback(), engine::ProcessCallback::make<&DecimalValueAtomNode::process>(value.node));
    const auto first = map(bench, source, *value.atom, 1.0);
    const auto second = map(bench, source, *value.atom, 2.0);
    EXPECT_TRUE(value.node->hasModulation());
    EXPECT_EQ(value.node->processCallback(),
              engine::ProcessCallback::make<&DecimalValueAtomNode::processModulated>(value.node));
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 1.75f);

    value.atom->removeModulationMapping(first.get(), 0, false);
    EXPECT_TRUE(value.node->hasModulation());
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 1.5f);

    value.atom->removeModulationMapping(second.get(), 0, false);
    EXPECT_FALSE(value.node->hasModulation());
    EXPECT_FALSE(value.node->hasPolyphonicModulation());
    EXPECT_EQ(value.node->processCallback(), engine::ProcessCallback::make<&DecimalValueAtomNode::process>(value.node));
    ASSERT_TRUE(bench.run(*value.node));
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 1.0f);
    bench.run(*value.node);
    EXPECT_FALSE(bench.run(*value.node)) << "without modulation the node goes idle again";
}

TEST(Modulation, IntegerAndBooleanTargetsRoundAndSwitch)
{
    NodeBench bench(64, 48000.0, 1);
    Source source(bench, 1);
    setConstant(*source.inputs[0], 0.6f);
    Integer integer(bench, 4, 3);
    Boolean boolean(bench);
    auto* i = integer.node;
    auto* b = boolean.node;
    ASSERT_TRUE(i && b);
    const auto toInteger = map(bench, source, *integer.atom, 2.0);
    const auto toBoolean = map(bench, source, *boolean.atom, 1.0);

    // 3 + 1.2 rounds to 4; then 3 + 2.4 is held to the maximum 4, and -2.4
    // gives 1.
    bench.run(*i);
    EXPECT_EQ(i->getLastOutputValue(), 4);
    toInteger->applyAmount(-4.0);
    bench.run(*i);
    EXPECT_EQ(i->getLastOutputValue(), 1);

    // false + 0.6 turns true; -0.6 keeps it false.
    bench.run(*b);
    EXPECT_TRUE(b->getLastOutputValue());
    toBoolean->applyAmount(-1.0);
    bench.run(*b);
    EXPECT_FALSE(b->getLastOutputValue());

    // A per-sample signal switches inside the block.
    engine::AudioBuffer& in = *source.inputs[0]->buffer();
    in.mode = 1;
    for (int32_t s = 0; s < 64; ++s)
        in.samples()[s] = s < 20 ? 0.0f : -1.0f;
    toBoolean->applyAmount(-1.0);
    bench.run(*b);
    const engine::EventBufferBase* events = b->outport().buffer();
    ASSERT_GE(events->getCount(), 2);
    const auto* last = static_cast<const engine::BoolEvent*>(events->at(static_cast<uint16_t>(events->getCount() - 1)));
    EXPECT_EQ(last->time, engine::EventTime::fromSampleOffset(20));
    EXPECT_NE(last->value, 0);
}

// The modulated steps play pending automation, as the plain steps do, only
// in a block that plays or jumped and while the value is not touched; else
// the value in force stands and is modulated. The mapping adds 0.
TEST(Modulation, AutomationModulatedPlaysWhileTheBlockMovesAndTheValueIsNotTouched)
{
    enum class Transport { playing, stopped, jumped };
    struct Case {
        Transport transport;
        bool touched;
        bool automationPlays;
    };
    const Case cases[] = {
        {Transport::playing, false, true}, {Transport::jumped, false, true}, {Transport::stopped, false, false},
        {Transport::playing, true, false}, {Transport::jumped, true, false}, {Transport::stopped, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transport == Transport::playing  ? "playing"
                                 : c.transport == Transport::jumped ? "jumped"
                                                                    : "stopped") +
                     (c.touched ? ", touched" : ""));
        NodeBench bench(64, 48000.0, 1);
        Source source(bench, 1);
        setConstant(*source.inputs[0], 0.0f);
        bench.time().playing(c.transport == Transport::playing);
        bench.time().record().jumped = c.transport == Transport::jumped ? 1 : 0;

        Integer integer(bench, 10, 2);
        Boolean boolean(bench);
        auto* i = integer.node;
        auto* b = boolean.node;
        ASSERT_TRUE(i && b);
        const auto toInteger = map(bench, source, *integer.atom, 1.0);
        const auto toBoolean = map(bench, source, *boolean.atom, 1.0);
        bench.run(*i);
        bench.run(*b);
        ASSERT_EQ(i->getLastOutputValue(), 2);
        ASSERT_FALSE(b->getLastOutputValue());

        engine::EventBuffer<engine::AutomationEvent<int32_t>> intEvents(4);
        intEvents.push({engine::EventTime::fromSampleOffset(16), 5, true});
        engine::EventBuffer<engine::AutomationEvent<bool>> boolEvents(4);
        boolEvents.push({engine::EventTime::fromSampleOffset(16), true, true});
        i->setPendingAutomationEvents(&intEvents);
        b->setPendingAutomationEvents(&boolEvents);
        i->setTouchRecording(c.touched);
        b->setTouchRecording(c.touched);
        bench.run(*i);
        bench.run(*b);
        if (c.automationPlays) {
            EXPECT_EQ(i->getLastOutputValue(), 5);
            EXPECT_TRUE(b->getLastOutputValue());
            const engine::EventBufferBase* out = i->outport().buffer();
            EXPECT_EQ(static_cast<const engine::IntEvent*>(out->at(static_cast<uint16_t>(out->getCount() - 1)))->time,
                      engine::EventTime::fromSampleOffset(16));
        } else {
            EXPECT_EQ(i->getLastOutputValue(), 2);
            EXPECT_EQ(i->getAppliedValue(), 2) << "the value in force stays";
            EXPECT_FALSE(b->getLastOutputValue());
            EXPECT_FALSE(b->getAppliedValue()) << "the value in force stays";
        }
    }
}

TEST(Modulation, APolyphonicIntegerMappingGivesEachVoiceItsOwnEvents)
{
    NodeBench bench(64, 48000.0, 2);
    Source source(bench, 2);
    setConstant(*source.inputs[0], 0.0f);
    engine::AudioBuffer& rising = *source.inputs[1]->buffer();
    rising.mode = 1;
    for (int32_t s = 0; s < 64; ++s)
        rising.samples()[s] = s < 32 ? 0.0f : 1.0f;
    Integer integer(bench, 10, 5);
    auto* node = integer.node;
    ASSERT_NE(node, nullptr);
    installVoices(*integer.atom, *node, 2);
    const auto mapping = map(bench, source, *integer.atom, 2.0, true);
    ASSERT_TRUE(node->hasPolyphonicModulation());
    bench.module().states = {VoiceState::playing, VoiceState::playing};
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(node->getLastOutputValue(), 5) << "the node's own output carries the value";
    const auto values = [&](uint32_t voice) {
        std::vector<std::pair<int32_t, int32_t>> seen;
        const auto* events =
            static_cast<const engine::EventBufferBase*>(node->getVoiceOutport(0, voice)->resolveBuffer());
        for (uint16_t i = 0; i < events->getCount(); ++i) {
            const auto* event = static_cast<const engine::IntEvent*>(events->at(i));
            seen.emplace_back(event->time, event->value);
        }
        return seen;
    };
    // Voice 0 adds silence: it forwards the node. Voice 1 steps to 5 + 2 at 32.
    EXPECT_EQ(node->getVoiceOutport(0, 0)->resolveBuffer(), node->outport().buffer());
    const auto voice1 = values(1);
    ASSERT_EQ(voice1.size(), 2u);
    EXPECT_EQ(voice1[0].second, 5);
    EXPECT_EQ(voice1[1], std::make_pair(engine::EventTime::fromSampleOffset(32), 7));
}

TEST(Modulation, ADisposedSourceOrMappingIsLetGoOf)
{
    NodeBench bench(64, 48000.0, 1);
    Source source(bench, 1);
    setConstant(*source.inputs[0], 0.5f);
    Decimal value(bench, 0.5);
    auto mapping = map(bench, source, *value.atom, 1.0);
    DeviceModulationMappingNode* mappingNode = nodeOf(*mapping);
    ASSERT_NE(mappingNode, nullptr);

    // The mapping alone: it leaves both nodes.
    mappingNode->onDispose();
    EXPECT_EQ(value.node->getModulationCount(), 0u);
    EXPECT_FALSE(value.node->hasModulation());
    EXPECT_EQ(source.node->getMappingCount(), 0u);
    EXPECT_EQ(mappingNode->getSource(), nullptr);
    engine::EngineNode::deleteEmbedded(mappingNode); // as the node manager would

    // The source: its mappings leave their values (it deletes them with it).
    auto other = map(bench, source, *value.atom, 1.0);
    DeviceModulationMappingNode* otherNode = nodeOf(*other);
    ASSERT_EQ(value.node->getModulationCount(), 1u);
    source.node->onDispose();
    EXPECT_EQ(otherNode->getSource(), nullptr);
    EXPECT_EQ(otherNode->getParent(), nullptr);
    EXPECT_EQ(value.node->getModulationCount(), 0u);
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f) << "no source, no modulation";
}

// A signal that switches the value at every sample for longer than the
// outport holds events (with no reserve to grow from), then holds still:
// the block ends on the held value, and the value the node reports is the
// one the graph sees. For an integer and a boolean target, and for each
// voice's processor of a polyphonic mapping, whose own outport holds fewer
// events.
TEST(Modulation, AFullOutportEndsTheBlockOnTheLatestValue)
{
    struct Case {
        const char* name;
        bool boolean;
        int32_t voices;
    };
    const Case cases[] = {{"integer", false, 1}, {"boolean", true, 1}, {"two voices of an integer", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeBench bench(1024, 48000.0, c.voices);
        engine::EventStorageReserve::shared().releaseAll(); // the buffers cannot grow
        Source source(bench, c.voices);
        for (engine::AudioOutport* input : source.inputs) {
            engine::AudioBuffer& in = *input->buffer();
            in.mode = 1;
            for (int32_t s = 0; s < 1024; ++s)
                in.samples()[s] = s < 400 ? static_cast<float>(s % 2) : 3.0f;
        }
        if (c.boolean) {
            Boolean target(bench);
            ASSERT_NE(target.node, nullptr);
            const auto mapping = map(bench, source, *target.atom, 1.0);
            bench.run(*target.node);
            const engine::EventBufferBase* events = target.node->outport().buffer();
            ASSERT_GT(events->getCount(), 0);
            const auto* last =
                static_cast<const engine::BoolEvent*>(events->at(static_cast<uint16_t>(events->getCount() - 1)));
            EXPECT_NE(last->value, 0);
            EXPECT_TRUE(target.node->getLastOutputValue());
            continue;
        }
        Integer target(bench, 127, 0);
        ASSERT_NE(target.node, nullptr);
        const bool polyphonic = c.voices > 1;
        if (polyphonic)
            installVoices(*target.atom, *target.node, c.voices);
        const auto mapping = map(bench, source, *target.atom, 1.0, polyphonic);
        if (!polyphonic) {
            bench.run(*target.node);
            const engine::EventBufferBase* events = target.node->outport().buffer();
            ASSERT_GT(events->getCount(), 0);
            const auto* last =
                static_cast<const engine::IntEvent*>(events->at(static_cast<uint16_t>(events->getCount() - 1)));
            EXPECT_EQ(last->value, 3);
            EXPECT_EQ(target.node->getLastOutputValue(), 3);
            continue;
        }
        bench.module().states.assign(static_cast<size_t>(c.voices), VoiceState::playing);
        ASSERT_TRUE(bench.run(*target.node));
        for (uint32_t v = 0; v < static_cast<uint32_t>(c.voices); ++v) {
            auto* processor = dynamic_cast<zrv::core::AbstractIntegerValueAtomProcessor*>(target.node->getProcessor(v));
            ASSERT_NE(processor, nullptr);
            const auto* events =
                static_cast<const engine::EventBufferBase*>(target.node->getVoiceOutport(0, v)->resolveBuffer());
            ASSERT_NE(events, nullptr);
            ASSERT_GT(events->getCount(), 0);
            const auto* last =
                static_cast<const engine::IntEvent*>(events->at(static_cast<uint16_t>(events->getCount() - 1)));
            EXPECT_EQ(last->value, 3) << "voice " << v;
            EXPECT_EQ(processor->getLastOutputValue(), 3) << "voice " << v;
        }
    }
}

// Deleting what holds a source (a modulator, a nested device) disposes of
// that holder's node only: the runtime drops the mappings from the values'
// lists, and each value's node lets go of the mapping before the subtree's
// nodes are freed.
TEST(Modulation, ASourceGoingWithItsHolderLeavesNoMappingInTheValue)
{
    NodeBench bench(64, 48000.0, 1);
    Source source(bench, 1);
    setConstant(*source.inputs[0], 0.5f);
    Decimal value(bench, 0.5);
    const auto mapping = map(bench, source, *value.atom, 1.0);
    bench.run(*value.node);
    ASSERT_EQ(value.node->getModulationCount(), 1u);

    source.atom->dropWeakReferencesInSubtree(); // as the holder's disposal does
    EXPECT_EQ(value.atom->getModulationMappingCount(), 0u);
    bench.run(*value.node);
    EXPECT_EQ(value.node->getModulationCount(), 0u);
    EXPECT_FALSE(value.node->hasModulation());
    // The subtree's nodes are freed without their own disposal (the source's
    // node deletes its mapping nodes).
    DeviceModulationMappingNode* mappingNode = nodeOf(*mapping);
    ASSERT_NE(mappingNode, nullptr);
    source.node->removeChild(ModulationSourceAtomNode::kMappingContainer, mappingNode, 0);
    mapping->setNode(nullptr);
    engine::EngineNode::deleteEmbedded(mappingNode);
    bench.run(*value.node);
    EXPECT_FLOAT_EQ(sampleAt(*value.node->buffer(), 0), 0.5f);
}

// Past the cap the node's indexes are not the list's: a mapping inserted at
// the front of a full list is refused by the node, so that the list's
// index of every held mapping is one more than the node's. A mapping
// dropped from the list then (deleted with what holds its source) leaves
// the node by its own node: no other mapping goes, and none that is freed
// stays.
TEST(Modulation, AMappingDroppedPastTheCapLeavesTheNodeByItsOwnNode)
{
    NodeBench bench(64, 48000.0, 1);
    Source source(bench, 1);
    setConstant(*source.inputs[0], 0.5f);
    Decimal value(bench, 0.0);
    std::vector<base::core::SmartPtr<zrv::core::DeviceModulationMapping>> held;
    for (uint32_t i = 0; i < zrv::core::ValueAtomNode::kMaximumModulations; ++i)
        held.push_back(map(bench, source, *value.atom, 0.01));
    ASSERT_EQ(value.node->getModulationCount(), zrv::core::ValueAtomNode::kMaximumModulations);
    auto refused = bench.object<zrv::core::DeviceModulationMapping>(core()->getDeviceModulationMappingClass());
    refused->setAmountRaw(1.0);
    refused->setSourceRaw(source.atom.get());
    source.atom->insertMapping(refused.get(), source.atom->getMappingCount());
    value.atom->insertModulationMapping(refused.get(), 0);
    ASSERT_EQ(value.node->getModulationCount(), zrv::core::ValueAtomNode::kMaximumModulations) << "refused";
    ASSERT_EQ(value.atom->indexOfModulationMapping(held[5].get()), 6u);

    DeviceModulationMappingNode* dropped = nodeOf(*held[5]);
    held[5]->dropWeakReferencesInSubtree(); // as the disposal of what holds its source does
    ASSERT_EQ(value.atom->getModulationMappingCount(), zrv::core::ValueAtomNode::kMaximumModulations);
    ASSERT_EQ(value.node->getModulationCount(), zrv::core::ValueAtomNode::kMaximumModulations - 1);
    for (uint32_t i = 0, k = 0; i < held.size(); ++i) {
        if (i == 5)
            continue;
        EXPECT_EQ(value.node->getModulation(k++), nodeOf(*held[i])) << "mapping " << i;
    }
    EXPECT_EQ(dropped->getParent(), nullptr);

    // Freed with the subtree, without a disposal of its own: the value's
    // node no longer reads it.
    source.node->removeChild(ModulationSourceAtomNode::kMappingContainer, dropped, 5);
    held[5]->setNode(nullptr);
    engine::EngineNode::deleteEmbedded(dropped);
    ASSERT_TRUE(bench.run(*value.node));
    EXPECT_NEAR(sampleAt(*value.node->buffer(), 0), 31 * 0.01 * 0.5, 1e-5);
}

} // namespace
