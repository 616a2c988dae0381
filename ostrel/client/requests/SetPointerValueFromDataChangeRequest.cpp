#include "ostrel/client/requests/SetPointerValueFromDataChangeRequest.h"

#include "ostrel/client/ObjectData.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueFromDataChangeRequest::newTarget(ClientOrServer* context)
{
    return decodeObjectData(getObjectData(), context);
}

} // namespace ostrel::protocol
