// The engine class of decimal_value_event, an automation point of a decimal
// parameter (and, through tempo_value_event, of the tempo): its node is a
// DecimalValueEventNode; a change of value posts message 4, one of
// curvature message 6 (double each). Model thread.
#pragma once

#include "zorva_core/DecimalValueEventBase.h"

namespace zrv::core {

class DecimalValueEvent : public DecimalValueEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    // Each stores the value when it differs, then posts it.
    void applyValue(double value) override;
    void applyCurvature(double value) override;
};

} // namespace zrv::core
