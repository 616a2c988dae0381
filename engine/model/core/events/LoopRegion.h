// The engine class of loop_region: its node is a LoopRegionEventNode (start
// and duration). Model thread.
#pragma once

#include "zorva_core/LoopRegionBase.h"

namespace zrv::core {

class LoopRegion : public LoopRegionBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
