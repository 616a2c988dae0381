// The VST 2 adapter's cost per 256-frame block: one in-process call through
// the audio context into Vst2PluginInstance (the time info converted, 64
// parameter changes applied, 64 MIDI events handed over, the replacing
// entry, the tail rule) against a direct call of the same fixture plug-in's
// replacing entry with the same buffers. Both run in one program; compare
// their medians (--benchmark_repetitions).
#include "bench/PluginBlock.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst2/Vst2PluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int32_t FRAMES = bench::PLUGIN_BLOCK_FRAMES;
constexpr int32_t CHANGES = bench::PLUGIN_BLOCK_CHANGES;
constexpr int32_t EVENTS = bench::PLUGIN_BLOCK_EVENTS;

pluginhost::PluginTimeInfo timeInfo()
{
    pluginhost::PluginTimeInfo time = bench::playingTimeInfo();
    time.sampleRate = 48000.0;
    return time;
}

// The events fixture (3 inputs, 2 outputs, MIDI in), opened and started, its
// block's lists filled once.
struct Setup : bench::StartedPluginBlock<pluginhost::vst2::Vst2PluginInstance> {
    Setup()
        : StartedPluginBlock(&pluginhost::vst2::Vst2PluginApi::install, pluginhost::PluginApi::VST2,
                             base::core::String(VST2_FIXTURE_EVENTS), timeInfo(), CHANGES, EVENTS, FRAMES, 0)
    {
    }
};

void BM_Vst2AdapterBlock(benchmark::State& state)
{
    Setup setup;
    bench::timeContextBlocks(state, *setup.context, FRAMES);
}
BENCHMARK(BM_Vst2AdapterBlock);

void BM_Vst2DirectProcessReplacing(benchmark::State& state)
{
    Setup setup;
    setup.context->beginProcessing(0);
    pluginhost::vst2::abi::Effect* effect = setup.instance->getEffect();
    float** inputs = setup.context->mInputs.data();
    float** outputs = setup.context->mOutputs.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(effect);
        effect->processReplacing(effect, inputs, outputs, FRAMES);
        benchmark::ClobberMemory();
    }
    setup.context->endProcessing();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vst2DirectProcessReplacing);

} // namespace

BENCHMARK_MAIN();
