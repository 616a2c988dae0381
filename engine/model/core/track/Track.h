// The engine class of track. Its node, the forwarding of its members (arm,
// monitor and auto_monitor reach the node from the generated applies) and
// the launcher reports come with the track node; until then it makes no
// node and the launcher-clip request only notes its call
// (PendingOperations).
//
// Value atoms below the track get the track node's automation recorder:
// those whose node is made before the track has one wait in a list, which
// automationRecorderAvailable empties. Model thread.
#pragma once

#include "zorva_core/TrackBase.h"

#include <vector>

namespace zrv::core {

class AutomationRecorder;
class ValueAtom;

class Track : public TrackBase {
public:
    // The waiting atoms are children, destroyed after this: they forget it.
    ~Track() override;

    void aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent* clip) override;

    // The value atoms below hear of their attachment (their recorder).
    bool wantsDescendantNotifications() const override { return true; }

    // The recorder of the track's node, or null while it has none.
    AutomationRecorder* getAutomationRecorder() const;
    // Not owned; an atom leaves the list before it goes.
    void addWaitingValueAtom(ValueAtom* atom);
    void removeWaitingValueAtom(ValueAtom* atom);
    size_t getWaitingValueAtomCount() const noexcept { return mWaitingValueAtoms.size(); }
    // The track's node has its recorder: every waiting atom's node gets it,
    // and the list empties.
    void automationRecorderAvailable(AutomationRecorder* recorder);

private:
    std::vector<ValueAtom*> mWaitingValueAtoms;
};

} // namespace zrv::core
