#include "engine/model/core/plugin/OutputChannelPair.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginOutputNestedDeviceChain.h"
#include "engine/model/core/plugin/PluginRootGenericModule.h"

#include "engine/nodes/devices/PluginOutputChainMessages.h"
#include "engine/nodes/devices/PluginOutputChainNodes.h"

#include "engine/graph/Arguments.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <memory>
#include <string>

namespace zrv::core {

// ---- PluginOutputNestedDeviceChain

std::pair<int32_t, int32_t> PluginOutputNestedDeviceChain::channelPair() const
{
    const std::vector<int32_t>& indices = getOutputIndices();
    if (const auto pair = outputChannelPair(indices))
        return *pair;
    base::core::report(base::core::String("Plug-in output chain: " + std::to_string(indices.size()) +
                                          " output indices name no channel pair; the chain takes no output"));
    return {-1, -1};
}

engine::EngineNodePtr PluginOutputNestedDeviceChain::createNode()
{
    const auto [left, right] = channelPair();
    return std::make_unique<PluginOutputNestedDeviceChainNode>(*this, left, right);
}

void PluginOutputNestedDeviceChain::applyOutputIndices(const std::vector<int32_t>& value)
{
    PluginOutputNestedDeviceChainBase::applyOutputIndices(value);
    if (getNode() == nullptr)
        return;
    const auto [left, right] = channelPair();
    sendMessageToNode(plugin_output_chain_messages::kOutputChannelsMessage,
                      engine::Arguments::makeIntPair(left, right));
}

// ---- PluginMultioutDeviceChainContainer

engine::EngineNodePtr PluginMultioutDeviceChainContainer::createNode()
{
    return std::make_unique<PluginMultioutDeviceChainContainerNode>(*this);
}

void PluginMultioutDeviceChainContainer::insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index)
{
    insertWithContainerInput(item, index);
}

// ---- PluginRootGenericModule

engine::EngineNodePtr PluginRootGenericModule::createNode()
{
    return std::make_unique<PluginRootGenericModuleNode>(this);
}

} // namespace zrv::core
