/*
 * Supplies the item to insert by decoding the JSON object data that the request carries, using the
 * given context.
 */
#include "ostrel/protocol/requests/InsertItemFromJSONDataChangeRequest.h"

#include "ostrel/protocol/ObjectData.h"

namespace ostrel::protocol {

base::core::SmartPtr<core::ModelObject> InsertItemFromJSONDataChangeRequest::itemToInsert(ClientOrServer* context)
{
    return decodeObjectJSON(getObjectData(), context);
}

} // namespace ostrel::protocol
