// The relative encoding two's complement: v / s up to h, (v - m - 1) / s above.
#pragma once

#include "zorva_engine_configuration/DirectMidiRelativeHardwareControl2sComplementAdjustmentMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping
    : public DirectMidiRelativeHardwareControl2sComplementAdjustmentMappingBase {
public:
    double decode(double v, double m, double h, double s) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
