// The engine class of preview_track_group: a track group (TrackGroup.h)
// whose node is a PreviewTrackGroupNode. Model thread.
#pragma once

#include "zorva_core/PreviewTrackGroupBase.h"

namespace zrv::core {

class PreviewTrackGroup : public PreviewTrackGroupBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
