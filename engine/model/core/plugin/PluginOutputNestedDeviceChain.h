// The engine class of plugin_output_nested_device_chain: one output chain of
// a plug-in with several outputs, fed by the plug-in output channels its
// output_indices name. Its node is a PluginOutputNestedDeviceChainNode
// (engine/nodes/devices/PluginOutputChainNodes.h), made with the channel
// pair (outputChannelPair); an applied output_indices sends the pair again
// (plugin_output_chain_messages::kOutputChannelsMessage). More than two
// indices name no pair: the chain is fed by none (-1, -1), with one log
// line. Model thread.
#pragma once

#include "zorva_core/PluginOutputNestedDeviceChainBase.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zrv::core {

class PluginOutputNestedDeviceChain : public PluginOutputNestedDeviceChainBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyOutputIndices(const std::vector<int32_t>& value) override;

    // The (left, right) channels the indices name; (-1, -1) for none or for
    // more than two (reported in one log line).
    std::pair<int32_t, int32_t> channelPair() const;
};

} // namespace zrv::core
