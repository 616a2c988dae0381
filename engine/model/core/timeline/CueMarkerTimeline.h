// The engine class of cue_marker_timeline: every applied loop switch goes
// to the node as message 1 (bool). Model thread.
#pragma once

#include "zorva_core/CueMarkerTimelineBase.h"

namespace zrv::core {

class CueMarkerTimeline : public CueMarkerTimelineBase {
public:
    void applyIsLoopEnabled(bool value) override;

protected:
    // The loop region's node, made when it has none; null without one.
    engine::EngineNode* provideLoopRegionNode() const;
};

} // namespace zrv::core
