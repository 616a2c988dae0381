// The engine class of absolute_hardware_control (a fader, a knob with end
// stops). Model thread.
#pragma once

#include "zorva_engine_configuration/AbsoluteHardwareControlBase.h"

namespace zrv::engine_configuration {

class AbsoluteHardwareControl : public AbsoluteHardwareControlBase {
public:
    // Stores the value when it differs, then posts an absolute-value event
    // with it in every case.
    void applyValue(double value) override;
};

} // namespace zrv::engine_configuration
