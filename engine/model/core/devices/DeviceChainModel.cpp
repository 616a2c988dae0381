/*
 * Carries edits of devices and device chains from the model to the engine nodes that play them. A
 * property setter runs its generated base first and then sends the new value to the node if there
 * is one. Edits of the playback list go through a ChildNodeEdit instead, which keeps the node's
 * children in step with the list. Traffic the other way arrives in
 * DeviceChain::receiveNodeMessage.
 */
#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/devices/Device.h"
#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceChainMeter.h"
#include "engine/model/core/devices/DeviceChainPreviewSession.h"
#include "engine/model/core/devices/NativeDevice.h"

#include "engine/nodes/devices/DeviceChainNode.h"
#include "engine/nodes/devices/DeviceNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/NodeManager.h"

#include <memory>
#include <utility>

namespace zrv::core {

// ---- Device

void Device::setDeviceContents(::zrv::core::Component* target)
{
    DeviceBase::setDeviceContents(target);
    if (getNode() == nullptr)
        return;
    // provideNode is called only when the device itself has a node, so setting contents on a
    // device without one builds nothing here. A null target still sends the message, with a null
    // object, which tells the node that the contents are gone. A node that is not a ComponentNode
    // is sent as null too.
    engine::EngineNode* node = target != nullptr ? target->provideNode() : nullptr;
    sendMessageToNode(kContentsMessage, engine::Arguments::makeObject(dynamic_cast<ComponentNode*>(node)));
}

void Device::applyDeviceContentsDelay(int32_t value)
{
    DeviceBase::applyDeviceContentsDelay(value);
    // Checked before the DeviceDelayArguments are allocated, so none are made when no node can
    // take them.
    if (getNode() == nullptr)
        return;
    sendMessageToNode(kContentsDelayMessage, engine::ArgumentsPtr(new DeviceDelayArguments(value)));
}

void Device::applyEffectiveActive(bool value)
{
    DeviceBase::applyEffectiveActive(value);
    if (getNode() != nullptr)
        sendMessageToNode(kEffectiveActiveMessage, engine::Arguments::makeBool(value));
}

void Device::applyHasAudioOutput(bool value)
{
    DeviceBase::applyHasAudioOutput(value);
    if (getNode() != nullptr)
        sendMessageToNode(kHasAudioOutputMessage, engine::Arguments::makeBool(value));
}

void Device::applyHasNoteOutput(bool value)
{
    DeviceBase::applyHasNoteOutput(value);
    if (getNode() != nullptr)
        sendMessageToNode(kHasNoteOutputMessage, engine::Arguments::makeBool(value));
}

// ---- NativeDevice, DeviceChainMeter

engine::EngineNodePtr NativeDevice::createNode() { return std::make_unique<NativeDeviceNode>(*this); }

engine::EngineNodePtr DeviceChainMeter::createNode() { return std::make_unique<DeviceChainMeterNode>(*this); }

// ---- DeviceChain

engine::EngineNodePtr DeviceChain::createNode() { return std::make_unique<DeviceChainNode>(*this); }

void DeviceChain::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // The count is tested before getFloat(0) reads the first argument. A velocity report without
    // arguments is not dropped here but goes on to the base, like the other kinds.
    if (kind == kVelocityReport && arguments != nullptr && arguments->getCount() > 0) {
        eventPlayedOnEngine(arguments->getFloat(0));
        return;
    }
    DeviceChainBase::receiveNodeMessage(kind, arguments);
}

void DeviceChain::insertDevice(::zrv::core::Device* item, uint64_t index)
{
    DeviceChainBase::insertDevice(item, index);
    // Without an engine there is no graph to build for (the chain's node
    // makes its devices' nodes when it is built).
    if (item != nullptr && engine::NodeManager::forModelThread() != nullptr)
        (void)item->provideNode();
}

void DeviceChain::insertPlaybackDevice(::zrv::core::Device* item, uint64_t index)
{
    // The edit is opened before the list changes and told of the item afterwards, with the same
    // index, so that list and container keep the same order.
    ChildNodeEdit edit(*this, DeviceChainNode::kDeviceContainer);
    DeviceChainBase::insertPlaybackDevice(item, index);
    edit.added(item, index);
}

void DeviceChain::removePlaybackDevice(::zrv::core::Device* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, DeviceChainNode::kDeviceContainer);
    // The reverse of the insert: the node child is announced as leaving while the device is still
    // in the list, before the base call takes it out.
    edit.removing(item, index);
    DeviceChainBase::removePlaybackDevice(item, index, deleted);
}

void DeviceChain::removeAllPlaybackDevices()
{
    ChildNodeEdit edit(*this, DeviceChainNode::kDeviceContainer);
    edit.clearing();
    DeviceChainBase::removeAllPlaybackDevices();
}

void DeviceChain::applyObserveInputEvents(bool value)
{
    DeviceChainBase::applyObserveInputEvents(value);
    if (getNode() != nullptr)
        sendMessageToNode(kObserveInputEventsMessage, engine::Arguments::makeBool(value));
}

void DeviceChain::applyPositionOfFirstInstrument(int32_t value)
{
    DeviceChainBase::applyPositionOfFirstInstrument(value);
    if (getNode() != nullptr)
        sendMessageToNode(kPositionOfFirstInstrumentMessage, engine::Arguments::makeInt(value));
}

// ---- DeviceChainPreviewSession

void DeviceChainPreviewSession::setPreviewPlaybackDevice(::zrv::core::Device* target)
{
    DeviceChainPreviewSessionBase::setPreviewPlaybackDevice(target);
    // The base has already stored the target, so a null one clears the candidate and needs no
    // node. provideNode is called only for its effect of making the node; its result is not used.
    if (target != nullptr && engine::NodeManager::forModelThread() != nullptr)
        (void)target->provideNode();
}

} // namespace zrv::core
