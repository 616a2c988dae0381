// The engine classes of the clip launcher's slots and the nodes they make.
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/timeline/TimelineRecipes.h"
#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

using namespace timeline_recipes;

namespace {

// MatrixTrackSlots passes this id to each edit, so inserts, removals and clearing address the same
// child container.
constexpr int32_t kSlots = static_cast<int32_t>(MatrixTrackSlotsNode::kSlotContainer);

} // namespace

engine::EngineNodePtr MatrixSlot::createNode()
{
    return std::make_unique<MatrixSlotNode>(this, ownerOf(mClip.getTarget()));
}

void MatrixSlot::setClip(NoteClipEvent* target)
{
    // An unchanged clip skips the store but still falls through to the send below.
    if (target != getClip())
        MatrixSlotBase::setClip(target);
    if (!getNode())
        return;
    // The node comes from the stored relationship, not from target, so the message reflects what
    // the model holds after the set.
    sendMessageToNode(MatrixSlotNode::kClipMessage, engine::Arguments::makeObject(provideNodeOf(mClip.getTarget())));
}

engine::EngineNodePtr MatrixTrackSlots::createNode() { return std::make_unique<MatrixTrackSlotsNode>(this, &mSlots); }

void MatrixTrackSlots::insertSlot(MatrixSlot* item, uint64_t index)
{
    ChildNodeEdit edit(*this, kSlots);
    MatrixTrackSlotsBase::insertSlot(item, index);
    // The lookup needs the grown list: before the insert, an append's index would be past the end
    // and give null.
    edit.added(itemOwner(mSlots, index), index);
}

void MatrixTrackSlots::removeSlot(MatrixSlot* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, kSlots);
    // The slot must be looked up while it is still listed. Removing index 1 of 3 afterwards would
    // find the former slot 2 there.
    edit.removing(itemOwner(mSlots, index), index);
    MatrixTrackSlotsBase::removeSlot(item, index, deleted);
}

void MatrixTrackSlots::removeAllSlots()
{
    ChildNodeEdit edit(*this, kSlots);
    edit.clearing();
    MatrixTrackSlotsBase::removeAllSlots();
}

} // namespace zrv::core
