// The engine class of audio_note_clip_content_timeline: its node is an
// AudioNoteClipContentTimelineNode, and every applied loop fade time goes
// to it as message 3 in 32.32 beats (saturating; NaN gives 0). Model
// thread.
#pragma once

#include "zorva_core/AudioNoteClipContentTimelineBase.h"

namespace zrv::core {

class AudioNoteClipContentTimeline : public AudioNoteClipContentTimelineBase {
public:
    engine::EngineNodePtr createNode() override;
    void applyLoopFadeTime(double value) override;
};

} // namespace zrv::core
