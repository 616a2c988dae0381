#pragma once

#include "ostrel_protocol/InvokeOperationRequestBase.h"

#include "base/core/object/Object.h"

#include <cstdint>

namespace ostrel::core {
class ModelObject;
class OperationDefinition;
} // namespace ostrel::core

namespace ostrel::protocol {

class ClientOrServer;

// invoke_operation_request (39): calls an operation of the object with the
// arguments in list order.
class InvokeOperationRequest : public InvokeOperationRequestBase {
public:
    // Invokes the operation member with operation_id with the arguments
    // converted in order; the result is dropped. An id that names no operation
    // is refused.
    void applyToObject(ClientOrServer* context, core::ModelObject* object) override;

    // A new request for the call of the operation on the object, in a block of
    // the small-object pool; see setInvocation.
    static base::core::SmartPtr<InvokeOperationRequest>
    create(core::ModelObject* object, core::OperationDefinition* operation,
           const base::core::SmartPtr<base::core::Object>* arguments, uint64_t count, ClientOrServer* context);

    // Names the object (its object id) and the operation (its member id) and
    // appends the count arguments, each converted by the context; a null
    // argument becomes a null_protocol_value, so no item is ever empty.
    void setInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                       const base::core::SmartPtr<base::core::Object>* arguments, uint64_t count,
                       ClientOrServer* context);
};

} // namespace ostrel::protocol
