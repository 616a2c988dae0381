// The engine class of hardware_button_mappings: a button's node, which
// only follows the pressed state. Model thread.
#pragma once

#include "zorva_core/HardwareButtonMappingsBase.h"

namespace zrv::core {

class HardwareButtonMappings : public HardwareButtonMappingsBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
