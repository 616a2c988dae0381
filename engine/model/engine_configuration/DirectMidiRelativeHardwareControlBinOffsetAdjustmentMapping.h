// The relative encoding binary offset: (v - h) / s.
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping
    : public DirectMidiRelativeHardwareControlBinOffsetAdjustmentMappingBase {
public:
    double decode(double v, double m, double h, double s) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
