/*
 * Mirrors parameter list edits into the node's child container and keeps the node's callback list
 * large enough for them. Each edit method opens a ChildNodeEdit before it touches the base list.
 * An insert then also compares the new count with mCallbackRoom, the model side's record of the
 * room, and may send a larger list. That record starts from the capacity of the attached node, so
 * attaching has to come before growth can be judged correctly.
 */
#include "engine/model/core/track/MidiParameterContainer.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/MidiParameterAtom.h"

#include "engine/nodes/tracks/MidiParameterContainerNode.h"

#include "engine/graph/NodeManager.h"

#include <algorithm>
#include <memory>

namespace zrv::core {

namespace {

// Floor for a grown list, so a container starting with no room asks for 16 at its first parameter
// instead of 1, then 2, then 4.
constexpr uint64_t kLeastCallbackRoom = 16;

} // namespace

engine::EngineNodePtr MidiParameterContainer::createNode()
{
    return std::make_unique<MidiParameterContainerNode>(this, &mParameters);
}

void MidiParameterContainer::nodeAttached(engine::EngineNode* node)
{
    MidiParameterContainerBase::nodeAttached(node);
    // Not in the graph yet: its room can be read.
    if (auto* container = dynamic_cast<MidiParameterContainerNode*>(node))
        mCallbackRoom = container->callbacks().capacity();
}

void MidiParameterContainer::growCallbackRoom()
{
    // An early return leaves mCallbackRoom as it was, so a later insert tries again.
    if (getParameterCount() <= mCallbackRoom || dynamic_cast<MidiParameterContainerNode*>(getNode()) == nullptr ||
        engine::NodeManager::forModelThread() == nullptr)
        return;
    // Doubling keeps these messages rare: with room 16, the 17th parameter gives max(17, 32, 16) =
    // 32, and the next message waits for the 33rd.
    const uint64_t room = std::max({getParameterCount(), 2 * mCallbackRoom, kLeastCallbackRoom});
    sendMessageToNode(midi_parameter_container_messages::kCallbackRoomMessage,
                      std::make_unique<MidiParameterContainerNode::CallbackRoomArguments>(static_cast<uint32_t>(room)));
    // Recorded on sending, not on arrival, so inserts made in between don't ask for the same room
    // again.
    mCallbackRoom = room;
}

void MidiParameterContainer::insertParameter(::zrv::core::MidiParameterAtom* item, uint64_t index)
{
    ChildNodeEdit edit(*this, midi_parameter_container_messages::kParameterContainer);
    MidiParameterContainerBase::insertParameter(item, index);
    edit.added(item, index);
    // Runs after the base insert because the count has to include the new item.
    growCallbackRoom();
}

void MidiParameterContainer::removeParameter(::zrv::core::MidiParameterAtom* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, midi_parameter_container_messages::kParameterContainer);
    if (index < getParameterCount())
        edit.removing(getParameter(index), index);
    MidiParameterContainerBase::removeParameter(item, index, deleted);
}

void MidiParameterContainer::removeAllParameters()
{
    ChildNodeEdit edit(*this, midi_parameter_container_messages::kParameterContainer);
    edit.clearing();
    MidiParameterContainerBase::removeAllParameters();
}

} // namespace zrv::core
