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
#include "testing/plugin/ScriptedPluginInstance.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t FRAMES = 256;
constexpr int32_t CHANGES = 64;
constexpr int32_t EVENTS = 64;

// The events fixture (3 inputs, 2 outputs, MIDI in), opened and started, its
// block's lists filled once: they stay as written between calls.
struct Setup {
    Setup()
        : memory(pluginhost::audio_layout::memorySize(1) / sizeof(double) + 1),
          handler(base::core::makeRef<standin_plugin::RecordingProxyHandler>(host))
    {
        pluginhost::vst2::Vst2PluginApi::install();
        pluginhost::setPluginAudioMemory(memory.data(), 1);
        host.setSampleRate(48000);
        host.setBlockSize(FRAMES);
        auto created =
            host.createPluginInstance(1, pluginhost::PluginApi::VST2, base::core::String(VST2_FIXTURE_EVENTS), {});
        instance = base::core::SmartPtr<pluginhost::vst2::Vst2PluginInstance>(
            static_cast<pluginhost::vst2::Vst2PluginInstance*>(created.get()));
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        context = instance->getIOState()->mAudioContext.get();
        context->beginProcessing(0);
        context->startProcessing();
        pluginhost::PluginTimeInfo time{};
        time.sampleRate = 48000.0;
        time.tempo = 120.0;
        time.timeSignatureNumerator = 4;
        time.timeSignatureDenominator = 4;
        time.flags = 0x1;
        *context->mTimeInfo = time;
        bench::fillPluginBlock(*context, CHANGES, EVENTS, FRAMES, 0);
        context->endProcessing();
    }
    ~Setup() { bench::stopPluginBlock(*context, host); }

    std::vector<double> memory;
    pluginhost::PluginHost host;
    base::core::SmartPtr<standin_plugin::RecordingProxyHandler> handler;
    base::core::SmartPtr<pluginhost::vst2::Vst2PluginInstance> instance;
    pluginhost::PluginAudioContext* context = nullptr;
};

void BM_Vst2AdapterBlock(benchmark::State& state)
{
    Setup setup;
    pluginhost::PluginAudioContext* context = setup.context;
    for (auto _ : state) {
        context->beginProcessing(0);
        benchmark::DoNotOptimize(context->process(FRAMES, true, true));
        context->endProcessing();
    }
    state.SetItemsProcessed(state.iterations());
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
