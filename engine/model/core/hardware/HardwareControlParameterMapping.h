// The engine class of hardware_control_parameter_mapping: binds a control to
// one value atom within [min_normalized_value, max_normalized_value] of its
// normalised range. Every applied bound is forwarded to the node (message 0
// for the minimum, 1 for the maximum), changed or not. The parameter is held
// weakly: a destroyed or deleted parameter leaves the node (message 3 with
// null) before its node can be freed. Model thread.
#pragma once

#include "zorva_core/HardwareControlParameterMappingBase.h"

#include <cstdint>

namespace zrv::core {

class HardwareControlParameterMapping : public HardwareControlParameterMappingBase {
public:
    void applyMinNormalizedValue(double value) override;
    void applyMaxNormalizedValue(double value) override;
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
};

} // namespace zrv::core
