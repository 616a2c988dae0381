// The engine class of its model class: its node is an OnsetEventTimelineNode,
// which keeps the lookup id the timeline has when the node is made. Model
// thread.
#pragma once

#include "zorva_core/OnsetEventTimelineBase.h"

namespace zrv::core {

class OnsetEventTimeline : public OnsetEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
