// The engine class of nested_device_chain_slot: its node is a
// NestedDeviceChainSlotNode; a new nested chain reaches it as message 0
// (the chain's node, made when missing, or null). Model thread.
#pragma once

#include "zorva_core/NestedDeviceChainSlotBase.h"

namespace zrv::core {

class NestedDeviceChainSlot : public NestedDeviceChainSlotBase {
public:
    engine::EngineNodePtr createNode() override;
    void setNestedDeviceChain(::zrv::core::NestedDeviceChain* target) override;
};

} // namespace zrv::core
