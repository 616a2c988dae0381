// The engine class of hardware_controller: numbers its controls once it has
// been read, so that every control event names its control by the
// controller's object id and the control's index. Model thread.
#pragma once

#include "zorva_engine_configuration/HardwareControllerBase.h"

namespace zrv::engine_configuration {

class HardwareController : public HardwareControllerBase {
public:
    // Gives each control, in list order, this object's id and its index.
    void onReadComplete(ostrel::core::ReadOptions* options) override;
};

} // namespace zrv::engine_configuration
