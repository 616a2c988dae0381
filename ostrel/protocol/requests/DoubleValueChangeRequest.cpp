/*
 * Builds a double change request in one call: the protocol model is obtained before the request is
 * made, then the object id, property id and value go in through the raw setters.
 */
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"

#include "ostrel/protocol/ProtocolModel.h"

namespace ostrel::protocol {

base::core::SmartPtr<DoubleValueChangeRequest> DoubleValueChangeRequest::create(int32_t objectId, int32_t propertyId,
                                                                                double value)
{
    ProtocolModel::getInstance();
    const base::core::SmartPtr<DoubleValueChangeRequest> request = ostrel::core::make<DoubleValueChangeRequest>();
    request->setObjectIdAttributeRaw(objectId);
    request->setPropertyIdRaw(propertyId);
    request->setValueRaw(value);
    return request;
}

} // namespace ostrel::protocol
