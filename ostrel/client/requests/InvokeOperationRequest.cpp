#include "ostrel/client/requests/InvokeOperationRequest.h"

#include "ostrel/client/ProtocolModel.h"

#include "ostrel/client/ClientOrServer.h"
#include "ostrel/client/values/NullProtocolValue.h"
#include "ostrel/client/values/ProtocolValue.h"
#include "ostrel/core/ModelObject.h"
#include "ostrel/core/OperationDefinition.h"

#include "base/core/Assert.h"

namespace ostrel::protocol {

using base::core::Object;
using base::core::SmartPtr;

SmartPtr<InvokeOperationRequest> InvokeOperationRequest::create(core::ModelObject* object,
                                                                core::OperationDefinition* operation,
                                                                const SmartPtr<Object>* arguments, uint64_t count,
                                                                ClientOrServer* context)
{
    ProtocolModel::getInstance();
    const SmartPtr<InvokeOperationRequest> request(new InvokeOperationRequest());
    request->bindRelationships();
    request->setInvocation(object, operation, arguments, count, context);
    return request;
}

void InvokeOperationRequest::setInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                                           const SmartPtr<Object>* arguments, uint64_t count, ClientOrServer* context)
{
    setObjectIdAttributeRaw(object->getObjectId());
    setOperationIdRaw(operation->getMemberId());
    for (uint64_t i = 0; i < count; ++i) {
        SmartPtr<ProtocolValue> value;
        if (arguments[i]) {
            if (!context)
                BASE_ILLEGAL_STATE("Operation arguments need a context that converts them");
            value = context->toProtocolValue(arguments[i].get());
        }
        if (!value) {
            SmartPtr<NullProtocolValue> null(new NullProtocolValue());
            null->bindRelationships();
            value = null;
        }
        insertArgument(value.get(), getArgumentCount());
    }
}

} // namespace ostrel::protocol
