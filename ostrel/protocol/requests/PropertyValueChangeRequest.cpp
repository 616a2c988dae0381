/*
 * Resolves the property id to a member of the object, then leaves the change itself to the
 * concrete class's applyToMember.
 */
#include "ostrel/protocol/requests/PropertyValueChangeRequest.h"

#include "ostrel/protocol/requests/Applying.h"

namespace ostrel::protocol {

void PropertyValueChangeRequest::applyToObject(ClientOrServer* context, core::ModelObject* object)
{
    const base::core::SmartPtr<core::Member> member = memberForRequest(object, getPropertyId(), this);
    applyToMember(context, member.get());
}

} // namespace ostrel::protocol
