// The engine class of simple_marker_event: its node is a plain EventNode.
// Model thread.
#pragma once

#include "zorva_core/SimpleMarkerEventBase.h"

namespace zrv::core {

class SimpleMarkerEvent : public SimpleMarkerEventBase {
public:
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
