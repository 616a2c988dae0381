/*
 * Carries changes from the model track to its node and turns the node's reports back into calls on
 * the track. The apply methods store through TrackBase before they post, and list edits keep the
 * node's containers in step. A listed prerequisite track with a node becomes an edge at once; one
 * without is noted on both tracks as awaited, and its own nodeAttached later makes the edge.
 * mPrerequisiteEdges mirrors the node's prerequisite container index by index, so the two must
 * change together.
 */
#include "engine/model/core/track/Track.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/events/ClipEvent.h"
#include "engine/model/core/events/NoteClipEvent.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/PermanentAutomationLane.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/routing/SourceSelectorNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/values/AutomationRecorder.h"

#include "engine/graph/NodeManager.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include "zorva_core/LaunchClipFromBeatTimeQueuedMatrixAction.h"
#include "zorva_core/LaunchClipQuantizedQueuedMatrixAction.h"
#include "zorva_core/RecordIntoSlotQueuedMatrixAction.h"
#include "zorva_core/StopTrackQueuedMatrixAction.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace zrv::core {

namespace {

// The node of a model object that may have one, or null.
engine::EngineNode* nodeOf(ostrel::core::ModelObject* object)
{
    // A null object is fine here: dynamic_cast of null gives null, and the result is null again.
    auto* owner = dynamic_cast<engine::NodeOwner*>(object);
    return owner != nullptr ? owner->getNode() : nullptr;
}

// An edit of a container whose items keep nodes of their own (prerequisite
// tracks): only an item that has a node takes part.
void editForeignChild(engine::EngineNode* parent, int32_t container, engine::EngineNode* child, uint64_t index,
                      bool add)
{
    // The manager is asked for only when both nodes exist; with either one null the edit ends at
    // the next test.
    engine::NodeManager* manager =
        parent != nullptr && child != nullptr ? engine::NodeManager::forModelThread() : nullptr;
    if (manager == nullptr)
        return;
    // The transaction lives to the end of the function, so the edit below falls inside it.
    engine::NodeManager::Transaction transaction(*manager);
    if (add)
        manager->addChild(parent, container, child, static_cast<int64_t>(index));
    else
        manager->removeChild(parent, container, child, static_cast<int64_t>(index));
}

} // namespace

Track::~Track()
{
    // The waiting lists hold plain pointers that nobody owns, so each partner has to be told
    // before this track's memory goes.
    for (ValueAtom* atom : mWaitingValueAtoms)
        atom->waitingTrackDestroyed();
    // Waiting is noted on both tracks. The tracks this one waits for and the tracks that wait for
    // it each lose their entry; a pointer left behind would be followed by a later nodeAttached or
    // destructor.
    for (Track* item : mAwaitedPrerequisites)
        std::erase(item->mWaitingDependents, this);
    for (Track* dependent : mWaitingDependents)
        std::erase(dependent->mAwaitedPrerequisites, this);
}

engine::EngineNodePtr Track::createNode() { return std::make_unique<TrackNode>(*this); }

void Track::nodeAttached(engine::EngineNode*)
{
    // A new node's prerequisite container is empty: the edges made for an
    // earlier node (a root deleted and built again) do not carry over.
    mPrerequisiteEdges.clear();
    // The track may get its node before that node has a recorder. The atoms then stay in the list
    // until automationRecorderAvailable is called.
    if (AutomationRecorder* recorder = getAutomationRecorder())
        automationRecorderAvailable(recorder);
    // Swapping empties the member in one step, and the loop then takes this track out of each
    // dependent's awaited list, so both sides of every pair are cleared whether or not an edge
    // follows.
    std::vector<Track*> waiting;
    waiting.swap(mWaitingDependents);
    for (Track* dependent : waiting) {
        std::erase(dependent->mAwaitedPrerequisites, this);
        // The dependent is checked again before the edge is made, since the edge needs its node as
        // parent and an entry still in its list. The edge is live because the dependent's node
        // already exists.
        if (dependent->getNode() != nullptr && dependent->listsPrerequisite(this))
            dependent->addPrerequisiteEdge(this, *dependent->getNode(), true);
    }
}

void Track::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // Reports that need an argument test this first. A launch or queue report without one is read
    // as naming no clip, while the monitor, queued stop and queued return reports are then
    // ignored.
    const bool has = arguments != nullptr && arguments->getCount() > 0;
    switch (kind) {
    case track_messages::kLaunchedReport: {
        // The pointer here is a NodeOwner, whereas kQueuedReport below carries an EngineNode whose
        // owner is asked for. The casts are unchecked, so each must match what the node puts into
        // that report. No owner, or an owner that is not a clip event, counts as a stop.
        auto* owner = has ? static_cast<engine::NodeOwner*>(arguments->getPointer(0)) : nullptr;
        auto* clip = owner != nullptr ? dynamic_cast<ClipEvent*>(owner->getModelObject()) : nullptr;
        if (clip != nullptr)
            launchedOnEngine(clip);
        else
            stoppedOnEngine();
        break;
    }
    case track_messages::kSlotRecordReport: slotRecordOnEngine(); break;
    case track_messages::kReturnReport: returnToArrangementOnEngine(); break;
    case track_messages::kMonitorReport:
        if (has)
            setMonitor(arguments->getBool(0));
        break;
    case track_messages::kQueuedReport: {
        auto* node = has ? static_cast<engine::EngineNode*>(arguments->getPointer(0)) : nullptr;
        engine::NodeOwner* owner = node != nullptr ? node->getNodeOwner() : nullptr;
        // Null is passed on when the report names no clip, so queuedOnEngine hears of that case
        // too.
        queuedOnEngine(owner != nullptr ? dynamic_cast<ClipEvent*>(owner->getModelObject()) : nullptr);
        break;
    }
    case track_messages::kQueuedStopReport:
        if (has)
            queuedStopOnEngine(arguments->getBool(0));
        break;
    case track_messages::kQueuedReturnReport:
        if (has)
            queuedReturnToArrangementOnEngine(arguments->getBool(0));
        break;
    case track_messages::kActionLaunchedReport: queuedMatrixActionLaunchedOnEngine(); break;
    default: break;
    }
}

// ---- forwarded values

void Track::applyActive(bool value)
{
    TrackBase::applyActive(value);
    sendMessageToNode(track_messages::kActiveMessage, engine::Arguments::makeBool(value));
}

void Track::applyCompensationLatencyInSamples(int32_t value)
{
    TrackBase::applyCompensationLatencyInSamples(value);
    // The sample count is converted by compensationDelayOf, and the arguments object is allocated
    // only when a node is there to receive it.
    if (getNode() != nullptr)
        sendMessageToNode(track_messages::kCompensationLatencyMessage,
                          engine::ArgumentsPtr(new DeviceDelayArguments(compensationDelayOf(value))));
}

void Track::applyFilterNoteChannel(int32_t value)
{
    TrackBase::applyFilterNoteChannel(value);
    sendMessageToNode(track_messages::kFilterNoteChannelMessage, engine::Arguments::makeInt(value));
}

void Track::applyOverrideNoteChannel(int32_t value)
{
    TrackBase::applyOverrideNoteChannel(value);
    sendMessageToNode(track_messages::kOverrideNoteChannelMessage, engine::Arguments::makeInt(value));
}

void Track::applyConvertPitchBendToPitchExpressions(bool value)
{
    TrackBase::applyConvertPitchBendToPitchExpressions(value);
    sendMessageToNode(track_messages::kConvertPitchBendMessage, engine::Arguments::makeBool(value));
}

void Track::applyPitchBendRangeUp(int32_t value)
{
    TrackBase::applyPitchBendRangeUp(value);
    sendMessageToNode(track_messages::kPitchBendRangeUpMessage, engine::Arguments::makeInt(value));
}

void Track::applyPitchBendRangeDown(int32_t value)
{
    TrackBase::applyPitchBendRangeDown(value);
    sendMessageToNode(track_messages::kPitchBendRangeDownMessage, engine::Arguments::makeInt(value));
}

// Both delays travel in one message and are read back from the stored properties, so an apply has
// to store its value before calling this. With an input delay of 64 stored, changing the sequencer
// delay from 0 to 32 posts the pair 64, 32.
void Track::sendDelays()
{
    if (getNode() != nullptr)
        sendMessageToNode(track_messages::kDelaysMessage,
                          engine::ArgumentsPtr(
                              new TrackDelayArguments(getDelayAtInputRelativeToSequencer(), getTrackSequencerDelay())));
}

void Track::applyDelayAtInputRelativeToSequencer(int32_t value)
{
    TrackBase::applyDelayAtInputRelativeToSequencer(value);
    sendDelays();
}

void Track::applyTrackSequencerDelay(int32_t value)
{
    TrackBase::applyTrackSequencerDelay(value);
    sendDelays();
}

void Track::applyNoteOutputCompensationDelay(int32_t value)
{
    TrackBase::applyNoteOutputCompensationDelay(value);
    if (getNode() != nullptr)
        sendMessageToNode(track_messages::kNoteOutputDelayMessage,
                          engine::NotePdcDelayProcessor::makeDelayArguments(compensationDelayOf(value)));
}

void Track::applyIsArrangementActive(bool value)
{
    TrackBase::applyIsArrangementActive(value);
    // Only true is posted. Turning the value off changes the stored property and leaves the node
    // untouched.
    if (value)
        sendMessageToNode(track_messages::kLaunchArrangementMessage, nullptr);
}

// ---- the launcher

void Track::setQueuedMatrixAction(::zrv::core::QueuedMatrixAction* target)
{
    TrackBase::setQueuedMatrixAction(target);
    // Clearing the action is itself a message: the node is told to cancel what it has queued.
    if (target == nullptr) {
        sendMessageToNode(track_messages::kCancelActionMessage, nullptr);
        return;
    }
    ZorvaCoreModule* core = ZorvaCoreModule::instance();
    // Classes are compared by identity, which makes the static_cast in each branch valid. An
    // action of a derived class matches no branch and sends nothing.
    const ostrel::core::ClassDefinition* cls = target->getClassDefinition();
    if (cls == core->getLaunchClipQuantizedQueuedMatrixActionClass()) {
        auto* action = static_cast<LaunchClipQuantizedQueuedMatrixAction*>(target);
        if (engine::EngineNode* clip = nodeOf(action->getClip()))
            sendMessageToNode(track_messages::kLaunchClipMessage, engine::Arguments::makePointer(clip));
    } else if (cls == core->getLaunchClipFromBeatTimeQueuedMatrixActionClass()) {
        auto* action = static_cast<LaunchClipFromBeatTimeQueuedMatrixAction*>(target);
        engine::EngineNode* clip = nodeOf(action->getClip());
        if (clip != nullptr && std::isfinite(action->getBeatTime())) {
            sendMessageToNode(track_messages::kLaunchFromBeatTimeMessage,
                              std::make_unique<LaunchFromBeatTimeArguments>(clip, action->getBeatTime(),
                                                                            action->getShouldQuantize()));
        }
    } else if (cls == core->getStopTrackQueuedMatrixActionClass()) {
        sendMessageToNode(track_messages::kStopMessage, nullptr);
    } else if (cls == core->getRecordIntoSlotQueuedMatrixActionClass()) {
        auto* action = static_cast<RecordIntoSlotQueuedMatrixAction*>(target);
        if (engine::EngineNode* slot = nodeOf(action->getSlot()))
            sendMessageToNode(track_messages::kRecordIntoSlotMessage, engine::Arguments::makePointer(slot));
    }
}

void Track::aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent* clip)
{
    if (engine::EngineNode* node = nodeOf(clip))
        sendMessageToNode(track_messages::kClipRemovedMessage, engine::Arguments::makePointer(node));
}

// ---- lists

void Track::insertAutomationLane(::zrv::core::PermanentAutomationLane* item, uint64_t index)
{
    // The edit object spans the list change. An insertion is announced after the base class has
    // stored the item, a removal before the base class lets go of it, while the item and its node
    // can still be looked up.
    ChildNodeEdit edit(*this, track_messages::kAutomationLaneContainer);
    TrackBase::insertAutomationLane(item, index);
    edit.added(item, index);
}

void Track::removeAutomationLane(::zrv::core::PermanentAutomationLane* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, track_messages::kAutomationLaneContainer);
    edit.removing(item, index);
    TrackBase::removeAutomationLane(item, index, deleted);
}

void Track::removeAllAutomationLanes()
{
    ChildNodeEdit edit(*this, track_messages::kAutomationLaneContainer);
    // As with a single removal, the container is dealt with before the list is emptied.
    edit.clearing();
    TrackBase::removeAllAutomationLanes();
}

// The index has no influence on the container: new edges go to its end, so its order is the order
// in which edges were made. Without a node of its own the track only stores the entry, and
// buildPrerequisiteNodes picks it up later.
void Track::insertPrerequisiteTrack(::zrv::core::Track* item, uint64_t index)
{
    TrackBase::insertPrerequisiteTrack(item, index);
    if (item == nullptr || getNode() == nullptr)
        return;
    if (item->getNode() != nullptr) {
        addPrerequisiteEdge(item, *getNode(), true);
    } else if (std::find(mAwaitedPrerequisites.begin(), mAwaitedPrerequisites.end(), item) ==
               mAwaitedPrerequisites.end()) {
        // Both lists are written together, and stopWaitingFor clears them together. The search
        // above keeps a track listed twice from being noted twice.
        mAwaitedPrerequisites.push_back(item);
        item->mWaitingDependents.push_back(this);
    }
}

void Track::removePrerequisiteTrack(::zrv::core::Track* item, uint64_t index, bool deleted)
{
    // Counted while the entry is still in the list, so 1 means that this is the last one. With A,
    // B, A listed, removing the first A counts 2 and keeps the edge; removing the other A counts 1
    // and drops it.
    const bool last =
        std::count(mPrerequisiteTracks.getItems().begin(), mPrerequisiteTracks.getItems().end(), item) <= 1;
    if (last && item != nullptr) {
        removePrerequisiteEdge(item);
        stopWaitingFor(item);
    }
    TrackBase::removePrerequisiteTrack(item, index, deleted);
}

void Track::removeAllPrerequisiteTracks()
{
    // The container is cleared in one transaction instead of edge by edge. The mirror is emptied
    // afterwards in any case, also when there is no node or no manager.
    if (getNode() != nullptr && !mPrerequisiteEdges.empty())
        if (engine::NodeManager* manager = engine::NodeManager::forModelThread()) {
            engine::NodeManager::Transaction transaction(*manager);
            manager->clearChildren(getNode(), track_messages::kPrerequisiteContainer);
        }
    mPrerequisiteEdges.clear();
    // stopWaitingFor erases from the very vector being worked through, so the loop takes the last
    // element anew each time and holds no iterator.
    while (!mAwaitedPrerequisites.empty())
        stopWaitingFor(mAwaitedPrerequisites.back());
    TrackBase::removeAllPrerequisiteTracks();
}

void Track::onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                                  int64_t index)
{
    TrackBase::onWeakTargetForgotten(relationship, target, index);
    // The entry has left the list already; the target is still alive.
    if (relationship != &mPrerequisiteTracks || listsPrerequisite(target))
        return;
    // Unlike removePrerequisiteTrack, this runs after the entry is gone, so a plain search of the
    // list is enough: a hit means that a duplicate still needs the edge.
    removePrerequisiteEdge(target);
    if (auto* item = dynamic_cast<Track*>(target))
        stopWaitingFor(item);
}

void Track::buildPrerequisiteNodes(engine::EngineNode& node)
{
    const uint64_t count = mPrerequisiteTracks.getCount();
    for (uint64_t i = 0; i < count; ++i) {
        auto* item = dynamic_cast<Track*>(mPrerequisiteTracks.getItem(i));
        // The edge is added straight to the container, without the node manager. Entries that
        // already have an edge are passed over, which makes a repeated call harmless to the
        // container.
        if (item != nullptr && item->provideNode() != nullptr)
            addPrerequisiteEdge(item, node, false);
    }
}

// Walks the edges depth first and enters each track at most once, so the walk ends even where
// paths meet: if B and C both lead to D, D is opened a single time. Edges are followed rather than
// lists, so a refused entry does not count. Starting at the target does not count as reaching it.
bool Track::reachesPrerequisite(const Track* target) const
{
    std::vector<const Track*> seen{this};
    std::vector<const Track*> open{this};
    while (!open.empty()) {
        const Track* track = open.back();
        open.pop_back();
        for (const PrerequisiteEdge& edge : track->mPrerequisiteEdges) {
            if (edge.track == target)
                return true;
            if (std::find(seen.begin(), seen.end(), edge.track) == seen.end()) {
                seen.push_back(edge.track);
                open.push_back(edge.track);
            }
        }
    }
    return false;
}

void Track::addPrerequisiteEdge(Track* item, engine::EngineNode& parent, bool live)
{
    engine::EngineNode* child = item->getNode();
    // One edge per track, however often it is listed.
    if (child == nullptr || std::any_of(mPrerequisiteEdges.begin(), mPrerequisiteEdges.end(),
                                        [&](const PrerequisiteEdge& edge) { return edge.track == item; }))
        return;
    // If B already has an edge to A, adding B to A asks whether B reaches A, finds that it does
    // and refuses. The first half covers a track that names itself, which the walk would not find.
    // The test must come before the edge is recorded.
    if (item == this || item->reachesPrerequisite(this)) {
        if (!mCycleReported) {
            mCycleReported = true;
            base::core::report(base::core::String("track " + std::to_string(getObjectId()) +
                                                  ": a prerequisite track that closes a cycle is ignored"));
        }
        return;
    }
    // The mirror's size is the next free place in the container. Refused entries and those without
    // a node take no place: if the first listed track is refused, the second gets position 0.
    const auto position = static_cast<uint32_t>(mPrerequisiteEdges.size());
    if (live)
        editForeignChild(&parent, track_messages::kPrerequisiteContainer, child, position, true);
    else
        parent.addChild(track_messages::kPrerequisiteContainer, child, position);
    // The child's node is stored with the edge, so removal can name it without asking the track
    // again.
    mPrerequisiteEdges.push_back({item, child});
}

// The item is only compared by address. Its position in the mirror is its position in the
// container: with edges A, B, C, removing B sends index 1, and the erase then moves C to 1 in the
// mirror as well.
void Track::removePrerequisiteEdge(const ostrel::core::ModelObject* item)
{
    for (size_t i = 0; i < mPrerequisiteEdges.size(); ++i) {
        if (static_cast<const ostrel::core::ModelObject*>(mPrerequisiteEdges[i].track) != item)
            continue;
        editForeignChild(getNode(), track_messages::kPrerequisiteContainer, mPrerequisiteEdges[i].node, i, false);
        mPrerequisiteEdges.erase(mPrerequisiteEdges.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

bool Track::listsPrerequisite(const ostrel::core::ModelObject* item) const
{
    const std::vector<ostrel::core::ModelObject*>& items = mPrerequisiteTracks.getItems();
    return std::find(items.begin(), items.end(), item) != items.end();
}

void Track::stopWaitingFor(Track* item)
{
    // Does nothing for a pair that is not waiting, so callers need not check.
    std::erase(mAwaitedPrerequisites, item);
    std::erase(item->mWaitingDependents, this);
}

void Track::onChildRemoved(ostrel::core::ModelObject* child, bool deleted)
{
    TrackBase::onChildRemoved(child, deleted);
    // The recorder is not told of its own removal.
    if (deleted && getTrackRecorder() != nullptr && child != getTrackRecorder())
        getTrackRecorder()->addChangedObject(child);
}

// ---- the waiting value atoms

AutomationRecorder* Track::getAutomationRecorder() const
{
    // Without a node the cast gives null, the same answer as for a node that offers no recorder.
    auto* source = dynamic_cast<AutomationRecorderSource*>(getNode());
    return source != nullptr ? source->getAutomationRecorder() : nullptr;
}

void Track::addWaitingValueAtom(ValueAtom* atom)
{
    // An atom is kept once, so it hears of the recorder once.
    if (atom != nullptr &&
        std::find(mWaitingValueAtoms.begin(), mWaitingValueAtoms.end(), atom) == mWaitingValueAtoms.end())
        mWaitingValueAtoms.push_back(atom);
}

void Track::removeWaitingValueAtom(ValueAtom* atom) { std::erase(mWaitingValueAtoms, atom); }

void Track::automationRecorderAvailable(AutomationRecorder* recorder)
{
    // The member list is empty while the atoms are called, so one that registers or removes itself
    // during the call does not disturb the loop.
    std::vector<ValueAtom*> waiting;
    waiting.swap(mWaitingValueAtoms);
    for (ValueAtom* atom : waiting)
        atom->recorderAvailable(recorder);
}

} // namespace zrv::core
