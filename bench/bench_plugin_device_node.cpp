// The plug-in device contents node per block, with 256 parameter nodes and a
// plug-in that does nothing in process, against calling only that plug-in's
// process, interleaved in one run (128 frames at 48 kHz).
//
// IdleParameters: the parameter nodes hold their values (gone idle after the
// first block). ChangingParameters: every parameter node gets a new value
// before each block (a message, as automation sends it), so each block
// queues 256 changes. Counters (medians of interleaved samples of 64 blocks
// each; the changing case times each node block alone, its messages outside):
// node_us and process_us per block, node_vs_process.
//
// PendingValueLists: before each block the node gets ten value lists of 256
// values each (message 15), each list's indices half overlapping the next
// one's, so each block queues the latest value of 1,408 indices.
#include "bench/CoreModelBench.h"

#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/nodes/devices/PluginDeviceContentsNode.h"
#include "engine/nodes/values/PluginDeviceParameterAtomMessages.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/NodeOwner.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstanceState.h"

#include "base/core/threads/SmallObjectPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::makeRef;
using base::core::SmartPtr;
using namespace core_bench;
using Clock = std::chrono::steady_clock;

constexpr int32_t kFrames = 128;
constexpr int kParameters = 256;
constexpr int kBatch = 64;
constexpr int kValueLists = 10;
constexpr int kValuesPerList = 256;

// A plug-in that processes nothing.
class NoOpContext final : public pluginhost::PluginAudioContext {
public:
    explicit NoOpContext(const pluginhost::PluginIOState& io) : PluginAudioContext(1024, io) {}
    void startProcessing() override {}
    int32_t process(int32_t frames, bool, bool) override
    {
        benchmark::DoNotOptimize(frames);
        return 0;
    }
    void stopProcessing() override {}
};

SmartPtr<pluginhost::PluginIOState> stereo()
{
    auto io = makeRef<pluginhost::PluginIOState>();
    io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(base::core::String("In"), 0, 2));
    io->mOutputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(base::core::String("Out"), 0, 2));
    return io;
}

// The node's model object: none behind it.
class NoModel final : public engine::NodeOwner {
public:
    ostrel::core::ModelObject* getModelObject() noexcept override { return nullptr; }
};

struct Device {
    Device()
    {
        base::core::initPoolAllocator();
        memory.resize(pluginhost::audio_layout::memorySize(1));
        pluginhost::setPluginAudioMemory(memory.data(), 1);
        setUpEngine(time, kFrames);
        node = std::make_unique<zrv::core::PluginDeviceContentsNode>(&owner, zrv::core::PluginDeviceContentsSetup{});
        for (int i = 0; i < kParameters; ++i) {
            atoms.push_back(
                makeObject<zrv::core::Vst2PluginDeviceParameterAtom>(core()->getVst2PluginDeviceParameterAtomClass()));
            atoms.back()->setPluginParamIndexRaw(i);
            engine::EngineNode* child = atoms.back()->provideNode();
            parameters.push_back(child);
            node->addChild(zrv::core::plugin_device_contents_messages::kParameterContainer, child,
                           static_cast<uint32_t>(i));
        }
        node->initialize();
        context = makeRef<NoOpContext>(*stereo());
        engine::ArgumentsPtr attach = engine::Arguments::makePointer(nullptr);
        attach->addPointer(SmartPtr(context).release());
        attach->addBool(false);
        node->handleMessage(zrv::core::plugin_device_contents_messages::kAudioContextMessage, attach.get());
        node->handleMessage(zrv::core::plugin_device_contents_messages::kMainInputChannelsMessage,
                            engine::Arguments::makeIntPair(0, 1).get());
        node->handleMessage(zrv::core::plugin_device_contents_messages::kAutoSuspendMessage,
                            engine::Arguments::makeInt(0).get());
        node->process(&time);
    }
    ~Device()
    {
        node.reset(); // owns the parameter nodes
        for (const auto& atom : atoms)
            atom->setNode(nullptr);
        pluginhost::setPluginAudioMemory(nullptr, 0);
    }
    void changeAll(double value)
    {
        for (engine::EngineNode* parameter : parameters) {
            engine::ArgumentsPtr pack = engine::Arguments::makeDouble(value);
            pack->addBool(false); // not from the plug-in
            pack->addBool(false); // the plug-in does not have it
            parameter->handleMessage(zrv::core::plugin_parameter_messages::kValueMessage, pack.get());
        }
    }
    // The value lists of one block, handed to the node as the contents hand
    // them (each with a reference for the node).
    void sendValueLists()
    {
        if (valueLists.empty())
            for (int l = 0; l < kValueLists; ++l) {
                std::vector<pluginhost::NotAutomatableParameterValues::Value> values;
                for (int i = 0; i < kValuesPerList; ++i)
                    values.push_back({l * (kValuesPerList / 2) + i, 0.5f});
                valueLists.push_back(makeRef<pluginhost::NotAutomatableParameterValues>(std::move(values)));
            }
        for (const auto& list : valueLists)
            node->handleMessage(zrv::core::plugin_device_contents_messages::kNotAutomatableValuesMessage,
                                engine::Arguments::makePointer(SmartPtr(list).release()).get());
    }
    // The node's references back, as report 16 gives them to the model (no
    // node manager takes the report here).
    void takeValueListsBack()
    {
        for (const auto& list : valueLists)
            (void)SmartPtr<pluginhost::NotAutomatableParameterValues>::adopt(list.get());
    }
    // Only the plug-in's call, as the node makes it.
    void processOnly()
    {
        context->beginProcessing(0);
        benchmark::DoNotOptimize(context->process(kFrames, false, true));
        context->endProcessing();
    }

    NoModel owner;
    std::vector<uint8_t> memory;
    engine::BlockTimeInfo time;
    std::vector<SmartPtr<zrv::core::Vst2PluginDeviceParameterAtom>> atoms;
    std::vector<engine::EngineNode*> parameters;
    std::unique_ptr<zrv::core::PluginDeviceContentsNode> node;
    SmartPtr<NoOpContext> context;
    std::vector<SmartPtr<pluginhost::NotAutomatableParameterValues>> valueLists;
};

double median(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

template <typename F>
double microseconds(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

enum class Load { Idle, Changing, ValueLists };

void run(benchmark::State& state, Load load)
{
    Device device;
    std::vector<double> nodeTimes;
    std::vector<double> processTimes;
    double value = 0.0;
    int32_t changes = 0;
    for (auto _ : state) {
        // A sample is kBatch blocks, so that the clock's resolution does not
        // count; the messages are sent outside the timed part.
        double nodeUs = 0.0;
        for (int b = 0; b < kBatch; ++b) {
            if (load == Load::Changing) {
                value = value > 0.5 ? 0.1 : value + 0.01;
                device.changeAll(value);
            } else if (load == Load::ValueLists) {
                device.sendValueLists();
            }
            nodeUs += microseconds([&] { device.node->process(&device.time); });
            changes = *device.context->mParameterChangeCount;
            if (load == Load::ValueLists)
                device.takeValueListsBack();
        }
        nodeTimes.push_back(nodeUs / kBatch);
        processTimes.push_back(microseconds([&] {
                                   for (int b = 0; b < kBatch; ++b)
                                       device.processOnly();
                               }) /
                               kBatch);
    }
    const double nodeUs = median(nodeTimes);
    const double processUs = median(processTimes);
    state.counters["node_us"] = nodeUs;
    state.counters["process_us"] = processUs;
    state.counters["node_vs_process"] = processUs > 0.0 ? nodeUs / processUs : 0.0;
    state.counters["changes_per_block"] = changes;
}

void BM_IdleParameters(benchmark::State& state) { run(state, Load::Idle); }
void BM_ChangingParameters(benchmark::State& state) { run(state, Load::Changing); }
void BM_PendingValueLists(benchmark::State& state) { run(state, Load::ValueLists); }

BENCHMARK(BM_IdleParameters);
BENCHMARK(BM_ChangingParameters);
BENCHMARK(BM_PendingValueLists);

} // namespace

BENCHMARK_MAIN();
