// The engine class of relative_hardware_control_parameter_mapping: every
// applied sensitivity is forwarded to the node (message 2), changed or not.
// Model thread.
#pragma once

#include "zorva_core/RelativeHardwareControlParameterMappingBase.h"

namespace zrv::core {

class RelativeHardwareControlParameterMapping : public RelativeHardwareControlParameterMappingBase {
public:
    engine::EngineNodePtr createNode() override;
    void applySensitivity(double value) override;
};

} // namespace zrv::core
