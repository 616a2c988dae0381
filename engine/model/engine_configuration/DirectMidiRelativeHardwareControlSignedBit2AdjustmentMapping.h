// The relative encoding signed bit 2: -v / s up to h, (v - h) / s above.
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping
    : public DirectMidiRelativeHardwareControlSignedBit2AdjustmentMappingBase {
public:
    double decode(double v, double m, double h, double s) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
