// An event mapping that fires a begin touch (is_touch) or an end touch.
#pragma once

#include "zorva_engine_configuration/DirectMidiHardwareControlTouchOrReleaseMappingBase.h"

namespace zrv::engine_configuration {

class DirectMidiHardwareControlTouchOrReleaseMapping : public DirectMidiHardwareControlTouchOrReleaseMappingBase {
public:
    HardwareControllerEvent fire(uint64_t time) const noexcept VANTOR_NONBLOCKING override;
};

} // namespace zrv::engine_configuration
