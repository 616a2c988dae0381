// The engine class of its model class: its node is an
// InstrumentNoteClipContentTimelineNode (loop fade time 0). Model thread.
#pragma once

#include "zorva_core/InstrumentNoteClipContentTimelineBase.h"

namespace zrv::core {

class InstrumentNoteClipContentTimeline : public InstrumentNoteClipContentTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
