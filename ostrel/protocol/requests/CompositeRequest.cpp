/*
 * Builds composite requests and applies received ones by handing the items to the context's
 * processResponse in list order; empty entries are skipped.
 */
#include "ostrel/protocol/requests/CompositeRequest.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolModel.h"

namespace ostrel::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    ProtocolModel::getInstance();
    const base::core::SmartPtr<CompositeRequest> request = ostrel::core::make<CompositeRequest>();
    return request;
}

void CompositeRequest::applyToClient(ClientOrServer* context)
{
    // The count is read again before each pass, so the bound follows the list if processing an
    // item changes it.
    for (uint64_t i = 0; i < getRequestCount(); ++i)
        if (core::ModelObject* item = getRequest(i))
            context->processResponse(item);
}

} // namespace ostrel::protocol
