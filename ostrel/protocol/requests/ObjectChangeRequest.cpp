/*
 * Finds the object that a change names by its id and passes it to applyToObject for the change
 * itself. An id that the context cannot find is refused before that, with the text from
 * describe(), to which this class adds the object id.
 */
#include "ostrel/protocol/requests/ObjectChangeRequest.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/requests/Applying.h"

#include "ostrel/core/objects/ModelObject.h"

namespace ostrel::protocol {

using base::core::String;

String ObjectChangeRequest::describe() const
{
    return Request::describe() + " objectId = " + String::valueOf(getObjectIdAttribute());
}

void ObjectChangeRequest::applyToClient(ClientOrServer* context)
{
    core::ModelObject* object = context->findObject(getObjectIdAttribute());
    if (!object)
        refuseRequest(String("Unsupported operation: No object with id ") + String::valueOf(getObjectIdAttribute()) +
                          " exists on the client",
                      this);
    // The object stays alive while the request changes it.
    const base::core::SmartPtr<core::ModelObject> held(object);
    applyToObject(context, object);
}

} // namespace ostrel::protocol
