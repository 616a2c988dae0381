// One in-process processing call through LocalPluginAudioContext (bind,
// call, unbind) against a direct virtual call of the instance's process
// with the same buffers; and binding alone, by the thread that bound last
// (nothing to re-point) against a thread of another block each time.
// The instance is the test plug-in: 256 frames of stereo gain.
#include "bench/PluginBlock.h"
#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "testing/plugin/InstanceHost.h"
#include "testing/plugin/TestPlugin.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t FRAMES = 256;

// The plug-in audio memory of two blocks and one started test instance.
struct Setup {
    Setup() : api(pluginhost::PluginApi::VST3), rig(nullptr, 2, FRAMES)
    {
        instance = rig.open(pluginhost::PluginApi::VST3, base::core::String("t"));
        context = &standin_plugin::InstanceHost::contextOf(*instance);
        context->beginProcessing(0);
        context->startProcessing();
        context->endProcessing();
    }
    ~Setup()
    {
        context->beginProcessing(0);
        context->stopProcessing();
        context->endProcessing();
    }

    standin_plugin::TestPluginApi api;
    standin_plugin::InstanceHost rig;
    base::core::SmartPtr<pluginhost::PluginInstance> instance;
    pluginhost::PluginAudioContext* context = nullptr;
};

void BM_LocalContextProcess(benchmark::State& state)
{
    Setup setup;
    bench::timeContextBlocks(state, *setup.context, FRAMES);
}
BENCHMARK(BM_LocalContextProcess);

void BM_DirectVirtualProcess(benchmark::State& state)
{
    Setup setup;
    setup.context->beginProcessing(0);
    pluginhost::PluginInstance* instance = setup.instance.get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(instance);
        benchmark::DoNotOptimize(instance->process(FRAMES, true, true));
    }
    setup.context->endProcessing();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectVirtualProcess);

void BM_BindSameThread(benchmark::State& state)
{
    Setup setup;
    pluginhost::PluginAudioContext* context = setup.context;
    for (auto _ : state) {
        benchmark::DoNotOptimize(context->beginProcessing(0));
        context->endProcessing();
    }
}
BENCHMARK(BM_BindSameThread);

void BM_BindOtherThread(benchmark::State& state)
{
    Setup setup;
    pluginhost::PluginAudioContext* context = setup.context;
    int32_t block = 0;
    for (auto _ : state) {
        block ^= 1;
        benchmark::DoNotOptimize(context->beginProcessing(block));
        context->endProcessing();
    }
}
BENCHMARK(BM_BindOtherThread);

} // namespace

BENCHMARK_MAIN();
