// The engine class of computer_keyboard_source: its node reads the computer keyboard's note ring each block and runs its note LED. Model thread.
#pragma once

#include "zorva_core/ComputerKeyboardSourceBase.h"

namespace zrv::core {

class ComputerKeyboardSource : public ComputerKeyboardSourceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
