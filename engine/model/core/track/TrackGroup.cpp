/*
 * Keeps the node containers of main and effect tracks in step with the group's two lists. An
 * insertion stores the item, prepares its node and then announces it, while a removal is announced
 * before the list changes. List indexes are translated by nodePosition, because items without a
 * node have no place in a container.
 */
#include "engine/model/core/track/TrackGroup.h"

#include "engine/model/core/ChildNodeEdit.h"
#include "engine/model/core/track/Track.h"
#include "engine/nodes/tracks/TrackGroupNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/Relationship.h"

namespace zrv::core {

namespace {

// The item at index's place in the node's container: the items before it
// that have a node (a member whose track makes none is left out of the
// container, so list and container indexes part there).
uint64_t nodePosition(const ostrel::core::OneToManyRelationship& list, uint64_t index)
{
    // With three items of which the second has no node, list index 2 gives position 1. The item at
    // index itself is not counted, so the result is the same before and after its own node is
    // made.
    uint64_t position = 0;
    for (uint64_t i = 0; i < index && i < list.getCount(); ++i) {
        const auto* owner = dynamic_cast<const engine::NodeOwner*>(list.getItem(i));
        if (owner != nullptr && owner->getNode() != nullptr)
            ++position;
    }
    return position;
}

} // namespace

engine::EngineNodePtr TrackGroup::createNode() { return std::make_unique<TrackGroupNode>(*this); }

void TrackGroup::applyActive(bool value)
{
    TrackGroupBase::applyActive(value);
    sendMessageToNode(track_group_messages::kActiveMessage, engine::Arguments::makeBool(value));
}

void TrackGroup::prepareItemNode(::zrv::core::TrackOrTrackGroup* item)
{
    auto* groupNode = dynamic_cast<TrackGroupNode*>(getNode());
    // Without a group node or a manager nothing is made here, and the item is merely stored in the
    // list.
    if (item == nullptr || groupNode == nullptr || engine::NodeManager::forModelThread() == nullptr)
        return;
    // Read before provideNode, which makes a missing node; afterwards the two cases could not be
    // told apart. A node that existed already does not get its settings node attached again.
    const bool made = item->getNode() == nullptr;
    auto* node = dynamic_cast<TrackOrTrackGroupNode*>(item->provideNode());
    if (node == nullptr)
        return;
    if (made)
        node->attachSettingsNode();
    // The document is passed down before the children are built. A group node that has no document
    // yet leaves the item's node unattached.
    if (groupNode->getDocumentNode() != nullptr)
        node->attachToDocument(groupNode->getDocumentNode());
    node->buildChildren(true);
}

void TrackGroup::insertOwnedMainTrack(::zrv::core::TrackOrTrackGroup* item, uint64_t index)
{
    ChildNodeEdit edit(*this, track_group_messages::kMainContainer);
    TrackGroupBase::insertOwnedMainTrack(item, index);
    // This has to precede edit.added, which needs the item's node to put into the container.
    prepareItemNode(item);
    edit.added(item, nodePosition(mOwnedMainTracks, index));
}

void TrackGroup::removeOwnedMainTrack(::zrv::core::TrackOrTrackGroup* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, track_group_messages::kMainContainer);
    // The node to remove is looked up by index and not through the item argument, and an index
    // past the end announces nothing. Both lookups need the list as it was: after the base call
    // the same index would name the following track.
    if (index < getOwnedMainTrackCount())
        edit.removing(getOwnedMainTrack(index), nodePosition(mOwnedMainTracks, index));
    TrackGroupBase::removeOwnedMainTrack(item, index, deleted);
}

void TrackGroup::removeAllOwnedMainTracks()
{
    ChildNodeEdit edit(*this, track_group_messages::kMainContainer);
    edit.clearing();
    TrackGroupBase::removeAllOwnedMainTracks();
}

void TrackGroup::insertOwnedEffectTrack(::zrv::core::Track* item, uint64_t index)
{
    ChildNodeEdit edit(*this, track_group_messages::kEffectContainer);
    TrackGroupBase::insertOwnedEffectTrack(item, index);
    prepareItemNode(item);
    // The position is counted within the effect tracks alone, as they have a container of their
    // own.
    edit.added(item, nodePosition(mOwnedEffectTracks, index));
}

void TrackGroup::removeOwnedEffectTrack(::zrv::core::Track* item, uint64_t index, bool deleted)
{
    ChildNodeEdit edit(*this, track_group_messages::kEffectContainer);
    // The same order as for main tracks: look up and announce first, then change the list.
    if (index < getOwnedEffectTrackCount())
        edit.removing(getOwnedEffectTrack(index), nodePosition(mOwnedEffectTracks, index));
    TrackGroupBase::removeOwnedEffectTrack(item, index, deleted);
}

void TrackGroup::removeAllOwnedEffectTracks()
{
    ChildNodeEdit edit(*this, track_group_messages::kEffectContainer);
    edit.clearing();
    TrackGroupBase::removeAllOwnedEffectTracks();
}

} // namespace zrv::core
