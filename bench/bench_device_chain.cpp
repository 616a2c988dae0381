// The device chain's overhead: N enabled devices whose contents do nothing
// (their outputs forward to their inputs), run by the chain node, against
// calling the same contents' callbacks from a plain array; and an idle chain
// (no devices, no active input) against an empty callback list. Times per
// block; ns_per_device divides by N. The ratios are what to watch.
#include "bench/CoreModelBench.h"
#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"
#include "engine/nodes/tracks/ProcessCallbackList.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/NativeDevice.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/EventStorageReserve.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"
#include "ostrel/core/registry/Model.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;

constexpr int32_t kFrames = 256;

// No engine runs here: the block size and rate its processors are built
// for, and the silent ports its start-up makes.
zrv::core::ZorvaCoreModule* core() { return core_bench::coreWithEngine(kFrames); }

// Contents that do nothing: both outputs forward to the inputs.
class EmptyContents final : public zrv::core::ComponentNode {
public:
    EmptyContents() : ComponentNode(nullptr) {}
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? static_cast<engine::Outport*>(&mAudio) : &mNotes;
    }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            mAudio.setForward(source);
        else
            mNotes.setForward(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&EmptyContents::process>(this);
    }
    void process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING { benchmark::ClobberMemory(); }

private:
    engine::ProxyAudioOutport mAudio;
    zrv::core::ProxyOutport mNotes;
};

// A chain node and its device nodes built from their model objects; no node
// manager runs here, so the rig deletes the nodes itself.
struct ChainRig {
    explicit ChainRig(int32_t devices)
        : chain(core()->getDeviceChainClass()->makeInstanceAs<zrv::core::DeviceChain>()), input(kFrames, 2)
    {
        engine::EventStorageReserve::shared().refill();
        chain->setPositionOfFirstInstrumentRaw(-1);
        node = static_cast<zrv::core::DeviceChainNode*>(chain->provideNode());
        for (int32_t i = 0; i < devices; ++i) {
            models.push_back(core()->getNativeDeviceClass()->makeInstanceAs<zrv::core::NativeDevice>());
            enabled.push_back(
                core()->getDeviceEnabledValueAtomClass()->makeInstanceAs<zrv::core::DeviceEnabledValueAtom>());
            enabled.back()->setValueRaw(true);
            models.back()->setEnabledRaw(enabled.back().get());
            models.back()->setHasAudioOutputRaw(true);
            models.back()->setEffectiveActiveRaw(true);
            auto* device = static_cast<zrv::core::DeviceNode*>(models.back()->provideNode());
            auto* contents = new EmptyContents();
            contentsNodes.push_back(contents);
            engine::ArgumentsPtr pack = engine::Arguments::makeObject(contents);
            device->handleMessage(zrv::core::DeviceNode::kContentsMessage, pack.get());
            node->addChild(zrv::core::DeviceChainNode::kDeviceContainer, device, static_cast<uint32_t>(i));
        }
        node->connectInport(0, &input);
        node->setInputActive(0, devices > 0);
        time.frames = kFrames;
        time.sampleRate = 48000.0;
        for (int32_t block = 0; block < 8; ++block)
            run();
    }
    ~ChainRig()
    {
        delete node; // and the device nodes, its children, with their parts and contents
        chain->setNode(nullptr);
        for (const auto& model : models)
            model->setNode(nullptr);
        for (const auto& atom : enabled)
            atom->setNode(nullptr);
    }
    bool run() { return engine::ProcessCallback::invoke(node->processCallback(), &time); }

    SmartPtr<zrv::core::DeviceChain> chain;
    std::vector<SmartPtr<zrv::core::NativeDevice>> models;
    std::vector<SmartPtr<zrv::core::DeviceEnabledValueAtom>> enabled;
    std::vector<EmptyContents*> contentsNodes;
    engine::AudioOutport input;
    zrv::core::DeviceChainNode* node = nullptr;
    engine::BlockTimeInfo time;
};

void perDevice(benchmark::State& state, int32_t devices)
{
    state.counters["ns_per_device"] = benchmark::Counter(static_cast<double>(state.iterations()) * devices,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ChainOfEmptyDevices(benchmark::State& state)
{
    const auto devices = static_cast<int32_t>(state.range(0));
    ChainRig rig(devices);
    if (rig.node->processCallback().isEmpty())
        state.SkipWithError("the chain should run");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.run());
    perDevice(state, devices);
}
BENCHMARK(BM_ChainOfEmptyDevices)->Arg(1)->Arg(4)->Arg(16);

void BM_PlainArrayOfTheSameCallbacks(benchmark::State& state)
{
    const auto devices = static_cast<int32_t>(state.range(0));
    ChainRig rig(devices);
    std::vector<engine::ProcessCallback> callbacks;
    for (EmptyContents* contents : rig.contentsNodes)
        callbacks.push_back(contents->getProcessCallback());
    for (auto _ : state)
        for (const engine::ProcessCallback& callback : callbacks)
            benchmark::DoNotOptimize(engine::ProcessCallback::invoke(callback, &rig.time));
    perDevice(state, devices);
}
BENCHMARK(BM_PlainArrayOfTheSameCallbacks)->Arg(1)->Arg(4)->Arg(16);

void BM_IdleChain(benchmark::State& state)
{
    ChainRig rig(0);
    if (!rig.node->processCallback().isEmpty())
        state.SkipWithError("an idle chain should have dropped out");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.run());
}
BENCHMARK(BM_IdleChain);

BENCHMARK(core_bench::BM_EmptyStepList);

} // namespace

BENCHMARK_MAIN();
