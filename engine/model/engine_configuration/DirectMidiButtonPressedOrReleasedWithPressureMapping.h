// An adjustment mapping that fires a press (is_press) or a release with the
// pressure v / m.
#pragma once

#include "zorva_engine_configuration/DirectMidiButtonPressedOrReleasedWithPressureMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiButtonPressedOrReleasedWithPressureMapping
    : public DirectMidiButtonPressedOrReleasedWithPressureMappingBase {
public:
    bool fireWithValue(uint64_t value, uint64_t maximum, uint64_t time,
                       HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
