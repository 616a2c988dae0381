// An event mapping that fires a relative adjustment by `adjustment`.
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControlAdjustValueMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControlAdjustValueMapping
    : public DirectMidiRelativeHardwareControlAdjustValueMappingBase {
public:
    HardwareControllerEvent fire(uint64_t time) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
