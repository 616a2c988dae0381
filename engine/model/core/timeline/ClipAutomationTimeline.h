// The engine class of clip_automation_timeline, the automation of one
// parameter inside a clip. Its kinds' nodes are ClipAutomationTimelineNodes
// made by createClipAutomationNode: the automation event timeline's node
// and its own cue markers' node (made when they have none), the value
// atom's node when it has one (none is made here), and the cue markers'
// node of the clip content timeline it belongs to. Every applied value atom
// (message 1, its node or null) and free run (message 0, bool) goes to the
// node. Model thread.
#pragma once

#include "zorva_core/ClipAutomationTimelineBase.h"

namespace zrv::core {

class ClipAutomationTimeline : public ClipAutomationTimelineBase {
public:
    void setValueAtom(::zrv::core::ValueAtom* target) override;
    void applyFreeRun(bool value) override;

protected:
    engine::EngineNodePtr createClipAutomationNode();
};

} // namespace zrv::core
