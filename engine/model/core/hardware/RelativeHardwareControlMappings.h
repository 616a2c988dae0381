// The engine class of relative_hardware_control_mappings: an endless
// encoder. Every applied sensitivity (message 0) and step_size (message 1)
// is forwarded to the node, changed or not. Model thread.
#pragma once

#include "zorva_core/RelativeHardwareControlMappingsBase.h"

namespace zrv::core {

class RelativeHardwareControlMappings : public RelativeHardwareControlMappingsBase {
public:
    engine::EngineNodePtr createNode() override;
    void applySensitivity(double value) override;
    void applyStepSize(double value) override;
};

} // namespace zrv::core
