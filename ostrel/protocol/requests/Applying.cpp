/*
 * Validates change requests against the model and edits nothing itself. A caller finds the member
 * by id, narrows its definition to an attribute or relationship, and checks an item before it is
 * put into a containment. Each refusal ends in refuseRequest, which throws, so a normal return
 * means that the check passed.
 */
#include "ostrel/protocol/requests/Applying.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/requests/Request.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <unordered_set>
#include <vector>

namespace ostrel::protocol {

using base::core::SmartPtr;
using base::core::String;

void refuseRequest(const String& message, const Request* request)
{
    throw InvalidRequestException(message + ". Change request: " + request->describe());
}

SmartPtr<core::Member> memberForRequest(core::ModelObject* object, int32_t memberId, const Request* request)
{
    SmartPtr<core::Member> member = object->getMember(memberId);
    if (!member)
        refuseRequest(String("Unsupported operation: No member with id ") + String::valueOf(memberId) +
                          " exists on the client for an object of type " +
                          object->getClassDefinition()->getQualifiedName(),
                      request);
    return member;
}

namespace {

[[noreturn]] void refuseFixed(core::Member* member, const Request* request)
{
    refuseRequest(String("The ") + member->getName() + " member is not changed by the user interface", request);
}

} // namespace

void refuseWrongKind(core::Member* member, const Request* request)
{
    refuseRequest(String("A change of the wrong kind for the ") + member->getName() + " member", request);
}

core::AttributeDefinition* changedAttribute(core::Member* member, const Request* request)
{
    // The cast gives null when the member is of another kind. The refusal throws, so the
    // definition is not null in the lines below.
    auto* definition = dynamic_cast<core::AttributeDefinition*>(member->getDefinition());
    if (!definition)
        refuseWrongKind(member, request);
    if (!definition->acceptsChanges())
        refuseFixed(member, request);
    return definition;
}

core::RelationshipDefinition* changedRelationship(core::Member* member, const Request* request)
{
    auto* definition = dynamic_cast<core::RelationshipDefinition*>(member->getDefinition());
    if (!definition)
        refuseWrongKind(member, request);
    if (!definition->acceptsChanges())
        refuseFixed(member, request);
    return definition;
}

void checkNewItem(core::RelationshipDefinition* definition, core::ModelObject* owner, core::ModelObject* item,
                  const core::Relationship* holder, ClientOrServer* context, const Request* request)
{
    // Only containment restricts where an item may be; a null item or a plain reference passes
    // unchecked.
    if (!item || !definition->isContainment())
        return;
    const String which = String("The object with id ") + String::valueOf(item->getObjectId());
    // Prevents a containment cycle. The walk starts at the owner itself, so putting an object into
    // itself is refused too. If A contains B, putting A into B visits B, then A, and refuses.
    for (const core::ModelObject* o = owner; o; o = o->getParent())
        if (o == item)
            refuseRequest(which + " contains the object of " + definition->getName() + " and cannot be put into it",
                          request);
    if (const core::Relationship* link = item->getOwnerLink()) {
        // The item already sits in this very relationship, so it is no newcomer and the id check
        // is skipped.
        if (link == holder)
            return;
        refuseRequest(which + " is already contained elsewhere and cannot be put into " + definition->getName(),
                      request);
    }
    std::vector<core::ModelObject*> subtree{item};
    item->getAllContainedObjects(subtree);
    std::unordered_set<int32_t> ids;
    for (core::ModelObject* o : subtree) {
        // Objects made by the engine carry 0 and share one entry.
        const int32_t id = o->getObjectId();
        if (id == 0)
            continue;
        const core::ModelObject* filed = context->findObject(id);
        // Finding the object itself under its id is fine; finding another one is a clash. The set
        // catches what the lookup may not: two objects within the subtree that share an id, such
        // as 5 and 5, where the second insert fails.
        if ((filed && filed != o) || !ids.insert(id).second)
            refuseRequest(String("Object id ") + String::valueOf(id) + " is already in use", request);
    }
}

} // namespace ostrel::protocol
