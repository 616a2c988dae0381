// The engine class of auxiliary_device_contents (the contents of modules and
// modulators): a generic module whose node is an AuxiliaryDeviceContentsNode.
// Model thread.
#pragma once

#include "zorva_core/AuxiliaryDeviceContentsBase.h"

namespace zrv::core {

class AuxiliaryDeviceContents : public AuxiliaryDeviceContentsBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
