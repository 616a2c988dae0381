// The engine class of onset_event: its node is an OnsetEventNode (the start;
// the intensity is only stored). Model thread.
#pragma once

#include "zorva_core/OnsetEventBase.h"

namespace zrv::core {

class OnsetEvent : public OnsetEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
