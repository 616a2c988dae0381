// An event mapping that fires a press (is_press) or a release, pressure 1.0.
#pragma once

#include "zorva_engine_configuration/DirectMidiButtonPressedOrReleasedMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiButtonPressedOrReleasedMapping : public DirectMidiButtonPressedOrReleasedMappingBase {
public:
    HardwareControllerEvent fire(uint64_t time) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
