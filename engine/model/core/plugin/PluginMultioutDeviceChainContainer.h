// The engine class of plugin_multiout_device_chain_container: the output
// chains of a plug-in with several outputs. Its node is a
// PluginMultioutDeviceChainContainerNode
// (engine/nodes/devices/PluginOutputChainNodes.h); a chain that joins gets
// the stereo buffer its plug-in channels are copied into, made on the model
// thread before its node joins the container's. Model thread.
#pragma once

#include "zorva_core/PluginMultioutDeviceChainContainerBase.h"

#include <cstdint>

namespace zrv::core {

class PluginMultioutDeviceChainContainer : public PluginMultioutDeviceChainContainerBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index) override;
};

} // namespace zrv::core
