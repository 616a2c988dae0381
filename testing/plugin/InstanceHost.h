// A plug-in host in this process over a plug-in audio memory of its own, for
// tests and benchmarks of one standard's instances: the standard installed
// (install, e.g. Vst2PluginApi::install; null for a standard installed by
// other means), instances created and opened through the host with their
// parameters, IO state and in-process audio context, and one block through
// such a context.
//
//     standin_plugin::InstanceHost rig(&pluginhost::vst2::Vst2PluginApi::install);
//     auto instance = rig.open<pluginhost::vst2::Vst2PluginInstance>(pluginhost::PluginApi::VST2, path);
//     rig.processBlock(*instance);
//
// The memory is published while the object lives. One thread.
#pragma once

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/core/PluginInstance.h"
#include "testing/plugin/ScriptedPluginInstance.h"

#include <cstdint>
#include <vector>

namespace standin_plugin {

class InstanceHost {
public:
    static constexpr int32_t BLOCK_SIZE = 256;

    explicit InstanceHost(void (*install)(), int32_t blocks = 1, int32_t blockSize = BLOCK_SIZE,
                          int32_t sampleRate = 48000)
        : memory(pluginhost::audio_layout::memorySize(blocks) / sizeof(double) + 1),
          handler(base::core::makeRef<RecordingProxyHandler>(host))
    {
        if (install != nullptr)
            install();
        pluginhost::setPluginAudioMemory(memory.data(), blocks);
        host.setSampleRate(sampleRate);
        host.setBlockSize(blockSize);
    }
    ~InstanceHost() { pluginhost::setPluginAudioMemory(nullptr, 0); }
    InstanceHost(const InstanceHost&) = delete;
    InstanceHost& operator=(const InstanceHost&) = delete;

    // Created and opened through the host; null when the created instance is
    // no Instance.
    template <typename Instance = pluginhost::PluginInstance>
    base::core::SmartPtr<Instance> open(int32_t api, const base::core::String& location,
                                        const base::core::String& pluginId = {}, int32_t id = 1)
    {
        auto created = host.createPluginInstance(id, api, location, pluginId);
        base::core::SmartPtr<Instance> instance(dynamic_cast<Instance*>(created.get()));
        if (!instance)
            return instance;
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        return instance;
    }

    static pluginhost::PluginAudioContext& contextOf(pluginhost::PluginInstance& instance)
    {
        return *instance.getIOState()->mAudioContext;
    }

    // One block: bound, started once, processed; the context's lists as the
    // caller filled them. -1 when the context cannot be bound.
    static int32_t processBlock(pluginhost::PluginInstance& instance, int32_t frames = BLOCK_SIZE,
                                bool inputActive = true, bool realtime = true)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        if (!context.beginProcessing(0))
            return -1;
        if (instance.getProcessingState() != pluginhost::PluginInstance::STATE_PROCESSING)
            context.startProcessing();
        const int32_t status = context.process(frames, inputActive, realtime);
        context.endProcessing();
        return status;
    }

    std::vector<double> memory;
    pluginhost::PluginHost host;
    base::core::SmartPtr<RecordingProxyHandler> handler;
};

} // namespace standin_plugin
