// The engine class of its model class: its node is a CueMarkerTimelineNode
// with the loop region's node. Model thread.
#pragma once

#include "zorva_core/ArrangementCueMarkerTimelineBase.h"

namespace zrv::core {

class ArrangementCueMarkerTimeline : public ArrangementCueMarkerTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
