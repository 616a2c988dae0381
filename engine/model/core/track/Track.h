// The engine class of track: makes the track's node (TrackNode), forwards
// the track's changes to it as node messages and child edits, and turns the
// node's reports into the track's outgoing operations. arm, monitor and
// auto_monitor reach the node from the generated applies.
//
// Forwarding: each overridden apply stores the value like the generated one
// and always sends its message (the node compares where it must); without a
// node the value is only stored. Lanes and prerequisite tracks are child
// edits of the node's containers 0 and 1. Queued matrix actions become
// messages 0-3 or 7 by their exact class; an action that names no clip or
// slot with a node, or a beat time that is not finite, sends nothing (a
// launch of nothing would stop the track).
//
// Prerequisite tracks: an edge of the node's container 1 is kept (and
// mirrored here) for each listed track with a node. An edge that would close
// a cycle of prerequisites, or name the track itself, is refused (logged
// once) while the list keeps the entry; the parallel executor would wait for
// a cycle's steps for good. A listed track without a node yet is added when
// its node is made; a deleted one leaves the container.
//
// Value atoms below the track get the track node's automation recorder:
// those whose node is made before the track has a recorder wait in a list,
// which automationRecorderAvailable empties. Model thread.
#pragma once

#include "engine/nodes/tracks/TrackMessages.h"
#include "zorva_core/TrackBase.h"

#include <vector>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class AutomationRecorder;
class ValueAtom;

class Track : public TrackBase {
public:
    // The waiting atoms are children, destroyed after this: they forget it.
    ~Track() override;

    engine::EngineNodePtr createNode() override;
    // Hands the node's recorder to the waiting value atoms (when it has one).
    void nodeAttached(engine::EngineNode* node) override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
    // An item leaving with its deletion (or a replaced target) goes to the
    // recorder, which then ignores automation below it.
    bool wantsChildRemovedNotifications() const override { return true; }
    void onChildRemoved(ostrel::core::ModelObject* child, bool deleted) override;

    void applyActive(bool value) override;
    void applyCompensationLatencyInSamples(int32_t value) override;
    void applyFilterNoteChannel(int32_t value) override;
    void applyOverrideNoteChannel(int32_t value) override;
    void applyConvertPitchBendToPitchExpressions(bool value) override;
    void applyPitchBendRangeUp(int32_t value) override;
    void applyPitchBendRangeDown(int32_t value) override;
    void applyDelayAtInputRelativeToSequencer(int32_t value) override;
    void applyTrackSequencerDelay(int32_t value) override;
    void applyNoteOutputCompensationDelay(int32_t value) override;
    void applyIsArrangementActive(bool value) override;
    // The apply of queued_matrix_action.
    void setQueuedMatrixAction(::zrv::core::QueuedMatrixAction* target) override;

    void insertAutomationLane(::zrv::core::PermanentAutomationLane* item, uint64_t index) override;
    void removeAutomationLane(::zrv::core::PermanentAutomationLane* item, uint64_t index, bool deleted) override;
    void removeAllAutomationLanes() override;
    void insertPrerequisiteTrack(::zrv::core::Track* item, uint64_t index) override;
    void removePrerequisiteTrack(::zrv::core::Track* item, uint64_t index, bool deleted) override;
    void removeAllPrerequisiteTracks() override;
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
    // The node's container 1 at its build (node not yet running): the listed
    // tracks' nodes (made when they have none). Again: only what is missing.
    void buildPrerequisiteNodes(engine::EngineNode& node);
    // Whether this track's prerequisite edges lead to target.
    bool reachesPrerequisite(const Track* target) const;
    size_t getPrerequisiteEdgeCount() const noexcept { return mPrerequisiteEdges.size(); }

    // Message 17 with the clip's node; nothing for a clip without one.
    void aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent* clip) override;

    const ostrel::core::OneToManyRelationship& automationLaneList() const noexcept { return mAutomationLanes; }
    const ostrel::core::OneToManyRelationship& prerequisiteTrackList() const noexcept { return mPrerequisiteTracks; }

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
    struct PrerequisiteEdge {
        Track* track;
        engine::EngineNode* node;
    };

    void sendDelays();
    // An edge to item's node unless there is one or it closes a cycle; live:
    // through the node manager, else straight into the container.
    void addPrerequisiteEdge(Track* item, engine::EngineNode& parent, bool live);
    void removePrerequisiteEdge(const ostrel::core::ModelObject* item);
    bool listsPrerequisite(const ostrel::core::ModelObject* item) const;
    void stopWaitingFor(Track* item);

    std::vector<PrerequisiteEdge> mPrerequisiteEdges;
    // Listed tracks without a node that this one waits for, and the tracks
    // waiting for this one's node.
    std::vector<Track*> mAwaitedPrerequisites;
    std::vector<Track*> mWaitingDependents;
    bool mCycleReported = false;

    std::vector<ValueAtom*> mWaitingValueAtoms;
};

} // namespace zrv::core
