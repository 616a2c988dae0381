// The VST 3 adapter's cost per 256-frame block: one in-process call through
// the audio context into Vst3PluginInstance (64 engine parameter changes
// into pooled queues, 64 MIDI events converted, the process context, the
// processor's call, its events and values out, the lists cleared, the tail
// rule) against a direct call of the same fixture processor's process with a
// ProcessData prepared once (the same buffers, changes and events). Both run
// in one program; compare their medians (--benchmark_repetitions).
#include "bench/PluginBlock.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/vst3/Vst3EventConversion.h"
#include "pluginhost/vst3/Vst3EventList.h"
#include "pluginhost/vst3/Vst3ParameterChanges.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t FRAMES = bench::PLUGIN_BLOCK_FRAMES;
constexpr int32_t CHANGES = bench::PLUGIN_BLOCK_CHANGES;
constexpr int32_t EVENTS = bench::PLUGIN_BLOCK_EVENTS;

pluginhost::PluginTimeInfo timeInfo()
{
    pluginhost::PluginTimeInfo time = bench::playingTimeInfo();
    time.transportValue1 = -1;
    time.transportValue2 = -1;
    return time;
}

// The instrument fixture (event buses, stereo out), opened and started, its
// block's lists filled once.
struct Setup : bench::StartedPluginBlock<pluginhost::Vst3PluginInstance> {
    Setup()
        : StartedPluginBlock(&pluginhost::Vst3PluginApi::install, pluginhost::PluginApi::VST3,
                             base::core::String(std::string(VANTOR_VST3_FIXTURE_DIR) + "/FixtureInstrument.vst3"),
                             timeInfo(), CHANGES, EVENTS, FRAMES, 4)
    {
    }
};

void BM_Vst3AdapterBlock(benchmark::State& state)
{
    Setup setup;
    pluginhost::PluginAudioContext* context = setup.context;
    bench::timeContextBlocks(state, *context, FRAMES, [context] { *context->mOutputEventCount = 0; });
}
BENCHMARK(BM_Vst3AdapterBlock);

void BM_Vst3DirectProcess(benchmark::State& state)
{
    Setup setup;
    setup.context->beginProcessing(0);
    auto* native = static_cast<pluginhost::Vst3NativeAudioContext*>(setup.context->getNativeContext());
    // The same changes and events as the adapter makes of the block, made once.
    auto* changes = new pluginhost::Vst3ParameterChanges();
    auto* events = new pluginhost::Vst3EventList();
    auto* outputEvents = new pluginhost::Vst3EventList();
    auto* outputChanges = new pluginhost::Vst3ParameterChanges();
    const pluginhost::Vst3EngineRecords records = pluginhost::recordsOf(*setup.context);
    const pluginhost::vst3::ParamID ids[2] = {100, 7};
    pluginhost::Vst3InputRoute route;
    route.changes = changes;
    route.indexToId = ids;
    route.parameterCount = 2;
    pluginhost::applyEngineParameterChanges(route, records);
    pluginhost::addEngineEvents(*events, route, records);
    pluginhost::vst3::ProcessData data = native->mData;
    data.numSamples = FRAMES;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outputChanges;
    data.inputEvents = events;
    data.outputEvents = outputEvents;
    pluginhost::vst3::IAudioProcessor* processor = setup.instance->getAudioProcessor();
    for (auto _ : state) {
        outputEvents->clear();
        benchmark::DoNotOptimize(processor->process(data));
        benchmark::ClobberMemory();
    }
    outputChanges->release();
    outputEvents->release();
    events->release();
    changes->release();
    setup.context->endProcessing();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vst3DirectProcess);

} // namespace

BENCHMARK_MAIN();
