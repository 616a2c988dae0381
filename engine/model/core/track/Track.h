// The engine class of track. Its node, the forwarding of its members (arm,
// monitor and auto_monitor reach the node from the generated applies) and
// the launcher reports come with the track node; until then it makes no
// node and the launcher-clip request only notes its call
// (PendingOperations). Model thread.
#pragma once

#include "zorva_core/TrackBase.h"

namespace zrv::core {

class Track : public TrackBase {
public:
    void aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent* clip) override;
};

} // namespace zrv::core
