// What the VST 3 instance tests share: a host with the VST 3 standard
// installed over a plug-in audio memory of the test's own, the instance
// fixtures' paths and probes, and opened instances with an in-process audio
// context.
#pragma once

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginIOState.h"
#include "pluginhost/vst3/Vst3Plugin.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include "testing/fixture-plugins/vst3/InstanceProbe.h"
#include "testing/plugin/ScriptedPluginInstance.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace vst3_test {

inline base::core::String fixturePath(const char* name)
{
    return base::core::String(std::string(VANTOR_VST3_FIXTURE_DIR) + "/" + name + ".vst3");
}

class Vst3InstanceHost : public ::testing::Test {
protected:
    static constexpr int32_t BLOCKS = 1;
    static constexpr int32_t BLOCK_SIZE = 256;

    Vst3InstanceHost()
        : memory(pluginhost::audio_layout::memorySize(BLOCKS) / sizeof(double) + 1),
          handler(base::core::makeRef<standin_plugin::RecordingProxyHandler>(host))
    {
        pluginhost::Vst3PluginApi::install();
        pluginhost::setPluginAudioMemory(memory.data(), BLOCKS);
        host.setSampleRate(48000);
        host.setBlockSize(BLOCK_SIZE);
    }
    ~Vst3InstanceHost() override { pluginhost::setPluginAudioMemory(nullptr, 0); }

    pluginhost::Vst3Plugin& load(const char* name)
    {
        auto plugin = host.getPlugin(pluginhost::PluginApi::VST3, fixturePath(name));
        return static_cast<pluginhost::Vst3Plugin&>(*plugin);
    }
    // The module's probe, reset to its defaults.
    vst3_fixture::InstanceProbe& freshProbe(const char* name)
    {
        auto* probe = static_cast<vst3_fixture::InstanceProbe*>(dlsym(load(name).getModuleHandle(), "vantorVst3Probe"));
        EXPECT_NE(probe, nullptr);
        *probe = vst3_fixture::InstanceProbe{};
        return *probe;
    }

    // Created and opened through the host, with its parameters, IO state
    // and in-process audio context.
    base::core::SmartPtr<pluginhost::Vst3PluginInstance> open(const char* name, int32_t id = 1)
    {
        auto created = host.createPluginInstance(id, pluginhost::PluginApi::VST3, fixturePath(name), {});
        base::core::SmartPtr<pluginhost::Vst3PluginInstance> instance(
            dynamic_cast<pluginhost::Vst3PluginInstance*>(created.get()));
        instance->setHandler(handler);
        instance->rebuildParameterList();
        instance->refreshIOState();
        return instance;
    }

    pluginhost::PluginAudioContext& contextOf(pluginhost::PluginInstance& instance)
    {
        return *instance.getIOState()->mAudioContext;
    }

    // Binds the context so that its lists can be filled before a block.
    pluginhost::PluginAudioContext& bound(pluginhost::PluginInstance& instance)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        EXPECT_TRUE(context.beginProcessing(0));
        context.endProcessing();
        return context;
    }

    // One block: bound, started once, processed.
    int32_t processBlock(pluginhost::PluginInstance& instance, int32_t frames = BLOCK_SIZE, bool inputActive = true)
    {
        pluginhost::PluginAudioContext& context = contextOf(instance);
        if (!context.beginProcessing(0))
            return -1;
        if (instance.getProcessingState() != pluginhost::PluginInstance::STATE_PROCESSING)
            context.startProcessing();
        const int32_t status = context.process(frames, inputActive, true);
        context.endProcessing();
        return status;
    }

    std::vector<double> memory;
    pluginhost::PluginHost host;
    base::core::SmartPtr<standin_plugin::RecordingProxyHandler> handler;
};

} // namespace vst3_test
