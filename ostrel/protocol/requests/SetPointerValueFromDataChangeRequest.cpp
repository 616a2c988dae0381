/*
 * Decodes the carried bytes into a new object, which applyToMember then checks and sets as the
 * target.
 */
#include "ostrel/protocol/requests/SetPointerValueFromDataChangeRequest.h"

#include "ostrel/protocol/ObjectData.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueFromDataChangeRequest::newTarget(ClientOrServer* context)
{
    return decodeObjectData(getObjectData(), context);
}

} // namespace ostrel::protocol
