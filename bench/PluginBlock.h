// The block both plug-in adapter benchmarks push through a context: parameter
// changes, note on/off events every fourth frame and a ramp on every input;
// and the fixture instance they push it through, opened and started.
#pragma once

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginHost.h"
#include "testing/plugin/InstanceHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// The adapters' block size and the changes and events of their block.
inline constexpr int32_t PLUGIN_BLOCK_FRAMES = 256;
inline constexpr int32_t PLUGIN_BLOCK_CHANGES = 64;
inline constexpr int32_t PLUGIN_BLOCK_EVENTS = 64;

// The transport playing at 120 BPM in 4/4 (flag 0x1).
inline pluginhost::PluginTimeInfo playingTimeInfo()
{
    pluginhost::PluginTimeInfo time{};
    time.tempo = 120.0;
    time.timeSignatureNumerator = 4;
    time.timeSignatureDenominator = 4;
    time.flags = 0x1;
    return time;
}

// Writes the block into the context's shared records; changeOffsetStep 0 puts
// every change at the block's start.
inline void fillPluginBlock(pluginhost::PluginAudioContext& context, int32_t changes, int32_t events, int32_t frames,
                            uint16_t changeOffsetStep)
{
    *context.mParameterChangeCount = changes;
    for (int32_t i = 0; i < changes; ++i)
        context.mParameterChanges[i] = pluginhost::PluginParameterChange{
            0.01f * static_cast<float>(i), static_cast<uint16_t>(i % 2), static_cast<uint16_t>(i * changeOffsetStep)};
    *context.mInputEventCount = events;
    for (int32_t i = 0; i < events; ++i)
        context.mInputEvents[i] =
            pluginhost::PluginEvent{pluginhost::PLUGIN_EVENT_MIDI,
                                    static_cast<uint16_t>(i * 4),
                                    0.0,
                                    {static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x80), static_cast<uint8_t>(36 + i), 100},
                                    3};
    for (float* input : context.mInputs)
        for (int32_t i = 0; i < frames; ++i)
            input[i] = 0.001f * static_cast<float>(i);
}

// Stops the context and removes instance 1 from the host, as the set-ups made it.
inline void stopPluginBlock(pluginhost::PluginAudioContext& context, pluginhost::PluginHost& host)
{
    context.beginProcessing(0);
    context.stopProcessing();
    context.endProcessing();
    host.removePluginInstance(1);
    pluginhost::setPluginAudioMemory(nullptr, 0);
}

// Instance 1 of the fixture at location, opened on a host of its own,
// started, its time info set and its block's lists filled once: they stay as
// written between calls.
template <typename Instance>
struct StartedPluginBlock {
    StartedPluginBlock(void (*install)(), int32_t api, const base::core::String& location,
                       const pluginhost::PluginTimeInfo& time, int32_t changes, int32_t events, int32_t frames,
                       uint16_t changeOffsetStep)
        : rig(install, 1, frames), instance(rig.open<Instance>(api, location))
    {
        context = &standin_plugin::InstanceHost::contextOf(*instance);
        context->beginProcessing(0);
        context->startProcessing();
        *context->mTimeInfo = time;
        fillPluginBlock(*context, changes, events, frames, changeOffsetStep);
        context->endProcessing();
    }
    ~StartedPluginBlock() { stopPluginBlock(*context, rig.host); }
    StartedPluginBlock(const StartedPluginBlock&) = delete;
    StartedPluginBlock& operator=(const StartedPluginBlock&) = delete;

    standin_plugin::InstanceHost rig;
    base::core::SmartPtr<Instance> instance;
    pluginhost::PluginAudioContext* context = nullptr;
};

// The adapter's block, timed: bind, process, unbind per iteration; before
// runs first in each (bound), for what the block must reset.
template <typename Before>
void timeContextBlocks(benchmark::State& state, pluginhost::PluginAudioContext& context, int32_t frames, Before before)
{
    for (auto _ : state) {
        context.beginProcessing(0);
        before();
        benchmark::DoNotOptimize(context.process(frames, true, true));
        context.endProcessing();
    }
    state.SetItemsProcessed(state.iterations());
}

inline void timeContextBlocks(benchmark::State& state, pluginhost::PluginAudioContext& context, int32_t frames)
{
    timeContextBlocks(state, context, frames, [] {});
}

} // namespace bench
