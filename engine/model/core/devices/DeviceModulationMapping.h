// The engine class of device_modulation_mapping: one link from a modulation
// source to a modulated value, with an amount, a polyphonic flag and a
// delay in samples. Applying them sends the node messages 0 (amount,
// double), 1 (the delay with its delay line, made here: a delay of 0 or
// below brings none and removes the node's line) and 2 (the flag, bool).
// Model thread.
#pragma once

#include "engine/nodes/values/DeviceModulationMappingMessages.h"
#include "zorva_core/DeviceModulationMappingBase.h"

#include <cstdint>

namespace zrv::core {

class DeviceModulationMapping : public DeviceModulationMappingBase {
public:
    void applyAmount(double value) override;
    void applyIsPolyphonic(bool value) override;
    void applyRelativeDelay(int32_t value) override;

    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
