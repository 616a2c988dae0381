// The engine class of hardware_control_parameter_mapping: binds a control to
// one value atom within [min_normalized_value, max_normalized_value] of its
// normalised range. Every applied bound is forwarded to the node (message 0
// for the minimum, 1 for the maximum), changed or not. Model thread.
#pragma once

#include "zorva_core/HardwareControlParameterMappingBase.h"

namespace zrv::core {

class HardwareControlParameterMapping : public HardwareControlParameterMappingBase {
public:
    void applyMinNormalizedValue(double value) override;
    void applyMaxNormalizedValue(double value) override;
};

} // namespace zrv::core
