// What the request classes share when they apply a received request: the
// refusals, raised as InvalidRequestException before anything changes, and
// the lookups that check what the peer names against the mirrored model.
#pragma once

#include "ostrel/core/objects/Member.h"

#include "base/core/text/String.h"

#include <cstdint>

namespace ostrel::core {
class AttributeDefinition;
class ModelObject;
class Relationship;
class RelationshipDefinition;
} // namespace ostrel::core

namespace ostrel::protocol {

class ClientOrServer;
class Request;

// Raises InvalidRequestException with the message, ". Change request: " and
// the request's text.
[[noreturn]] void refuseRequest(const base::core::String& message, const Request* request);

// The object's member with the id; none: "Unsupported operation: No member
// with id <id> exists on the client for an object of type <class>".
base::core::SmartPtr<core::Member> memberForRequest(core::ModelObject* object, int32_t memberId,
                                                    const Request* request);

// "A change of the wrong kind for the <name> member".
[[noreturn]] void refuseWrongKind(core::Member* member, const Request* request);

// The member's definition as the kind the request changes, with the applied
// path; a member of another kind, or one that the user interface does not
// change (a fixed member), is refused.
core::AttributeDefinition* changedAttribute(core::Member* member, const Request* request);
core::RelationshipDefinition* changedRelationship(core::Member* member, const Request* request);

// The reader's containment rule for a change from the peer: before a
// containing ("strong") relationship of owner takes item, refuse an item that
// a container already holds (holder itself excepted: a one-to-one keeping its
// target), the owner or one of its ancestors (the tree would hold itself),
// and an item whose subtree carries an object id that the mirrored model
// files for another object, or one id twice. Other relationships take any
// item.
void checkNewItem(core::RelationshipDefinition* definition, core::ModelObject* owner, core::ModelObject* item,
                  const core::Relationship* holder, ClientOrServer* context, const Request* request);

template <typename Definition>
Definition* changedAttributeAs(core::Member* member, const Request* request)
{
    auto* definition = dynamic_cast<Definition*>(changedAttribute(member, request));
    if (!definition)
        refuseWrongKind(member, request);
    return definition;
}

template <typename Definition>
Definition* changedRelationshipAs(core::Member* member, const Request* request)
{
    auto* definition = dynamic_cast<Definition*>(changedRelationship(member, request));
    if (!definition)
        refuseWrongKind(member, request);
    return definition;
}

} // namespace ostrel::protocol
