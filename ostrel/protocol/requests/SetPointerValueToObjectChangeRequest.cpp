/*
 * Resolves the target by id among the objects the context knows, so the property is set to that
 * object itself and not to a copy.
 */
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> SetPointerValueToObjectChangeRequest::newTarget(ClientOrServer* context)
{
    core::ModelObject* target = context->findObject(getToObjectId());
    // Throwing here keeps an unknown id from passing as null, which would clear the property.
    if (!target)
        throw InvalidRequestException(base::core::String("Object with id ") +
                                      base::core::String::valueOf(getToObjectId()) + " not found");
    return base::core::SmartPtr<core::ModelObject>(target);
}

} // namespace ostrel::protocol
