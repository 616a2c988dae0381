// The engine class of absolute_hardware_control_parameter_mapping: its node
// reports (kind 2, one bool) whenever the control catches or loses its
// parameter; the report is recorded and stored as has_been_caught. Model
// thread.
#pragma once

#include "zorva_core/AbsoluteHardwareControlParameterMappingBase.h"

namespace zrv::core {

class AbsoluteHardwareControlParameterMapping : public AbsoluteHardwareControlParameterMappingBase {
public:
    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
};

} // namespace zrv::core
