/*
 * Connects a parameter's model object to its node. Setters store first and post the stored value
 * afterwards, edits of the mapping list are repeated on the node's container 0 inside a
 * transaction, and node reports come back as calls on the model. It also routes the track's
 * automation recorder to the node: when the track has none yet, the atom registers with it and
 * remembers it in mWaitingTrack until the recorder arrives or the atom leaves. Being in a preview
 * session switches that routing off.
 */
#include "engine/model/core/ValueAtom.h"

#include "engine/model/core/devices/DeviceChainPreviewSession.h"
#include "engine/model/core/track/Track.h"
#include "engine/nodes/values/AutomationRecorder.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include "engine/model/core/devices/DeviceModulationMapping.h"
#include "zorva_core/HardwareControlMappings.h"

#include <atomic>
#include <utility>

namespace zrv::core {

namespace {

// One flag for the whole process. Relaxed access makes the flag itself atomic but orders no other
// memory, so seeing true says nothing about other data written by the setting thread.
std::atomic<bool> assigningPreset{false};

namespace msg = value_messages;

// The node of a mapping, made when it has none; null for a mapping that
// makes none.
engine::EngineNode* mappingNode(DeviceModulationMapping* mapping)
{
    return mapping != nullptr ? mapping->provideNode() : nullptr;
}

} // namespace

// An atom still waiting was registered with its track by pointer, so it has to be taken off before
// it is gone.
ValueAtom::~ValueAtom() { leaveWaitingTrack(); }

bool ValueAtom::isAssigningPreset() noexcept { return assigningPreset.load(std::memory_order_relaxed); }

void ValueAtom::setAssigningPreset(bool assigning) noexcept
{
    assigningPreset.store(assigning, std::memory_order_relaxed);
}

void ValueAtom::applyHasTrackAutomation(bool value)
{
    ValueAtomBase::applyHasTrackAutomation(value);
    sendMessageToNode(msg::kHasTrackAutomation, engine::Arguments::makeBool(getHasTrackAutomation()));
}

void ValueAtom::applyAutomationPlaybackTimeAlignmentDelay(int32_t value)
{
    ValueAtomBase::applyAutomationPlaybackTimeAlignmentDelay(value);
    sendMessageToNode(msg::kTimeAlignmentDelay, engine::Arguments::makeInt(getAutomationPlaybackTimeAlignmentDelay()));
}

void ValueAtom::applyAllowAutomation(bool value)
{
    ValueAtomBase::applyAllowAutomation(value);
    sendMessageToNode(msg::kAllowAutomation, engine::Arguments::makeBool(getAllowAutomation()));
}

void ValueAtom::notifyEngineStartedAdjusting() { sendMessageToNode(msg::kStartedAdjusting, nullptr); }

void ValueAtom::notifyEngineFinishedAdjusting() { sendMessageToNode(msg::kFinishedAdjusting, nullptr); }

void ValueAtom::askEngineToRestoreAutomationControl() { sendMessageToNode(msg::kRestoreAutomation, nullptr); }

void ValueAtom::insertModulationMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index)
{
    ValueAtomBase::insertModulationMapping(item, index);
    engine::EngineNode* node = getNode();
    // The manager is asked for only when there is a node. Without either, the list edit stands
    // alone.
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager)
        return;
    engine::EngineNode* child = mappingNode(item);
    if (!child)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->addChild(node, 0, child, static_cast<int64_t>(index));
}

void ValueAtom::removeModulationMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index, bool deleted)
{
    // The mapping's node, read before a deleting removal destroys it.
    engine::EngineNode* child = item != nullptr ? item->getNode() : nullptr;
    ValueAtomBase::removeModulationMapping(item, index, deleted);
    engine::EngineNode* node = getNode();
    // A mapping that never got a node has nothing to take out of the container.
    engine::NodeManager* manager = node && child ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->removeChild(node, 0, child, static_cast<int64_t>(index));
}

void ValueAtom::removeAllModulationMappings()
{
    ValueAtomBase::removeAllModulationMappings();
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    manager->clearChildren(node, 0);
}

void ValueAtom::onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                                      int64_t index)
{
    ValueAtomBase::onWeakTargetForgotten(relationship, target, index);
    // Only the mapping list is mirrored in the node; a target forgotten by another relationship
    // needs no message.
    if (relationship != &mModulationMappings)
        return;
    // The entry leaves by its node, not by the list's index: the node's
    // indexes differ from the list's once it has refused a mapping past its
    // cap. A mapping in its own destructor (target is no mapping any more)
    // had its node disposed before, which left the value's node then.
    auto* mapping = dynamic_cast<DeviceModulationMapping*>(target);
    engine::EngineNode* child = mapping != nullptr ? mapping->getNode() : nullptr;
    if (child == nullptr)
        return;
    sendMessageToNode(msg::kMappingForgotten, engine::Arguments::makePointer(child));
}

void ValueAtom::detachModulationNodes()
{
    engine::EngineNode* node = getNode();
    engine::NodeManager* manager = node ? engine::NodeManager::forModelThread() : nullptr;
    if (!manager || getModulationMappingCount() == 0)
        return;
    const engine::NodeManager::Transaction transaction(*manager);
    // Only the node's children are cleared; the model's list keeps its mappings.
    manager->clearChildren(node, 0);
}

void ValueAtom::onAttached(ostrel::core::ModelObject* ancestor)
{
    ValueAtomBase::onAttached(ancestor);
    if (dynamic_cast<DeviceChainPreviewSession*>(ancestor) != nullptr) {
        // With the mark set, a later call for a track neither sends the recorder nor starts a
        // wait.
        mInPreviewSession = true;
        return;
    }
    auto* track = dynamic_cast<Track*>(ancestor);
    // Without a node there is no one to send the recorder to; a node made later asks through
    // lookUpRecorder.
    if (track == nullptr || mInPreviewSession || getNode() == nullptr)
        return;
    if (AutomationRecorder* recorder = track->getAutomationRecorder())
        recorderAvailable(recorder);
    else if (mWaitingTrack == nullptr) {
        // Set only while null, so the atom waits on one track at a time and leaveWaitingTrack
        // knows which one to leave.
        mWaitingTrack = track;
        track->addWaitingValueAtom(this);
    }
}

void ValueAtom::onDetached(ostrel::core::ModelObject* ancestor, bool deleted)
{
    if (dynamic_cast<DeviceChainPreviewSession*>(ancestor) != nullptr)
        mInPreviewSession = false;
    // Leaving any other ancestor keeps the registration.
    if (ancestor == mWaitingTrack)
        leaveWaitingTrack();
    ValueAtomBase::onDetached(ancestor, deleted);
}

Track* ValueAtom::findTrack() const
{
    // The nearest match decides. For an atom inside a session that itself sits below a track, the
    // walk meets the session first and returns null.
    for (ostrel::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent()) {
        if (dynamic_cast<DeviceChainPreviewSession*>(up) != nullptr)
            return nullptr;
        if (auto* track = dynamic_cast<Track*>(up))
            return track;
    }
    return nullptr;
}

AutomationRecorder* ValueAtom::lookUpRecorder()
{
    if (mInPreviewSession)
        return nullptr;
    Track* track = findTrack();
    if (track == nullptr)
        return nullptr;
    if (AutomationRecorder* recorder = track->getAutomationRecorder())
        return recorder;
    // The lookup has a side effect: a null result may mean that the atom now waits and gets the
    // recorder through recorderAvailable.
    if (mWaitingTrack == nullptr) {
        mWaitingTrack = track;
        track->addWaitingValueAtom(this);
    }
    return nullptr;
}

void ValueAtom::recorderAvailable(AutomationRecorder* recorder)
{
    // Ends only the atom's side of the wait; the track's list is not touched here.
    mWaitingTrack = nullptr;
    if (!mInPreviewSession)
        sendMessageToNode(msg::kRecorder, engine::Arguments::makePointer(recorder));
}

void ValueAtom::leaveWaitingTrack()
{
    if (mWaitingTrack != nullptr)
        mWaitingTrack->removeWaitingValueAtom(this);
    mWaitingTrack = nullptr;
}

bool ValueAtom::isServed() { return ostrel::core::findChangeRecorder(this) != nullptr; }

bool ValueAtom::isReadableValueReport(const engine::Arguments* arguments)
{
    // The null test must stay ahead of getCount. A null or empty pack gives false.
    return arguments != nullptr && arguments->getCount() > 0 && isServed();
}

HardwareControlMappings* reportedMapping(const engine::Arguments* arguments, int32_t slot)
{
    // Slots count from 0, so slot 1 needs a pack of at least two entries. A pack with the value
    // alone gives null, and applyValueReport still passes the value on.
    if (arguments == nullptr || arguments->getCount() <= slot)
        return nullptr;
    // The first cast is unchecked, so the sender must have stored a NodeOwner pointer. The second
    // is checked and gives null for a model object of another class.
    auto* owner = static_cast<engine::NodeOwner*>(arguments->getPointer(slot));
    return owner != nullptr ? dynamic_cast<HardwareControlMappings*>(owner->getModelObject()) : nullptr;
}

void ValueAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // Applies to the touch reports as well as to those that carry a value.
    if (!isServed())
        return;
    // Guards the reads of slot 0 below. The touch reports read no arguments and run without it.
    const bool hasBool = arguments != nullptr && arguments->getCount() > 0;
    switch (kind) {
    case msg::kManualOverride:
        if (hasBool)
            setIsManualOverride(arguments->getBool(0));
        break;
    case msg::kPlayingClipAutomation:
        if (hasBool)
            setIsPlayingClipAutomation(arguments->getBool(0));
        break;
    case msg::kBeginTouch: beginTouchByController(); break;
    case msg::kEndTouch: endTouchByController(); break;
    // Other kinds are ignored, including value reports 0 and 1 if a subclass passes them on.
    default: break;
    }
}

engine::ProcessorCreatorSingletonBase* ValueAtom::getProcessorCreator() const { return nullptr; }

} // namespace zrv::core
