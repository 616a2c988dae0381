// Once built, the value atom nodes process their blocks (plain, modulated
// and with polyphonic modulation), take their messages, report to the model
// and follow controllers, and the modulation sources, mappings, constant and
// trigger processors run theirs, without allocating, freeing or locking on
// the audio thread.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/MidiParameterAtomNode.h"
#include "engine/nodes/values/ModulationNodes.h"

#include "engine/model/common_atoms/values/ConstantBooleanValueAtom.h"
#include "engine/model/common_atoms/values/ConstantValueAtom.h"
#include "engine/model/core/TriggerAtom.h"
#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "engine/model/core/devices/ModulationSourceAtom.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/ProcessorDescription.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/ConstantBooleanValueAtomClass.h"
#include "zorva_common_atoms/ConstantValueAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/MidiParameterType.h"
#include "zorva_core/TriggerPortClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace msg = zrv::core::value_messages;

// Called while the realtime scope is open, so it just counts. Storing the events could allocate
// and would be taken for a failure of the node.
class Sink final : public zrv::core::MidiParameterSink {
public:
    void pushMidiEvent(int32_t, uint32_t) noexcept override { ++count; }
    int count = 0;
};

// Counts recorded values for the same reason the sink counts its events: it runs inside the
// realtime scope and must not touch the heap.
class Recorder final : public zrv::core::AutomationRecorder {
public:
    void addRecordedAutomationValue(const zrv::core::RecordedAutomationValue&) noexcept override { ++count; }
    int count = 0;
};

// Reports that no lane plays, so the node it is attached to never finds automation in control
// through it.
class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t) noexcept override {}
    bool isLanePlaying(uint32_t) const noexcept override { return false; }
    bool isAnyLanePlaying() const noexcept override { return false; }
};

// Four value nodes share 64 blocks, with messages, normalised changes, steps and automation
// falling in different blocks. Setup and the final drain stay outside the realtime scope.
TEST(ValueNodesRealtime, BlocksMessagesAndControllersTouchNoHeap)
{
    base::core::initPoolAllocator(); // as the engine's start-up: reports come from the pool
    NodeBench bench(128);
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto integer = bench.object<zrv::core::IntegerValueAtom>(core->getIntegerValueAtomClass());
    auto boolean = bench.object<zrv::core::BooleanValueAtom>(core->getBooleanValueAtomClass());
    auto decimal = bench.object<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
    auto midi = bench.object<zrv::core::MidiParameterAtom>(core->getMidiParameterAtomClass());
    midi->setMidiValueTypeRaw(zrv::core::MidiParameterType::pitch_bend());
    std::vector<base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper>> helpers;
    // Integer, boolean and decimal publish to a record of their own; the MIDI parameter gets none.
    // The helpers are kept in a vector that lives to the end of the test.
    for (zrv::core::ValueAtom* atom : std::vector<zrv::core::ValueAtom*>{integer.get(), boolean.get(), decimal.get()}) {
        helpers.push_back(bench.object<zrv::core::EngineSharedMemoryHelper>(core->getEngineSharedMemoryHelperClass()));
        helpers.back()->setShouldBeUpdatedByEngineRaw(true);
        helpers.back()->setSharedMemoryIdRaw(bench.area().allocate(zrv::core::records::PublishedValue::bytes));
        atom->setEngineSharedMemoryHelperRaw(helpers.back().get());
        atom->setAllowAutomationRaw(true);
    }
    auto* i = dynamic_cast<zrv::core::AbstractIntegerValueAtomNode*>(&bench.attach(*integer));
    auto* b = dynamic_cast<zrv::core::BooleanValueAtomNode*>(&bench.attach(*boolean));
    auto* d = dynamic_cast<zrv::core::DecimalValueAtomNode*>(&bench.attach(*decimal));
    auto* m = dynamic_cast<zrv::core::MidiParameterAtomNode*>(&bench.attach(*midi));
    // One check for four casts: a wrong node type stops the test before any of the pointers is
    // used.
    ASSERT_TRUE(i && b && d && m);
    Recorder recorder;
    Sink sink;
    Chain chain;
    for (zrv::core::ValueAtomNode* node : std::vector<zrv::core::ValueAtomNode*>{i, b, d, m})
        node->setRecorder(&recorder);
    m->setSink(&sink);
    m->attachAutomationChain(&chain);

    // The packs, made off the audio thread.
    engine::ArgumentsPtr intValue = engine::Arguments::makeInt(3);
    intValue->addBool(false);
    engine::ArgumentsPtr boolValue = engine::Arguments::makeBool(true);
    boolValue->addBool(false);
    engine::ArgumentsPtr doubleValue = engine::Arguments::makeDouble(0.25);
    doubleValue->addBool(true);
    const engine::ArgumentsPtr delay = engine::Arguments::makeInt(64);
    // The buffers are filled once here and lent to the nodes again and again; pushing events
    // inside the loop would put the test's own work under the check.
    engine::EventBuffer<engine::InterpolatedAutomationEvent<float>> events(4);
    events.push({engine::EventTime::fromSampleOffset(10), 0.5f, true, 0.5f, 32});
    engine::EventBuffer<engine::AutomationEvent<int32_t>> intEvents(4);
    intEvents.push({engine::EventTime::fromSampleOffset(8), 7, true});
    engine::EventBuffer<engine::AutomationEvent<bool>> boolEvents(4);
    boolEvents.push({engine::EventTime::fromSampleOffset(8), false, true});
    bench.time().playing(true);
    // The list is built before the scope opens because making a vector allocates.
    const std::vector<engine::EngineNode*> nodes{i, b, d, m};
    {
        const realtime_kit::RealtimeScope audio("value nodes' blocks");
        for (int block = 0; block < 64; ++block) {
            // The block is opened once, then the four nodes run in it one after another.
            bench.beginBlock();
            // The work is spread over an eight-block cycle: messages in blocks 0, 8, 16 and so on,
            // automation in 2, 10, 18, and the setters in 4, 12, 20. The blocks between run with
            // nothing new, so nodes can also go idle and wake.
            if (block % 8 == 0) {
                i->handleMessage(msg::kValue, intValue.get());
                b->handleMessage(msg::kValue, boolValue.get());
                d->handleMessage(msg::kValue, doubleValue.get());
                i->handleMessage(msg::kTimeAlignmentDelay, delay.get());
            }
            if (block % 8 == 4) {
                // The normalised value rises with the block, from 4 / 64 = 0.0625 to 60 / 64 =
                // 0.9375, so a setter does not keep asking for the same value.
                i->setNormalizedValue(block / 64.0, nullptr);
                i->stepValue(1, 0.0, 1.0, nullptr);
                b->setNormalizedValue(0.2, nullptr);
                d->setNormalizedValue(0.9, nullptr);
                m->setNormalizedValue(block / 64.0, nullptr);
                // This message needs no pack, so null goes along with it; the same holds for the
                // end of adjusting below.
                i->handleMessage(msg::kRestoreAutomation, nullptr);
                d->handleMessage(msg::kFinishedAdjusting, nullptr);
            }
            if (block == 20)
                d->setPendingAutomationEvents(&events);
            if (block % 8 == 2) { // automation that plays, then (from block 32) a touch that holds the value
                i->setPendingAutomationEvents(&intEvents);
                b->setPendingAutomationEvents(&boolEvents);
                // Blocks 2, 10, 18 and 26 let the automation through; 34, 42, 50 and 58 set the
                // touch and hold the value.
                i->setTouchRecording(block >= 32);
                b->setTouchRecording(block >= 32);
            }
            for (engine::EngineNode* node : nodes)
                bench.atoms().run(*node);
        }
    }
    // Delivering the reports is the model thread's work and is done after the scope has closed,
    // where it may use the heap.
    bench.manager().drainOnModelThread();
    // A silent run would pass the heap check without having tested anything. The counts show that
    // recorder and sink were really reached.
    EXPECT_GT(recorder.count, 0);
    EXPECT_GT(sink.count, 0);
}

// Gives a node its voices the way messages do: one processor per voice, made from the atom's own
// description, then the voice count, then the finished set. It allocates, so it is called before
// the realtime scope.
void installVoices(zrv::core::Atom& atom, zrv::core::AtomNode& node, int32_t voices)
{
    auto processors = std::make_unique<engine::ProcessorVector>();
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    for (int32_t v = 0; v < voices; ++v)
        processors->emplace_back(atom.getProcessorCreator()->create(*description, {voices, v}));
    // The argument objects live on this stack frame, so the node has to take what it needs during
    // handleMessage.
    engine::VoiceCountArguments count(voices, node.getProcessorCount());
    node.handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
    // Description and processors are handed over by move. This must come after the loop, which
    // still reads the description to create the processors.
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node.handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
}

// Modulated and polyphonic steps, the voice sum, the delay line and the
// mappings' messages (their packs made off the audio thread), and the
// constant and trigger processors.
TEST(ValueNodesRealtime, ModulationAndConstantsTouchNoHeap)
{
    base::core::initPoolAllocator();
    // The bench is set up with four voices, which the installVoices calls, the four inputs and the
    // list of voice states below must match.
    NodeBench bench(128, 48000.0, 4);
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto source = bench.object<zrv::core::ModulationSourceAtom>(core->getModulationSourceAtomClass());
    // Ports are added to the model before it is attached, so the node is made with them.
    addInPort(*source, core->getAudioPortClass());
    addOutPort(*source, core->getAudioPortClass());
    auto* sourceNode = dynamic_cast<zrv::core::ModulationSourceAtomNode*>(&bench.attach(*source));
    ASSERT_NE(sourceNode, nullptr);
    installVoices(*source, *sourceNode, 4);
    for (uint32_t v = 0; v < 4; ++v) {
        engine::AudioOutport& input = bench.audio(1);
        engine::AudioBuffer& buffer = *input.buffer();
        buffer.mode = 1;
        // A sawtooth from 0 to 0.49 that repeats every 50 samples. Each voice starts 7 samples
        // further on, so at sample 0 the voices read 0, 0.07, 0.14 and 0.21, and a sum over voices
        // differs from any one of them.
        for (int32_t s = 0; s < 128; ++s)
            buffer.samples()[s] = 0.01f * static_cast<float>((s + 7 * static_cast<int32_t>(v)) % 50);
        bench.connectVoice(*sourceNode, 0, v, input);
    }
    auto decimal = bench.object<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
    auto poly = bench.object<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
    auto integer = bench.object<zrv::core::IntegerValueAtom>(core->getIntegerValueAtomClass());
    auto boolean = bench.object<zrv::core::BooleanValueAtom>(core->getBooleanValueAtomClass());
    std::vector<base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper>> helpers;
    for (zrv::core::ValueAtom* atom : std::vector<zrv::core::ValueAtom*>{decimal.get(), poly.get()}) {
        helpers.push_back(bench.object<zrv::core::EngineSharedMemoryHelper>(core->getEngineSharedMemoryHelperClass()));
        helpers.back()->setShouldBeUpdatedByEngineRaw(true);
        helpers.back()->setSharedMemoryIdRaw(bench.area().allocate(zrv::core::records::PublishedValue::bytes));
        atom->setEngineSharedMemoryHelperRaw(helpers.back().get());
    }
    // The test needs just what the value nodes have in common, so the base type will do.
    auto* d = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*decimal));
    auto* p = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*poly));
    auto* i = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*integer));
    auto* b = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*boolean));
    ASSERT_TRUE(d && p && i && b);
    // The decimal node is left out: its single mapping is monophonic, while the other three each
    // get a polyphonic one.
    installVoices(*poly, *p, 4);
    installVoices(*integer, *i, 4);
    installVoices(*boolean, *b, 4);
    std::vector<base::core::SmartPtr<zrv::core::DeviceModulationMapping>> mappings;
    // Makes a mapping from the shared source to one value. Amount, mode and delay are set before
    // the mapping joins the source's and the value's lists, and the vector keeps it alive and in
    // order for the lookups by index further down.
    const auto map = [&](zrv::core::ValueAtom& value, bool polyphonic, int32_t delay) {
        mappings.push_back(bench.object<zrv::core::DeviceModulationMapping>(core->getDeviceModulationMappingClass()));
        zrv::core::DeviceModulationMapping& mapping = *mappings.back();
        mapping.setAmountRaw(0.5);
        mapping.setIsPolyphonicRaw(polyphonic);
        mapping.setRelativeDelayRaw(delay);
        mapping.setSourceRaw(source.get());
        source->insertMapping(&mapping, source->getMappingCount());
        value.insertModulationMapping(&mapping, value.getModulationMappingCount());
    };
    // The order matters: mapping 0 is the delayed monophonic one and mapping 3 the integer's
    // monophonic one, and both are fetched by these indices later. The integer has a polyphonic
    // and a monophonic mapping at once.
    map(*decimal, false, 300);
    map(*poly, true, 0);
    map(*integer, true, 0);
    map(*integer, false, 0);
    map(*boolean, true, 0);
    // Two voices play, one is off and one is released, so the polyphonic steps meet different
    // states within one block.
    bench.module().states = {FakeModule::VoiceState::playing, FakeModule::VoiceState::off,
                             FakeModule::VoiceState::playing, FakeModule::VoiceState::released};

    auto constant = bench.object<zrv::common_atoms::ConstantValueAtom>(
        zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getConstantValueAtomClass());
    addOutPort(*constant, core->getAudioPortClass());
    auto flag = bench.object<zrv::common_atoms::ConstantBooleanValueAtom>(
        zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getConstantBooleanValueAtomClass());
    addOutPort(*flag, core->getBooleanPortClass());
    auto trigger = bench.object<zrv::core::TriggerAtom>(core->getTriggerAtomClass());
    addOutPort(*trigger, core->getTriggerPortClass());
    engine::EngineNode& c = bench.attach(*constant);
    engine::EngineNode& f = bench.attach(*flag);
    engine::EngineNode& t = bench.attach(*trigger);

    // The packs, made off the audio thread.
    const engine::ArgumentsPtr amount = engine::Arguments::makeDouble(-0.25);
    const engine::ArgumentsPtr polyphonic = engine::Arguments::makeBool(true);
    const engine::ArgumentsPtr monophonic = engine::Arguments::makeBool(false);
    // Delay storage is made here and reaches the node through the message. Both packs outlive the
    // scope, so whatever they hold at the end is freed outside it.
    std::unique_ptr<zrv::core::DelayLineArguments> longer =
        zrv::core::DeviceModulationMappingNode::makeDelayArguments(900);
    std::unique_ptr<zrv::core::DelayLineArguments> none = zrv::core::DeviceModulationMappingNode::makeDelayArguments(0);
    const engine::ArgumentsPtr doubleValue = engine::Arguments::makeDouble(0.5);
    const engine::ArgumentsPtr boolValue = engine::Arguments::makeBool(true);
    // These are the nodes behind mappings 0 and 3. They take messages in the loop but are not in
    // the list of nodes it runs.
    auto* delayed = dynamic_cast<zrv::core::DeviceModulationMappingNode*>(mappings[0]->getNode());
    auto* switched = dynamic_cast<zrv::core::DeviceModulationMappingNode*>(mappings[3]->getNode());
    ASSERT_TRUE(delayed && switched);
    const std::vector<engine::EngineNode*> nodes{d, p, i, b, &c, &f, &t};
    {
        const realtime_kit::RealtimeScope audio("modulated blocks");
        for (int block = 0; block < 64; ++block) {
            bench.beginBlock();
            // The delay is 300 up to block 9, 900 from block 10, and gone from block 30, so a line
            // is replaced by a longer one and then removed while blocks run.
            if (block == 10)
                delayed->handleMessage(zrv::core::device_modulation_mapping_messages::kDelayMessage, longer.get());
            if (block == 30)
                delayed->handleMessage(zrv::core::device_modulation_mapping_messages::kDelayMessage, none.get());
            // Falls in blocks 5, 21, 37 and 53. Mapping 3 starts out monophonic, turns polyphonic
            // in 5 and 37 and back in 21 and 53, so each message really changes the mode.
            if (block % 16 == 5) {
                switched->handleMessage(zrv::core::device_modulation_mapping_messages::kAmountMessage, amount.get());
                switched->handleMessage(zrv::core::device_modulation_mapping_messages::kPolyphonicMessage,
                                        block % 32 == 5 ? polyphonic.get() : monophonic.get());
                // The constant, the flag and the trigger each take message 0; the trigger's needs
                // no pack.
                c.handleMessage(0, doubleValue.get());
                f.handleMessage(0, boolValue.get());
                t.handleMessage(0, nullptr);
            }
            // From here no voice sounds, and the polyphonic nodes run their last 24 blocks without
            // one. The list already has four entries, so assigning four does not need new storage.
            if (block == 40)
                bench.module().states.assign(4, FakeModule::VoiceState::off);
            for (engine::EngineNode* node : nodes)
                bench.atoms().run(*node);
        }
    }
    // The zero delay of block 30 must have removed the line, not just set its length to nothing.
    EXPECT_FALSE(delayed->hasDelayLine());
    bench.manager().drainOnModelThread();
}

} // namespace
