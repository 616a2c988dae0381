// The relative encoding signed bit: v / s up to h, -(v - h) / s above.
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControlSignedBitAdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping
    : public DirectMidiRelativeHardwareControlSignedBitAdjustmentMappingBase {
public:
    double decode(double v, double m, double h, double s) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
