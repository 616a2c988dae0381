// The engine class of continuous_hardware_control, between the control base
// and the absolute and relative controls; it adds nothing of its own.
#pragma once

#include "zorva_engine_configuration/ContinuousHardwareControlBase.h"

namespace zrv::engine_configuration {

class ContinuousHardwareControl : public ContinuousHardwareControlBase {};

} // namespace zrv::engine_configuration
