// What the plug-in output chain tests share: a fake audio context whose
// output channels are the test's arrays, an output chain over one test
// device (DeviceChainRig.h), and the container with the sum it fills.
#pragma once

#include "engine/nodes/devices/tests/NestedChainRig.h"

#include "engine/nodes/devices/PluginOutputChainNodes.h"

#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginOutputNestedDeviceChain.h"

#include "zorva_core/PluginMultioutDeviceChainContainerClass.h"
#include "zorva_core/PluginOutputNestedDeviceChainClass.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginIOState.h"

#include "engine/dsp/AudioBuffer.h"

#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace device_chain_test {

using zrv::core::PluginMultioutDeviceChainContainerNode;
using zrv::core::PluginOutputNestedDeviceChainNode;

inline constexpr int32_t kFrames = 256;
inline constexpr float kBelowThreshold = 1.0e-8f; // under 2^-23

// Sample (frame, channel) of a buffer, constant or not.
inline float sampleOf(const engine::AudioBuffer& buffer, int32_t frame, uint32_t channel)
{
    return buffer.isConstant() ? buffer.samples()[channel]
                               : buffer.samples()[frame * static_cast<int32_t>(buffer.channels) + channel];
}

// A context whose output channels are the test's own arrays.
class FakeOutputs final : public pluginhost::PluginAudioContext {
public:
    static base::core::SmartPtr<pluginhost::PluginIOState> stateOf(int32_t channels)
    {
        auto state = base::core::makeRef<pluginhost::PluginIOState>();
        state->mOutputBuses.push_back(
            base::core::makeRef<pluginhost::PluginAudioBus>(base::core::String("out"), 0, channels));
        return state;
    }
    explicit FakeOutputs(int32_t channels)
        : PluginAudioContext(kFrames, *stateOf(channels)), mChannels(static_cast<size_t>(channels))
    {
        for (size_t c = 0; c < mChannels.size(); ++c) {
            mChannels[c].assign(kFrames, 0.0f);
            mOutputs[c] = mChannels[c].data();
        }
    }
    void startProcessing() override {}
    int32_t process(int32_t, bool, bool) override { return 0; }
    void stopProcessing() override {}

    // Channel c: value at every frame but the last, which is -value.
    void set(size_t c, float value)
    {
        mChannels[c].assign(kFrames, value);
        mChannels[c].back() = -value;
    }

private:
    std::vector<std::vector<float>> mChannels;
};

// An output chain over one test device of the given gain.
struct OutputChain {
    OutputChain(atom_bench::NodeBench& bench, const std::vector<int32_t>& indices, float gain = 1.0f)
        : model(
              bench.object<zrv::core::PluginOutputNestedDeviceChain>(core()->getPluginOutputNestedDeviceChainClass())),
          chain(bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass())),
          device(bench, true, false, 0, true, gain, 0.0f)
    {
        chain->setPositionOfFirstInstrumentRaw(-1);
        model->setDeviceChainRaw(chain.get());
        model->setActiveRaw(true);
        model->setOutputIndicesRaw(indices);
    }
    ~OutputChain() { chain->removeAllPlaybackDevices(); }
    void addDevice()
    {
        chain->insertPlaybackDevice(device.model.get(), 0);
        device.giveContents();
    }
    PluginOutputNestedDeviceChainNode* node() const
    {
        return dynamic_cast<PluginOutputNestedDeviceChainNode*>(model->getNode());
    }
    const engine::AudioBuffer& input() const { return *node()->containerInput()->buffer(); }

    base::core::SmartPtr<zrv::core::PluginOutputNestedDeviceChain> model;
    base::core::SmartPtr<zrv::core::DeviceChain> chain;
    Device device;
};

struct Outputs {
    explicit Outputs(atom_bench::NodeBench& bench)
        : model(bench.object<zrv::core::PluginMultioutDeviceChainContainer>(
              core()->getPluginMultioutDeviceChainContainerClass())),
          sum(engine::AudioBuffer::create(kFrames, 2))
    {
        node = dynamic_cast<PluginMultioutDeviceChainContainerNode*>(&bench.attach(*model));
    }
    ~Outputs() { model->removeAllNestedDeviceChains(); }
    void add(OutputChain& chain)
    {
        model->insertNestedDeviceChain(chain.model.get(), model->getNestedDeviceChainCount());
        chain.addDevice();
    }
    // One block from the context into the sum.
    bool run(atom_bench::NodeBench& bench, pluginhost::PluginAudioContext* context)
    {
        node->setBlockSources(context, sum.get());
        return bench.run(*node);
    }

    base::core::SmartPtr<zrv::core::PluginMultioutDeviceChainContainer> model;
    engine::AudioBufferPtr sum;
    PluginMultioutDeviceChainContainerNode* node = nullptr;
};

} // namespace device_chain_test
