// The engine class of audio_note_clip_event: its node is an
// AudioNoteClipEventNode; a change of fade_in_time posts message 9 (double
// beats). The other fade settings are only stored. Model thread.
#pragma once

#include "zorva_core/AudioNoteClipEventBase.h"

namespace zrv::core {

class AudioNoteClipEvent : public AudioNoteClipEventBase {
public:
    // std::bad_alloc when memory runs out; the content timeline's node is
    // made first.
    engine::EngineNodePtr createNode() override;
    // Stores the value when it differs, then posts it.
    void applyFadeInTime(double value) override;
};

} // namespace zrv::core
