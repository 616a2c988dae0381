// The engine class of effect_selector: its node is an EffectSelectorNode
// (engine/nodes/devices/ChainSelectorNodes.h). A chain that joins it gets
// the stereo buffer its faded input travels in, made on the model thread
// before the chain's node joins the selector's node. Model thread.
#pragma once

#include "zorva_core/EffectSelectorBase.h"

#include <cstdint>

namespace zrv::core {

class EffectSelector : public EffectSelectorBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index) override;
};

} // namespace zrv::core
