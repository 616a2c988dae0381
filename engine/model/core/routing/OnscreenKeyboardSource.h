// The engine class of onscreen_keyboard_source: its node reads the on-screen keyboard's note ring each block through a note writer and runs its note LED. Model thread.
#pragma once

#include "zorva_core/OnscreenKeyboardSourceBase.h"

namespace zrv::core {

class OnscreenKeyboardSource : public OnscreenKeyboardSourceBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
