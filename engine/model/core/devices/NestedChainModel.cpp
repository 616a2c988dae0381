// The engine classes of nested chains, their containers and the chain
// mixer: node creation, messages and child edits.
#include "engine/model/core/devices/DeviceChainMixerModule.h"
#include "engine/model/core/devices/MultiNestedDeviceChainContainer.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackMixerModule.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/devices/NestedDeviceChainNodes.h"

#include "engine/graph/NodeManager.h"

#include "ostrel/core/manager/ObjectManager.h"

#include <memory>
#include <optional>

namespace zrv::core {

// ---- DeviceChainMixerModule

engine::EngineNodePtr DeviceChainMixerModule::createNode()
{
    // The binding cannot be made in this method: the new node has not been handed to the caller
    // yet, and bindToTrack needs it from getNode(). It is queued to run later instead. Without an
    // enclosing track or an object manager nothing is queued, and the node is returned unbound.
    auto node = std::make_unique<DeviceChainMixerModuleNode>(*this);
    if (Track* track = findEnclosingTrack()) {
        if (ostrel::core::ObjectManager* objects = ostrel::core::ObjectManager::forObject(this))
            objects->addPendingRunnable(std::make_unique<BindToTrackRunnable>(*this, *track));
    }
    return node;
}

Track* DeviceChainMixerModule::findEnclosingTrack() const
{
    // Starts at the parent and stops at the first Track, so with tracks inside tracks the
    // innermost one wins.
    for (ostrel::core::ModelObject* parent = getParent(); parent != nullptr; parent = parent->getParent())
        if (auto* track = dynamic_cast<Track*>(parent))
            return track;
    return nullptr;
}

bool DeviceChainMixerModule::bindToTrack(Track& track)
{
    TrackMixerModule* trackMixer = track.getMixer();
    // The track may have no mixer, and its mixer may have no node or one of another type; each
    // case leaves trackNode null. The test below then returns false before anything is sent.
    auto* trackNode = trackMixer != nullptr ? dynamic_cast<TrackMixerModuleNode*>(trackMixer->getNode()) : nullptr;
    if (trackNode == nullptr || getNode() == nullptr)
        return false;
    // The message carries the bare address of the track mixer's node and no ownership. The address
    // is never null here, which matters because null in this same message means unbind: a failed
    // binding must not cut an existing one.
    sendMessageToNode(DeviceChainMixerModuleNode::kBindTrackMuteMessage, engine::Arguments::makePointer(trackNode));
    return true;
}

void DeviceChainMixerModule::unbindFromTrack()
{
    // Uses the bind message with a null pointer, so bind and unbind reach the node as one kind of
    // message, in the order they were sent.
    sendMessageToNode(DeviceChainMixerModuleNode::kBindTrackMuteMessage, engine::Arguments::makePointer(nullptr));
}

// Both objects are held by smart pointers, so they outlive the wait in the queue. Their nodes are
// not held: bindToTrack looks them up when the task runs and gives up if either is missing.
BindToTrackRunnable::BindToTrackRunnable(DeviceChainMixerModule& mixer, Track& track) : mMixer(&mixer), mTrack(&track)
{
}

BindToTrackRunnable::~BindToTrackRunnable() = default;

void BindToTrackRunnable::run() { (void)mMixer->bindToTrack(*mTrack); }

// ---- NestedDeviceChain

engine::EngineNodePtr NestedDeviceChain::createNode() { return std::make_unique<NestedDeviceChainNode>(*this); }

void NestedDeviceChain::setMixer(::zrv::core::DeviceChainMixerModule* target)
{
    NestedDeviceChainBase::setMixer(target);
    // A chain without a node only stores the mixer and makes no mixer node for it.
    if (getNode() == nullptr)
        return;
    // Makes the mixer's node when it is missing, so that the message can carry it. A null target
    // sends a null object, which takes the mixer away from the node.
    engine::EngineNode* mixer = target != nullptr ? target->provideNode() : nullptr;
    sendMessageToNode(NestedDeviceChainNode::kMixerMessage, engine::Arguments::makeObject(mixer));
}

void NestedDeviceChain::applyIsForDrums(bool value)
{
    NestedDeviceChainBase::applyIsForDrums(value);
    sendMessageToNode(NestedDeviceChainNode::kIsForDrumsMessage, engine::Arguments::makeBool(value));
}

void NestedDeviceChain::applyHasDedicatedNoteInput(bool value)
{
    NestedDeviceChainBase::applyHasDedicatedNoteInput(value);
    sendMessageToNode(NestedDeviceChainNode::kHasDedicatedNoteInputMessage, engine::Arguments::makeBool(value));
}

void NestedDeviceChain::applyPlayNote(int32_t value)
{
    NestedDeviceChainBase::applyPlayNote(value);
    sendMessageToNode(NestedDeviceChainNode::kPlayNoteMessage, engine::Arguments::makeInt(value));
}

void NestedDeviceChain::applyActive(bool value)
{
    NestedDeviceChainBase::applyActive(value);
    sendMessageToNode(NestedDeviceChainNode::kActiveMessage, engine::Arguments::makeBool(value));
}

void NestedDeviceChain::applyCompensationLatencyInSamples(int32_t value)
{
    NestedDeviceChainBase::applyCompensationLatencyInSamples(value);
    // Unlike the plain values above, the latency travels in DeviceDelayArguments, which are made
    // only when a node is there to receive them.
    if (getNode() != nullptr)
        sendMessageToNode(NestedDeviceChainNode::kCompensationLatencyMessage,
                          engine::ArgumentsPtr(new DeviceDelayArguments(value)));
}

void NestedDeviceChain::applyFilterNoteChannel(int32_t value)
{
    NestedDeviceChainBase::applyFilterNoteChannel(value);
    sendMessageToNode(NestedDeviceChainNode::kFilterNoteChannelMessage, engine::Arguments::makeInt(value));
}

void NestedDeviceChain::applyOverrideNoteChannel(int32_t value)
{
    NestedDeviceChainBase::applyOverrideNoteChannel(value);
    sendMessageToNode(NestedDeviceChainNode::kOverrideNoteChannelMessage, engine::Arguments::makeInt(value));
}

// ---- NestedDeviceChainSlot

engine::EngineNodePtr NestedDeviceChainSlot::createNode() { return std::make_unique<NestedDeviceChainSlotNode>(*this); }

void NestedDeviceChainSlot::setNestedDeviceChain(::zrv::core::NestedDeviceChain* target)
{
    NestedDeviceChainSlotBase::setNestedDeviceChain(target);
    // Works as setMixer does: the chain's node is made only for a slot that has a node itself, and
    // a null target empties the slot's node.
    if (getNode() == nullptr)
        return;
    engine::EngineNode* chain = target != nullptr ? target->provideNode() : nullptr;
    sendMessageToNode(NestedDeviceChainSlotNode::kChainMessage, engine::Arguments::makeObject(chain));
}

// ---- MultiNestedDeviceChainContainer

void MultiNestedDeviceChainContainer::insertNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index)
{
    // Opened before the base call and completed after it, so the chain is in the list by the time
    // its node is added at the same index.
    ChildNodeEdit edit(*this, kChainContainer);
    MultiNestedDeviceChainContainerBase::insertNestedDeviceChain(item, index);
    edit.added(item, index);
}

void MultiNestedDeviceChainContainer::insertWithContainerInput(::zrv::core::NestedDeviceChain* item, uint64_t index)
{
    // Declared first so that it closes last, after both the insert and prepareContainerInput. It
    // stays empty when the container has no node or there is no node manager. If the two steps
    // were sent separately, the chain's node could join the container's before its input buffer
    // was there.
    std::optional<engine::NodeManager::Transaction> transaction;
    if (getNode() != nullptr)
        if (engine::NodeManager* manager = engine::NodeManager::forModelThread())
            transaction.emplace(*manager);
    // The qualified name skips virtual dispatch. A derived insertNestedDeviceChain that calls this
    // method would otherwise be called again from here without end.
    MultiNestedDeviceChainContainer::insertNestedDeviceChain(item, index);
    // Looks for the chain's node only after the insert, since the insert makes it when it is
    // missing. With a null item or a node of another type no input is prepared.
    if (getNode() != nullptr && item != nullptr)
        if (auto* chain = dynamic_cast<NestedDeviceChainNode*>(item->getNode()))
            chain->prepareContainerInput();
}

void MultiNestedDeviceChainContainer::removeNestedDeviceChain(::zrv::core::NestedDeviceChain* item, uint64_t index,
                                                              bool deleted)
{
    ChildNodeEdit edit(*this, kChainContainer);
    // Takes the chain from the list by index, not from the item argument. With 2 chains, index 1
    // removes a node child and index 2 skips the step, though the base is still called. It has to
    // run before the base call, after which the index names another chain or none.
    if (index < getNestedDeviceChainCount())
        edit.removing(getNestedDeviceChain(index), index);
    MultiNestedDeviceChainContainerBase::removeNestedDeviceChain(item, index, deleted);
}

void MultiNestedDeviceChainContainer::removeAllNestedDeviceChains()
{
    ChildNodeEdit edit(*this, kChainContainer);
    // The node's children go first, while the list still holds the chains; the base then empties
    // the list.
    edit.clearing();
    MultiNestedDeviceChainContainerBase::removeAllNestedDeviceChains();
}

// ---- ParallelNestedDeviceChainContainer

engine::EngineNodePtr ParallelNestedDeviceChainContainer::createNode()
{
    return std::make_unique<ParallelNestedDeviceChainContainerNode>(*this);
}

} // namespace zrv::core
