// Timeline nodes: the audio-thread mirror of the document's timelines. A
// timeline node processes nothing; it holds the nodes of its timeline's
// parts in rows, so that the sequencers find the events, lanes and markers
// they play, and an event timeline node tells its listeners when events
// come and go.
//
// Rows: an ordered list of rows (getRowCount of the kind), each an owned,
// ordered container of child nodes (deleted with the timeline node; a child
// taken out by removeChild or clearChildren is not deleted: the node
// manager's dispose road deletes it). The node manager's child edits
// address a row by its container index and plan the row's room on the
// model thread (getChildContainer), so an edit never allocates on the audio
// thread.
//
// Ownership of the nodes held beside the rows (shared-memory helper, loop
// region, markers): the timeline node deletes the ones it holds when it is
// destroyed; one replaced by a message is not deleted here, since the
// model object it belonged to went and the node manager disposes of its
// node.
//
// Threads: construction and initialize on the model thread, before the node
// joins the graph; child edits, messages, listener registration and the
// dispose hook on the audio thread; the destructor on the model thread.
#pragma once

#include "engine/nodes/events/EventObserver.h"

#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class EngineSharedMemoryHelperNode;
class EventTimelineNode;
class CueMarkerTimelineNode;

// What a sequencer registers on an event timeline node to hear of its
// events: beside the changes of an event (EventObserver, which the event
// nodes call through the timeline node's EventContainer), the events that
// come and go. Audio thread.
class TimelineListener : public EventObserver {
public:
    ~TimelineListener() override;
    // The timeline node is being disposed of or destroyed; the listener's
    // slot is cleared right after.
    virtual void timelineDisposed(EventTimelineNode& timeline) noexcept VANTOR_NONBLOCKING = 0;
    virtual void eventAdded(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING = 0;
    virtual void eventRemoved(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING = 0;
    // The cue markers to follow from now on (the event timeline of a clip
    // automation timeline; see ClipContentTimelineNodes.h). Default nothing.
    virtual void useCueMarkers(CueMarkerTimelineNode* cueMarkers) noexcept VANTOR_NONBLOCKING;
};

class TimelineNode : public EngineObjectNode {
public:
    explicit TimelineNode(engine::NodeOwner* timeline) noexcept;
    ~TimelineNode() override;

    // The rows resized to getRowCount: new rows empty, rows past the count
    // destroyed with their nodes. Model thread.
    void initialize() override;
    virtual uint32_t getRowCount() const noexcept VANTOR_NONBLOCKING = 0;

    // --- the node manager's child edits (container index = row) ----------
    // Inserts child (owned) at position (past the end: appended); its parent
    // := this; the added hook; the child's attached hook. Nothing for a row
    // that does not exist.
    void addChild(uint32_t row, engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // The child's detached hook, its parent := null, the removed hook; the
    // entry leaves the row (at position when it is child there, else child's
    // first entry) without being deleted. Nothing when child is absent.
    void removeChild(uint32_t row, engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // Releases every entry as removeChild does, last first; then empties the
    // row.
    void clearChildren(uint32_t row) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t row) noexcept VANTOR_NONBLOCKING override;

    // --- queries of the sequencers ---------------------------------------
    uint32_t getRowSize(uint32_t row) const noexcept VANTOR_NONBLOCKING;
    // The child at (row, position); null when the row does not exist or the
    // position is past its end.
    engine::EngineNode* getChild(uint32_t row, uint32_t position) const noexcept VANTOR_NONBLOCKING;

protected:
    // Around the child edits of a row. Default nothing.
    virtual void childAdded(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING;
    virtual void childRemoved(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING;

private:
    void release(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING;

    std::vector<std::unique_ptr<OwnedNodeChildContainerBase>> mRows;
};

// The node of a track timeline: row 0 holds the node of its clip timeline,
// the only one the track node reads.
class TrackTimelineNode final : public TimelineNode {
public:
    // clipTimeline: the owner of the clip timeline's node (may be null).
    TrackTimelineNode(engine::NodeOwner* timeline, engine::NodeOwner* clipTimeline) noexcept;

    // The rows, then the clip timeline's node (made when it has none) at
    // row 0. Model thread.
    void initialize() override;
    uint32_t getRowCount() const noexcept VANTOR_NONBLOCKING override { return 1; }

private:
    engine::NodeOwner* mClipTimeline;
};

// Row 0 holds the event nodes in the timeline's order. The listeners are
// the observers the event nodes of row 0 reach (EventContainer), in the
// order they were added.
class EventTimelineNode : public TimelineNode, public EventContainer {
public:
    static constexpr int32_t kSharedMemoryHelperMessage = 0; // object pointer or null
    static constexpr uint32_t kListenerSlots = EventObservers::kCapacity;

    // events: the timeline's events relationship, read by initialize only.
    // helper: the node of the timeline's shared-memory helper, or null;
    // owned.
    EventTimelineNode(engine::NodeOwner* timeline, const ostrel::core::OneToManyRelationship* events,
                      EngineSharedMemoryHelperNode* helper) noexcept;
    // Tells the listeners, then deletes the helper node; the rows go with
    // the base.
    ~EventTimelineNode() override;

    // The rows, then the node of every event (made when it has none) in
    // order. Model thread.
    void initialize() override;
    uint32_t getRowCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    // 0: the helper node := the pointer. Other ids are ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Tells every listener that the timeline is disposed and clears its
    // slot.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    // Appends the listener; false for null, one already held or when all
    // four slots are taken.
    bool addListener(TimelineListener* listener) noexcept VANTOR_NONBLOCKING;
    // False when it is not held; the others keep their order.
    bool removeListener(TimelineListener* listener) noexcept VANTOR_NONBLOCKING;
    uint32_t getListenerCount() const noexcept VANTOR_NONBLOCKING { return mListeners.size(); }
    // Below the count.
    TimelineListener* getListener(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<TimelineListener*>(mListeners.at(index));
    }
    const EventObservers& eventObservers() const noexcept VANTOR_NONBLOCKING override { return mListeners; }
    EngineSharedMemoryHelperNode* getSharedMemoryHelperNode() const noexcept VANTOR_NONBLOCKING { return mHelper; }

protected:
    void childAdded(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void childRemoved(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING override;

private:
    void disposeListeners() noexcept VANTOR_NONBLOCKING;

    // Only TimelineListeners (addListener).
    EventObservers mListeners;
    EngineSharedMemoryHelperNode* mHelper;
    const ostrel::core::OneToManyRelationship* mEvents;
};

// The kinds of event timeline node: they differ only in their class, which
// the sequencers test.
class BoolAutomationEventTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

class EnumAutomationEventTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

// Of float and of tempo automation event timelines.
class FloatAutomationEventTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

class IntegerAutomationEventTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

class TimeSignatureTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

// Of note clip event timelines: a track's clips.
class ClipEventTimelineNode final : public EventTimelineNode {
public:
    using EventTimelineNode::EventTimelineNode;
};

// Keeps the lookup id the timeline had when the node was made.
class OnsetEventTimelineNode final : public EventTimelineNode {
public:
    OnsetEventTimelineNode(engine::NodeOwner* timeline, const ostrel::core::OneToManyRelationship* events,
                           EngineSharedMemoryHelperNode* helper, int32_t lookupId) noexcept
        : EventTimelineNode(timeline, events, helper), mLookupId(lookupId)
    {
    }

    int32_t getLookupId() const noexcept VANTOR_NONBLOCKING { return mLookupId; }

private:
    int32_t mLookupId;
};

// The cue markers of the arrangement: the events, the loop region's node
// (owned) and whether the loop is on.
class CueMarkerTimelineNode : public EventTimelineNode {
public:
    static constexpr int32_t kLoopEnabledMessage = 1; // bool

    CueMarkerTimelineNode(engine::NodeOwner* timeline, const ostrel::core::OneToManyRelationship* events,
                          EngineSharedMemoryHelperNode* helper, bool loopEnabled,
                          engine::EngineNode* loopRegion) noexcept;
    ~CueMarkerTimelineNode() override;

    // 1: loop enabled := the bool; the event timeline's otherwise.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    bool isLoopEnabled() const noexcept VANTOR_NONBLOCKING { return mLoopEnabled; }
    engine::EngineNode* getLoopRegionNode() const noexcept VANTOR_NONBLOCKING { return mLoopRegion; }

private:
    engine::EngineNode* mLoopRegion;
    bool mLoopEnabled;
};

// A clip's cue markers: those of the arrangement's kind plus the nodes of
// the clip's start and stop markers (owned).
class ClipCueMarkerTimelineNode final : public CueMarkerTimelineNode {
public:
    ClipCueMarkerTimelineNode(engine::NodeOwner* timeline, const ostrel::core::OneToManyRelationship* events,
                              EngineSharedMemoryHelperNode* helper, bool loopEnabled, engine::EngineNode* loopRegion,
                              engine::EngineNode* startMarker, engine::EngineNode* stopMarker) noexcept;
    ~ClipCueMarkerTimelineNode() override;

    engine::EngineNode* getStartMarkerNode() const noexcept VANTOR_NONBLOCKING { return mStartMarker; }
    engine::EngineNode* getStopMarkerNode() const noexcept VANTOR_NONBLOCKING { return mStopMarker; }

private:
    engine::EngineNode* mStartMarker;
    engine::EngineNode* mStopMarker;
};

} // namespace zrv::core
