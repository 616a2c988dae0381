// The engine class of absolute_hardware_control_mappings: a fader or knob
// with end stops. should_take_over_immediately is read once, when the node
// is made. Model thread.
#pragma once

#include "zorva_core/AbsoluteHardwareControlMappingsBase.h"

namespace zrv::core {

class AbsoluteHardwareControlMappings : public AbsoluteHardwareControlMappingsBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
