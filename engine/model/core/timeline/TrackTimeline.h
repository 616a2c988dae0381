// The engine class of its model class: its node is a TrackTimelineNode holding
// the clip timeline's node (the automation timelines are not mirrored). Model
// thread.
#pragma once

#include "zorva_core/TrackTimelineBase.h"

namespace zrv::core {

class TrackTimeline : public TrackTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
