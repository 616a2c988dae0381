#include "ostrel/protocol/requests/Applying.h"

#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/requests/Request.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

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

} // namespace ostrel::protocol
