// The relationship changes: pointer changes and releases of one-to-one
// relationships, and the edits of one-to-many lists. Each goes through the
// relationship definition's applied path.
#include "ostrel/protocol/requests/InsertItemChangeRequest.h"
#include "ostrel/protocol/requests/OneToManyRelationshipChangeRequest.h"
#include "ostrel/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "ostrel/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "ostrel/protocol/requests/RemoveItemChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueChangeRequest.h"

#include "ostrel/protocol/requests/Applying.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

namespace ostrel::protocol {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The list's index, or a refusal when the index is negative or not below
// the end (the count plus one for an insertion, the count for a removal).
uint64_t listIndex(int32_t index, uint64_t end, uint64_t count, core::Member* member, const Request* request)
{
    // The sign is tested before the cast, since -1 as a uint64_t would be a huge number. With 3
    // items an insertion passes 4 as the end, so 3 appends and 4 is refused; a removal passes 3,
    // so 2 is the last valid index.
    if (index < 0 || static_cast<uint64_t>(index) >= end)
        refuseRequest(String("Index ") + String::valueOf(index) + " lies outside the " + member->getName() +
                          " list of " + String::valueOf(static_cast<int64_t>(count)) + " items",
                      request);
    return static_cast<uint64_t>(index);
}

} // namespace

// The target is resolved and checked before applyChange runs, so a target that is missing or
// refused leaves the relationship as it was.
void SetPointerValueChangeRequest::applyToMember(ClientOrServer* context, core::Member* member)
{
    auto* definition = changedRelationshipAs<core::OneToOneRelationshipDefinition>(member, this);
    const SmartPtr<core::ModelObject> target = newTarget(context);
    // A null target, as a clearing request gives, takes this same path.
    checkNewItem(definition, member->getParent(), target.get(), dynamic_cast<core::Relationship*>(member), context,
                 this);
    definition->applyChange(member->getParent(), target.get());
}

void ReleaseItemForMoveChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    // Asking for the movable definition is what limits this request: an ordinary one-to-one member
    // is refused as the wrong kind.
    changedRelationshipAs<core::MovableOneToOneRelationshipDefinition>(member, this)
        ->releaseForMove(member->getParent());
}

void OneToManyRelationshipChangeRequest::applyToObject(ClientOrServer* context, core::ModelObject* object)
{
    // The SmartPtr holds the member until applyToMember returns, as that call gets only the raw
    // pointer.
    const SmartPtr<core::Member> member = memberForRequest(object, getRelationshipId(), this);
    applyToMember(context, member.get());
}

void InsertItemChangeRequest::applyToMember(ClientOrServer* context, core::Member* member)
{
    auto* definition = changedRelationshipAs<core::OneToManyRelationshipDefinition>(member, this);
    core::ModelObject* owner = member->getParent();
    const uint64_t count = definition->getCount(owner);
    const uint64_t index = listIndex(getInsertIndex(), count + 1, count, member, this);
    // The index is checked before the item is looked up or decoded, so a bad index is refused
    // without that work.
    const SmartPtr<core::ModelObject> item = itemToInsert(context);
    checkNewItem(definition, owner, item.get(), nullptr, context, this);
    definition->insertItem(owner, item.get(), index);
}

void RemoveItemChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    auto* definition = changedRelationshipAs<core::OneToManyRelationshipDefinition>(member, this);
    core::ModelObject* owner = member->getParent();
    const uint64_t count = definition->getCount(owner);
    const uint64_t index = listIndex(getIndexToRemove(), count, count, member, this);
    // Keeps the item alive while the list lets go of it.
    const SmartPtr<core::ModelObject> item(definition->getItem(owner, index));
    // deletesItem() is virtual, so a derived request deletes the item through this same path.
    definition->removeItem(owner, item.get(), index, deletesItem());
}

void RemoveAllItemsChangeRequest::applyToMember(ClientOrServer*, core::Member* member)
{
    auto* definition = changedRelationshipAs<core::OneToManyRelationshipDefinition>(member, this);
    // The true asks for the items to be deleted as well, which a single removal leaves to
    // deletesItem().
    definition->removeAllItems(member->getParent(), true);
}

} // namespace ostrel::protocol
