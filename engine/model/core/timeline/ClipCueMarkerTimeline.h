// The engine class of its model class: its node is a ClipCueMarkerTimelineNode
// with the loop region's, start marker's and stop marker's nodes. Model
// thread.
#pragma once

#include "zorva_core/ClipCueMarkerTimelineBase.h"

namespace zrv::core {

class ClipCueMarkerTimeline : public ClipCueMarkerTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
