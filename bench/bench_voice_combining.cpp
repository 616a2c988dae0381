// The audio voice combiner per block of 128 stereo frames with 320 voices
// all fading out (1000 ms; a stopped voice is released again at once),
// against the audio voice sum of the same 320 voices (all playing) in the
// same run.
#include "engine/model/common_atoms/voices/AudioVoiceCombinerAtom.h"
#include "engine/model/common_atoms/voices/AudioVoiceSumAtom.h"
#include "engine/model/common_atoms/voices/VoiceCombiningNodes.h"
#include "engine/model/common_atoms/voices/VoiceCombiningProcessors.h"

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/core/ports/Port.h"
#include "engine/nodes/devices/VoiceStateTable.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/dsp/processors/ProcessorSupport.h"
#include "engine/graph/AtomNode.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_common_atoms/AudioVoiceCombinerAtomClass.h"
#include "zorva_common_atoms/AudioVoiceSumAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/BooleanPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

constexpr int32_t kFrames = 128;
constexpr double kRate = 48000.0;
constexpr int32_t kVoices = 320;

void prepareEngine()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        const SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        ca::registerCommonAtomsModule(*m);
        return m;
    }();
    engine::setCurrentEngineBlockSize(kFrames);
    engine::setCurrentEngineSampleRate(kRate);
    (void)engine::AudioOutport::createSilentPorts();
}

class alignas(64) BenchModule final : public engine::EngineNode,
                                      public zrv::core::AtomModule,
                                      public zrv::core::VoiceStateTable::Owner {
public:
    BenchModule() : table(*this, kVoices) {}
    bool isVoiceActive(int32_t voice) const noexcept override { return table.getState(voice) != 0; }
    void atomProcessorsInstalled(engine::EngineNode*) noexcept override {}
    zrv::core::VoiceStateTable* getVoiceStateTable() noexcept override { return &table; }
    bool isTrueMono() const noexcept override { return false; }
    void startVoice(int32_t) noexcept override {}
    void stopVoice(int32_t) noexcept override {}
    zrv::core::VoiceStateTable table;
};

void addPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* cls, bool in)
{
    const SmartPtr<zrv::core::Port> port = cls->makeInstanceAs<zrv::core::Port>();
    if (in)
        atom.insertInPort(port.get(), atom.getInPortCount());
    else
        atom.insertOutPort(port.get(), atom.getOutPortCount());
}

// Per-sample stereo sources, one per voice.
std::vector<std::unique_ptr<engine::AudioOutport>> makeSources()
{
    std::vector<std::unique_ptr<engine::AudioOutport>> sources;
    for (int32_t v = 0; v < kVoices; ++v) {
        sources.push_back(std::make_unique<engine::AudioOutport>(kFrames, 2));
        engine::AudioBuffer& buffer = *sources.back()->buffer();
        buffer.mode = 2;
        for (int32_t i = 0; i < kFrames * 2; ++i)
            buffer.samples()[i] = 0.001f * static_cast<float>((v + i) % 97);
    }
    return sources;
}

// The atom's node with one processor of kVoices voices, under the module.
ca::VoiceReducerAtomNode* build(zrv::core::Atom& atom, BenchModule& module)
{
    auto* node = dynamic_cast<ca::VoiceReducerAtomNode*>(atom.provideNode());
    if (node == nullptr)
        return nullptr;
    node->setParent(&module);
    std::unique_ptr<engine::ProcessorDescription> description = atom.describeProcessor();
    auto processors = std::make_unique<engine::ProcessorVector>();
    processors->push_back(std::unique_ptr<engine::Processor>(description->creator->create(*description, {kVoices, 0})));
    engine::VoiceCountArguments count(kVoices, node->getProcessorCount());
    node->handleMessage(zrv::core::ComponentNode::kVoiceCountMessage, &count);
    engine::ProcessorSetArguments set(std::move(description), std::move(processors));
    node->handleMessage(zrv::core::AbstractAtomNode::kProcessorSetMessage, &set);
    return node;
}

engine::BlockTimeInfo blockTime()
{
    engine::BlockTimeInfo time;
    time.frames = kFrames;
    time.sampleRate = kRate;
    time.sampleRateReciprocal = 1.0 / kRate;
    return time;
}

void BM_VoiceCombinerFading(benchmark::State& state)
{
    prepareEngine();
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    const auto atom = ca::ZorvaCommonAtomsModule::instance()
                          ->getAudioVoiceCombinerAtomClass()
                          ->makeInstanceAs<ca::AudioVoiceCombinerAtom>();
    atom->applyChannelCount(zrv::core::ChannelCount::stereo());
    atom->setFadeOutTimeRaw(1000);
    addPort(*atom, core->getAudioPortClass(), true);
    addPort(*atom, core->getBooleanPortClass(), true);
    addPort(*atom, core->getAudioPortClass(), false);
    BenchModule module;
    ca::VoiceReducerAtomNode* node = build(*atom, module);
    if (node == nullptr) {
        state.SkipWithError("no node");
        return;
    }
    const auto sources = makeSources();
    engine::EventOutport gate(25, 4);
    for (int32_t v = 0; v < kVoices; ++v) {
        node->connectVoiceInport(0, static_cast<uint32_t>(v), sources[static_cast<size_t>(v)].get());
        node->connectVoiceInport(1, static_cast<uint32_t>(v), &gate);
    }
    engine::BlockTimeInfo time = blockTime();
    for (auto _ : state) {
        for (int32_t v = 0; v < kVoices; ++v)
            if (module.table.getState(v) == 0) {
                module.table.setState(v, 3);
                module.table.setCounter(v, -(v % kFrames));
            }
        ++time.blockCounter;
        engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    benchmark::DoNotOptimize(node->getOutport(0));
    state.SetItemsProcessed(state.iterations() * kFrames);
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(BM_VoiceCombinerFading);

void BM_VoiceSum(benchmark::State& state)
{
    prepareEngine();
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    const auto atom =
        ca::ZorvaCommonAtomsModule::instance()->getAudioVoiceSumAtomClass()->makeInstanceAs<ca::AudioVoiceSumAtom>();
    atom->applyChannelCount(zrv::core::ChannelCount::stereo());
    addPort(*atom, core->getAudioPortClass(), true);
    addPort(*atom, core->getAudioPortClass(), false);
    BenchModule module;
    ca::VoiceReducerAtomNode* node = build(*atom, module);
    if (node == nullptr) {
        state.SkipWithError("no node");
        return;
    }
    const auto sources = makeSources();
    for (int32_t v = 0; v < kVoices; ++v) {
        node->connectVoiceInport(0, static_cast<uint32_t>(v), sources[static_cast<size_t>(v)].get());
        module.table.setState(v, 1);
    }
    engine::BlockTimeInfo time = blockTime();
    for (auto _ : state) {
        ++time.blockCounter;
        engine::ProcessCallback::invoke(node->processCallback(), &time);
    }
    benchmark::DoNotOptimize(node->getOutport(0));
    state.SetItemsProcessed(state.iterations() * kFrames);
    atom->setNode(nullptr);
    delete node;
}
BENCHMARK(BM_VoiceSum);

} // namespace

BENCHMARK_MAIN();
