/*
 * Carries an operation call in both directions. To send one, create() makes the request and
 * setInvocation() turns model arguments into protocol values; to apply one, applyToObject() finds
 * the operation by its member id, turns the values back in the same order and invokes it. The
 * context does the conversion on sending, may turn the call down on applying, and is told when an
 * admitted call is over.
 */
#include "ostrel/protocol/requests/InvokeOperationRequest.h"

#include "ostrel/protocol/ProtocolModel.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Operation.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/requests/Applying.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ProtocolValue.h"

#include "base/core/object/Assert.h"

namespace ostrel::protocol {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

SmartPtr<InvokeOperationRequest> InvokeOperationRequest::create(core::ModelObject* object,
                                                                core::OperationDefinition* operation,
                                                                const SmartPtr<Object>* arguments, uint64_t count,
                                                                ClientOrServer* context)
{
    ProtocolModel::getInstance();
    const SmartPtr<InvokeOperationRequest> request = ostrel::core::make<InvokeOperationRequest>();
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
            // Only an argument that is not null needs the context, so a call without arguments, or
            // with nulls alone, can be built without one.
            if (!context)
                BASE_ILLEGAL_STATE("Operation arguments need a context that converts them");
            value = context->toProtocolValue(arguments[i].get());
        }
        // This also covers an argument that the context converted to null. Positions are kept
        // either way: the arguments (5, null, 7) give three items, the second a
        // null_protocol_value.
        if (!value) {
            SmartPtr<NullProtocolValue> null = ostrel::core::make<NullProtocolValue>();
            value = null;
        }
        // Inserting at the current count appends. Items already in the list stay in front, so a
        // second setInvocation on the same request would add to them.
        insertArgument(value.get(), getArgumentCount());
    }
}

void InvokeOperationRequest::applyToObject(ClientOrServer* context, core::ModelObject* object)
{
    const SmartPtr<core::Member> member = memberForRequest(object, getOperationId(), this);
    auto* operation = dynamic_cast<core::Operation*>(member.get());
    if (!operation)
        refuseRequest(String("The member with id ") + String::valueOf(getOperationId()) + " of an object of type " +
                          object->getClassDefinition()->getQualifiedName() + " is not an operation",
                      this);
    // The vector gets its full size first, so an empty list item leaves a null in its slot and
    // later arguments keep their positions.
    std::vector<SmartPtr<Object>> arguments(getArgumentCount());
    for (uint64_t i = 0; i < arguments.size(); ++i)
        if (ProtocolValue* argument = getArgument(i))
            arguments[i] = argument->toModelValue(context);
    const core::OperationDefinition& definition = *operation->getOperationDefinition();
    // The context can turn the call down once the arguments are converted; without a context the
    // call goes ahead. This return comes before applied is constructed, so invocationApplied is
    // not called for a call that was turned down.
    if (context != nullptr && !context->admitInvocation(object, definition, arguments.size()))
        return;
    // Told also when the call raises.
    struct Applied {
        ClientOrServer* context;
        core::ModelObject* object;
        const core::OperationDefinition& definition;
        ~Applied()
        {
            if (context != nullptr)
                context->invocationApplied(object, definition);
        }
    } applied{context, object, definition};
    operation->invoke(arguments);
}

} // namespace ostrel::protocol
