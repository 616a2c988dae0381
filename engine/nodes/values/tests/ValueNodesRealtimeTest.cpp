// Once built, the value atom nodes process their blocks, take their
// messages, report to the model and follow controllers without allocating,
// freeing or locking on the audio thread.
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/MidiParameterAtomNode.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/MidiParameterType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace atom_bench;
namespace msg = zrv::core::value_messages;

class Sink final : public zrv::core::MidiParameterSink {
public:
    void pushMidiEvent(int32_t, uint32_t) noexcept override { ++count; }
    int count = 0;
};

class Recorder final : public zrv::core::AutomationRecorder {
public:
    void addRecordedAutomationValue(const zrv::core::RecordedAutomationValue&) noexcept override { ++count; }
    int count = 0;
};

class Chain final : public zrv::core::ValueAutomationChain {
public:
    void setTimeAlignmentDelay(int32_t) noexcept override {}
    bool isLanePlaying(uint32_t) const noexcept override { return false; }
    bool isAnyLanePlaying() const noexcept override { return false; }
};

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
    engine::EventBuffer<engine::InterpolatedAutomationEvent<float>> events(4);
    events.push({engine::EventTime::fromSampleOffset(10), 0.5f, true, 0.5f, 32});
    bench.time().playing(true);
    const std::vector<engine::EngineNode*> nodes{i, b, d, m};
    {
        const realtime_kit::RealtimeScope audio("value nodes' blocks");
        for (int block = 0; block < 64; ++block) {
            bench.beginBlock();
            if (block % 8 == 0) {
                i->handleMessage(msg::kValue, intValue.get());
                b->handleMessage(msg::kValue, boolValue.get());
                d->handleMessage(msg::kValue, doubleValue.get());
                i->handleMessage(msg::kTimeAlignmentDelay, delay.get());
            }
            if (block % 8 == 4) {
                i->setNormalizedValue(block / 64.0, nullptr);
                i->stepValue(1, 0.0, 1.0, nullptr);
                b->setNormalizedValue(0.2, nullptr);
                d->setNormalizedValue(0.9, nullptr);
                m->setNormalizedValue(block / 64.0, nullptr);
                i->handleMessage(msg::kRestoreAutomation, nullptr);
                d->handleMessage(msg::kFinishedAdjusting, nullptr);
            }
            if (block == 20)
                d->setPendingAutomationEvents(&events);
            for (engine::EngineNode* node : nodes)
                bench.atoms().run(*node);
        }
    }
    bench.manager().drainOnModelThread();
    EXPECT_GT(recorder.count, 0);
    EXPECT_GT(sink.count, 0);
}

} // namespace
