// An adjustment mapping that fires an absolute-value event with v / m.
#pragma once

#include "zorva_engine_configuration/DirectMidiAbsoluteHardwareControlAdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiAbsoluteHardwareControlAdjustmentMapping
    : public DirectMidiAbsoluteHardwareControlAdjustmentMappingBase {
public:
    bool fireWithValue(uint64_t value, uint64_t maximum, uint64_t time,
                       HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
