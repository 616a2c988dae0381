/*
 * Decodes the carried JSON text into a new object, which applyToMember then checks and sets as the
 * target.
 */
#include "ostrel/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"

#include "ostrel/protocol/ObjectData.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueFromJSONDataChangeRequest::newTarget(ClientOrServer* context)
{
    return decodeObjectJSON(getObjectData(), context);
}

} // namespace ostrel::protocol
