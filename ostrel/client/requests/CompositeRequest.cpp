#include "ostrel/client/requests/CompositeRequest.h"

#include "ostrel/client/ProtocolModel.h"

namespace ostrel::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    ProtocolModel::getInstance();
    const base::core::SmartPtr<CompositeRequest> request(new CompositeRequest());
    request->bindRelationships();
    return request;
}

} // namespace ostrel::protocol
