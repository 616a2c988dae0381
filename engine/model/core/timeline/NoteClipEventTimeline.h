// The engine class of its model class: its node is a ClipEventTimelineNode
// holding the clips' nodes. Model thread.
#pragma once

#include "zorva_core/NoteClipEventTimelineBase.h"

namespace zrv::core {

class NoteClipEventTimeline : public NoteClipEventTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
