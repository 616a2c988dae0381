/*
 * Supplies the item to insert by decoding the binary object data that the request carries, using
 * the given context.
 */
#include "ostrel/protocol/requests/InsertItemFromDataChangeRequest.h"

#include "ostrel/protocol/ObjectData.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemFromDataChangeRequest::itemToInsert(ClientOrServer* context)
{
    return decodeObjectData(getObjectData(), context);
}

} // namespace ostrel::protocol
