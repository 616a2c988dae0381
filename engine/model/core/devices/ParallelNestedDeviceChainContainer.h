// The engine class of parallel_nested_device_chain_container: its node is
// a ParallelNestedDeviceChainContainerNode (engine/nodes/devices/). Model
// thread.
#pragma once

#include "zorva_core/ParallelNestedDeviceChainContainerBase.h"

namespace zrv::core {

class ParallelNestedDeviceChainContainer : public ParallelNestedDeviceChainContainerBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
