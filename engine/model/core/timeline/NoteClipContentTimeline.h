// The engine class of note_clip_content_timeline: its playback events reach
// the node in their engine form (EnginePlaybackEvents,
// ClipContentTimelineNodes.h). Every applied byte array is stored when it
// differs from the stored one and, changed or not, built anew and sent as
// message 2; without a node the new list is dropped with its pack.
//
// Building resolves each record of kind 3 on the model thread: its file id
// in the enclosing document's media manager, then its preview media
// manager (the engine media item of the audio file reference of that
// engine lookup id; null when none matches or it holds no item), and its
// onset id among the shared onset timelines of the document's state, then
// of its preview state (that timeline's node; null when none). The list
// keeps the reference and the timeline it points into alive. Model thread.
#pragma once

#include "zorva_core/NoteClipContentTimelineBase.h"

#include "base/core/object/Object.h"

#include <vector>

namespace zrv::core {

class EnginePlaybackEvents;
class EngineSharedMemoryHelperNode;

class NoteClipContentTimeline : public NoteClipContentTimelineBase {
public:
    void applyEnginePlaybackEvents(const std::vector<int8_t>& value) override;

    // The engine form of the stored bytes (see above).
    base::core::SmartPtr<EnginePlaybackEvents> buildEnginePlaybackEvents() const;

protected:
    // The helper's node, made when it has none; null without a helper.
    EngineSharedMemoryHelperNode* provideHelperNode() const;
};

} // namespace zrv::core
