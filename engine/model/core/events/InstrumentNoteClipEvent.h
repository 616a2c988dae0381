// The engine class of instrument_note_clip_event: its node is an
// InstrumentNoteClipEventNode. Model thread.
#pragma once

#include "zorva_core/InstrumentNoteClipEventBase.h"

namespace zrv::core {

class InstrumentNoteClipEvent : public InstrumentNoteClipEventBase {
public:
    // std::bad_alloc when memory runs out; the content timeline's node is
    // made first.
    engine::EngineNodePtr createNode() override;
};

} // namespace zrv::core
