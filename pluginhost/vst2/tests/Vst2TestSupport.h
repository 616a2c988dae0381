// What the VST 2 tests share: a host with the VST 2 standard installed, the
// fixture libraries' paths and their probes, and an opened instance with an
// in-process audio context over a plug-in audio memory of the test's own.
#pragma once

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/vst2/Vst2Plugin.h"
#include "pluginhost/vst2/Vst2PluginInstance.h"

#include "testing/fixture-plugins/vst2/FixtureProbe.h"
#include "testing/plugin/ScriptedPluginInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace vst2_test {

// The fixture's probe, cleared, found in the library the host loaded.
inline vst2_fixture::Probe& probeOf(pluginhost::Plugin& plugin)
{
    auto* probe = static_cast<vst2_fixture::Probe*>(dlsym(plugin.getModuleHandle(), "vantorFixtureProbe"));
    EXPECT_NE(probe, nullptr);
    return *probe;
}

class Vst2Host : public ::testing::Test {
protected:
    static constexpr int32_t BLOCKS = 1;
    static constexpr int32_t BLOCK_SIZE = 256;

    Vst2Host()
        : memory(pluginhost::audio_layout::memorySize(BLOCKS) / sizeof(double) + 1),
          handler(base::core::makeRef<standin_plugin::RecordingProxyHandler>(host))
    {
        pluginhost::vst2::Vst2PluginApi::install();
        pluginhost::setPluginAudioMemory(memory.data(), BLOCKS);
        host.setSampleRate(48000);
        host.setBlockSize(BLOCK_SIZE);
    }
    ~Vst2Host() override { pluginhost::setPluginAudioMemory(nullptr, 0); }

    pluginhost::Plugin& load(const char* path)
    {
        return *host.getPlugin(pluginhost::PluginApi::VST2, base::core::String(path));
    }
    // The fixture's probe, cleared.
    vst2_fixture::Probe& freshProbe(const char* path)
    {
        vst2_fixture::Probe& probe = probeOf(load(path));
        probe = vst2_fixture::Probe{};
        return probe;
    }

    // Created and opened through the host, with its parameters, IO state
    // and in-process audio context.
    base::core::SmartPtr<pluginhost::vst2::Vst2PluginInstance> open(const char* path, const char* pluginId = "",
                                                                    int32_t id = 1)
    {
        auto created = host.createPluginInstance(id, pluginhost::PluginApi::VST2, base::core::String(path),
                                                 base::core::String(pluginId));
        base::core::SmartPtr<pluginhost::vst2::Vst2PluginInstance> instance(
            dynamic_cast<pluginhost::vst2::Vst2PluginInstance*>(created.get()));
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        return instance;
    }

    pluginhost::PluginAudioContext& contextOf(pluginhost::PluginInstance& instance)
    {
        return *instance.getIOState()->mAudioContext;
    }

    // One block: bound, started once, processed; the context's lists as
    // the test filled them.
    int32_t processBlock(pluginhost::PluginInstance& instance, int32_t frames = BLOCK_SIZE, bool inputActive = true,
                         bool realtime = true)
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

    // Started on this thread, as the audio context does before the first block.
    pluginhost::PluginAudioContext& started(pluginhost::PluginInstance& instance)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        EXPECT_TRUE(context.beginProcessing(0));
        context.startProcessing();
        context.endProcessing();
        return context;
    }

    // Binds the context so that its lists can be filled before a block.
    pluginhost::PluginAudioContext& bound(pluginhost::PluginInstance& instance)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        EXPECT_TRUE(context.beginProcessing(0));
        context.endProcessing();
        return context;
    }

    std::vector<double> memory;
    pluginhost::PluginHost host;
    base::core::SmartPtr<standin_plugin::RecordingProxyHandler> handler;
};

} // namespace vst2_test
