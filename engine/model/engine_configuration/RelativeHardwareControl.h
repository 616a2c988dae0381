// The engine class of relative_hardware_control (an endless encoder).
// Model thread.
#pragma once

#include "zorva_engine_configuration/RelativeHardwareControlBase.h"

namespace zrv::engine_configuration {

class RelativeHardwareControl : public RelativeHardwareControlBase {
public:
    // Posts a relative-adjustment event with the amount.
    void adjustedFromApplication(double relativeAmount) override;
    // Reports an amount to the user interface: merged into the run of this
    // control in its client's request buffer, sent before the next request
    // (EngineConfigurationRequestBuffer.h). Nothing without a client.
    void addAdjustment(double relativeAmount);
};

} // namespace zrv::engine_configuration
