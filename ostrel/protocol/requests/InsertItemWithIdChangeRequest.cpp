/*
 * Resolves the item to insert through the context by its object id, so no new object is made here.
 * An unknown id raises InvalidRequestException; a found object is returned in a SmartPtr, which
 * holds it while the caller works with it.
 */
#include "ostrel/protocol/requests/InsertItemWithIdChangeRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemWithIdChangeRequest::itemToInsert(ClientOrServer* context)
{
    core::ModelObject* item = context->findObject(getObjectIdToInsert());
    if (!item)
        throw InvalidRequestException(base::core::String("No object with id ") +
                                      base::core::String::valueOf(getObjectIdToInsert()) +
                                      " found to insert into 1-many relationship");
    return base::core::SmartPtr<core::ModelObject>(item);
}

} // namespace ostrel::protocol
