// The engine class of auxiliary_device (modules and modulators): its node,
// an AuxiliaryDeviceNode, owns the node of the device's contents. Model
// thread.
#pragma once

#include "zorva_core/AuxiliaryDeviceBase.h"

namespace zrv::core {

class AuxiliaryDevice : public AuxiliaryDeviceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
