// The engine class of hardware_controller_mappings: one connected
// controller's mappings. Its node (HardwareMappingNodes.h) holds the nodes
// of hardware_controls in container 0, in order: an inserted control's node
// joins at its index after the list insert, a removed one leaves and a
// cleared list clears the container before the list changes. Model thread.
#pragma once

#include "engine/nodes/hardware/HardwareControllerMappingsMessages.h"
#include "zorva_core/HardwareControllerMappingsBase.h"

#include <cstdint>

namespace zrv::core {

class HardwareControllerMappings : public HardwareControllerMappingsBase {
public:
    engine::EngineNodePtr createNode() override;
    void insertHardwareControl(::zrv::core::HardwareControlMappings* item, uint64_t index) override;
    void removeHardwareControl(::zrv::core::HardwareControlMappings* item, uint64_t index, bool deleted) override;
    void removeAllHardwareControls() override;

    const ostrel::core::OneToManyRelationship& hardwareControlsRelationship() const { return mHardwareControls; }
};

} // namespace zrv::core
