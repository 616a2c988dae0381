// The engine class of device_chain_meter: a level meter and a note
// indicator read together; its node is a DeviceChainMeterNode. Model
// thread.
#pragma once

#include "zorva_core/DeviceChainMeterBase.h"

namespace zrv::core {

class DeviceChainMeter : public DeviceChainMeterBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
