/*
 * Keeps child nodes in rows and reports the changes of a row through hooks. initialize has to run
 * first, since it makes the rows; until then queries find nothing and child edits are dropped. The
 * edits settle the real index and call childAdded or childRemoved, which the event timeline node
 * turns into eventAdded and eventRemoved for its listeners. Disposal and destruction share one
 * routine that empties the listener list, so whichever comes first tells them. The cue marker
 * kinds add a loop switch and further owned nodes.
 */
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeOwner.h"

namespace zrv::core {

TimelineListener::~TimelineListener() = default;

void TimelineListener::useCueMarkers(CueMarkerTimelineNode*) noexcept VANTOR_NONBLOCKING {}

// ---- TimelineNode

TimelineNode::TimelineNode(engine::NodeOwner* timeline) noexcept : EngineObjectNode(timeline) {}

TimelineNode::~TimelineNode() = default;

void TimelineNode::initialize()
{
    EngineObjectNode::initialize();
    // The count comes from a pure virtual method, so the rows are made here and not in the
    // constructor, where the derived kind could not answer yet.
    const uint32_t count = getRowCount();
    mRows.resize(count);
    // Rows that survive the resize keep their container and children; only new, still null entries
    // get one, so the other methods can use a row below the count without a null check.
    for (std::unique_ptr<OwnedNodeChildContainerBase>& row : mRows)
        if (!row)
            row = std::make_unique<OwnedNodeChildContainerBase>();
}

NodeChildContainerBase* TimelineNode::getChildContainer(uint32_t row) noexcept VANTOR_NONBLOCKING
{
    return row < mRows.size() ? mRows[row].get() : nullptr;
}

uint32_t TimelineNode::getRowSize(uint32_t row) const noexcept VANTOR_NONBLOCKING
{
    return row < mRows.size() ? mRows[row]->size() : 0;
}

engine::EngineNode* TimelineNode::getChild(uint32_t row, uint32_t position) const noexcept VANTOR_NONBLOCKING
{
    if (row >= mRows.size() || position >= mRows[row]->size())
        return nullptr;
    return mRows[row]->at(position);
}

void TimelineNode::addChild(uint32_t row, engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING
{
    NodeChildContainerBase* container = getChildContainer(row);
    if (container == nullptr || child == nullptr)
        return;
    // Clamped so that the hook reports where the child really lands: position 9 in a row of 3
    // becomes index 3.
    const uint32_t index = position < container->size() ? position : container->size();
    container->insertChild(child, index);
    // Row and parent are both in place before childAdded runs, so a listener can already find the
    // event at the index it is given. The child's own hook comes last.
    child->setParent(this);
    childAdded(row, child, index);
    child->attachedToParent(this);
}

void TimelineNode::release(uint32_t row, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The child hears of it while its parent is still set. Both callers take the entry out of the
    // row only after this method, so in childRemoved the index still leads to the child.
    child->detachedFromParent(this);
    child->setParent(nullptr);
    childRemoved(row, child, index);
}

void TimelineNode::removeChild(uint32_t row, engine::EngineNode* child, uint32_t position) noexcept VANTOR_NONBLOCKING
{
    NodeChildContainerBase* container = getChildContainer(row);
    if (container == nullptr || child == nullptr)
        return;
    // The position counts only if child is there. In a row A, B, C, removing C at position 0 finds
    // A, so indexOf supplies 2, and that index goes to both the hook and the container.
    const uint32_t index =
        position < container->size() && container->at(position) == child ? position : container->indexOf(child);
    if (index >= container->size())
        return;
    release(row, child, index);
    container->removeChild(child, index);
}

void TimelineNode::clearChildren(uint32_t row) noexcept VANTOR_NONBLOCKING
{
    NodeChildContainerBase* container = getChildContainer(row);
    if (container == nullptr)
        return;
    // The test compares before it decrements, so three entries give 2, 1, 0 and an empty row gives
    // none, without the unsigned index wrapping into the body. Going backwards keeps each reported
    // index right for a listener that drops its own entries as it is told.
    for (uint32_t i = container->size(); i-- > 0;)
        release(row, container->at(i), i);
    container->clear();
}

void TimelineNode::childAdded(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING {}

void TimelineNode::childRemoved(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING {}

// ---- TrackTimelineNode

TrackTimelineNode::TrackTimelineNode(engine::NodeOwner* timeline, engine::NodeOwner* clipTimeline) noexcept
    : TimelineNode(timeline), mClipTimeline(clipTimeline)
{
}

void TrackTimelineNode::initialize()
{
    // The rows come first: addChild ignores a row that does not exist, so the clip timeline's node
    // would otherwise be dropped.
    TimelineNode::initialize();
    if (mClipTimeline == nullptr)
        return;
    if (engine::EngineNode* node = mClipTimeline->provideNode())
        addChild(0, node, 0);
}

// ---- EventTimelineNode

EventTimelineNode::EventTimelineNode(engine::NodeOwner* timeline, const ostrel::core::OneToManyRelationship* events,
                                     EngineSharedMemoryHelperNode* helper) noexcept
    : TimelineNode(timeline), mHelper(helper), mEvents(events)
{
}

EventTimelineNode::~EventTimelineNode()
{
    // Does nothing if onDispose has already emptied the list. The helper is deleted only
    // afterwards, so it still exists while listeners are told.
    disposeListeners();
    delete mHelper;
}

void EventTimelineNode::initialize()
{
    TimelineNode::initialize();
    if (mEvents != nullptr)
        addChildrenFromRelationship(0, *mEvents);
}

void EventTimelineNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == kSharedMemoryHelperMessage && arguments != nullptr && arguments->getCount() > 0)
        mHelper = static_cast<EngineSharedMemoryHelperNode*>(arguments->getPointer(0));
}

void EventTimelineNode::onDispose() noexcept VANTOR_NONBLOCKING
{
    disposeListeners();
    TimelineNode::onDispose();
}

void EventTimelineNode::disposeListeners() noexcept VANTOR_NONBLOCKING
{
    while (mListeners.size() > 0) {
        TimelineListener* told = getListener(0);
        // Taken out before the call, so the loop moves on whatever the listener does with its
        // registration: removing itself in the callback just returns false. It must not add itself
        // again there, or the loop would not end.
        mListeners.remove(told);
        told->timelineDisposed(*this);
    }
}

bool EventTimelineNode::addListener(TimelineListener* listener) noexcept VANTOR_NONBLOCKING
{
    return mListeners.add(listener);
}

bool EventTimelineNode::removeListener(TimelineListener* listener) noexcept VANTOR_NONBLOCKING
{
    return mListeners.remove(listener);
}

void EventTimelineNode::childAdded(uint32_t, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // The list is walked by index, so a listener must not remove itself in this callback: those
    // behind it would move up and the next one would be passed over.
    for (uint32_t i = 0; i < mListeners.size(); ++i)
        getListener(i)->eventAdded(index, child);
}

void EventTimelineNode::childRemoved(uint32_t, engine::EngineNode* child, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < mListeners.size(); ++i)
        getListener(i)->eventRemoved(index, child);
}

// ---- cue markers

CueMarkerTimelineNode::CueMarkerTimelineNode(engine::NodeOwner* timeline,
                                             const ostrel::core::OneToManyRelationship* events,
                                             EngineSharedMemoryHelperNode* helper, bool loopEnabled,
                                             engine::EngineNode* loopRegion) noexcept
    : EventTimelineNode(timeline, events, helper), mLoopRegion(loopRegion), mLoopEnabled(loopEnabled)
{
}

CueMarkerTimelineNode::~CueMarkerTimelineNode() { delete mLoopRegion; }

void CueMarkerTimelineNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Handled here even when the argument is missing, which leaves the switch as it was; the base
    // class never sees this id.
    if (id == kLoopEnabledMessage) {
        if (arguments != nullptr && arguments->getCount() > 0)
            mLoopEnabled = arguments->getBool(0);
        return;
    }
    EventTimelineNode::handleMessage(id, arguments);
}

ClipCueMarkerTimelineNode::ClipCueMarkerTimelineNode(engine::NodeOwner* timeline,
                                                     const ostrel::core::OneToManyRelationship* events,
                                                     EngineSharedMemoryHelperNode* helper, bool loopEnabled,
                                                     engine::EngineNode* loopRegion, engine::EngineNode* startMarker,
                                                     engine::EngineNode* stopMarker) noexcept
    : CueMarkerTimelineNode(timeline, events, helper, loopEnabled, loopRegion),
      mStartMarker(startMarker),
      mStopMarker(stopMarker)
{
}

ClipCueMarkerTimelineNode::~ClipCueMarkerTimelineNode()
{
    // Both pointers are set by the constructor alone and no message replaces them, so these are
    // the nodes passed in, or null, which delete accepts.
    delete mStartMarker;
    delete mStopMarker;
}

} // namespace zrv::core
