/*
 * Keeps a track's slot nodes in a list and lets each slot node hold one clip node. initialize
 * fills both levels; later the list changes through addChild, removeChild and clearChildren, and a
 * clip through message 0. A slot node has no listener of its own: it reaches the one on the slots
 * node through its parent, which addChild sets.
 */
#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/IllegalState.h"
#include "engine/graph/NodeOwner.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Realtime.h"
#include "base/core/text/String.h"

namespace zrv::core {

MatrixSlotNode::MatrixSlotNode(engine::NodeOwner* slot, engine::NodeOwner* clip) noexcept
    : EngineObjectNode(slot), mClip(clip)
{
}

MatrixSlotNode::~MatrixSlotNode() { delete mClipNode; }

void MatrixSlotNode::initialize()
{
    EngineObjectNode::initialize();
    if (mClip != nullptr)
        mClipNode = mClip->provideNode();
}

void MatrixSlotNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kClipMessage || arguments == nullptr || arguments->getCount() == 0)
        return;
    auto* clip = static_cast<engine::EngineNode*>(arguments->getPointer(0));
    // Sending the clip node already held changes nothing, so the listener does not hear of a clip
    // leaving that in fact stays.
    if (clip == mClipNode)
        return;
    // Without a slots node as parent this is null; the clip is still replaced, but nobody is told.
    auto* slots = dynamic_cast<MatrixTrackSlotsNode*>(getParentNode());
    if (mClipNode != nullptr && slots != nullptr && slots->getListener() != nullptr)
        slots->getListener()->clipLeaving(*mClipNode);
    mClipNode = clip;
}

MatrixTrackSlotsNode::MatrixTrackSlotsNode(engine::NodeOwner* slots,
                                           const ostrel::core::OneToManyRelationship* list) noexcept
    : EngineObjectNode(slots), mList(list)
{
}

void MatrixTrackSlotsNode::initialize()
{
    EngineObjectNode::initialize();
    if (mList != nullptr)
        addChildrenFromRelationship(kSlotContainer, *mList);
}

void MatrixTrackSlotsNode::unknownContainer(std::source_location where) noexcept VANTOR_NONBLOCKING
{
    engine::illegalState("Unknown child type", where);
}

NodeChildContainerBase* MatrixTrackSlotsNode::getChildContainer(uint32_t container) noexcept VANTOR_NONBLOCKING
{
    return container == kSlotContainer ? &mSlots : nullptr;
}

void MatrixTrackSlotsNode::addChild(uint32_t container, engine::EngineNode* child,
                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (container != kSlotContainer)
        unknownContainer();
    if (child == nullptr)
        return;
    child->setParent(this);
    mSlots.insertChild(child, position);
}

void MatrixTrackSlotsNode::removeChild(uint32_t container, engine::EngineNode* child,
                                       uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (container != kSlotContainer)
        unknownContainer();
    // Position is only a hint: with slots A, B, C, removing C at position 0 finds A there, so
    // indexOf gives 2 and the listener hears of C. An absent child has to give an index not below
    // the size, which skips the notice.
    const uint32_t index = position < mSlots.size() && mSlots.at(position) == child ? position : mSlots.indexOf(child);
    if (index < mSlots.size() && mListener != nullptr)
        mListener->slotLeaving(*getSlot(index));
    mSlots.removeChild(child, position);
}

void MatrixTrackSlotsNode::clearChildren(uint32_t container) noexcept VANTOR_NONBLOCKING
{
    if (container != kSlotContainer)
        unknownContainer();
    // Entries are reported while the list is still whole, so the indices of the loop stay good
    // until the clear.
    if (mListener != nullptr)
        for (uint32_t i = 0; i < mSlots.size(); ++i)
            mListener->slotLeaving(*getSlot(i));
    mSlots.clear();
}

MatrixSlotNode* MatrixTrackSlotsNode::getSlot(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked: container 0 may hold MatrixSlotNodes only.
    return static_cast<MatrixSlotNode*>(mSlots.at(index));
}

} // namespace zrv::core
