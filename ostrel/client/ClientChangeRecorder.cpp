/*
 * Turns changes and calls recorded on model objects into protocol requests in the reduction buffer
 * of the client that serves the object. A lookup registered once per process leads from an object
 * to its client's recorder, and the recorder asks its client for the buffer when it needs it,
 * because there is none before login; a change recorded then is dropped without a message. Bools,
 * numbers and strings go through the buffer's typed adds, where they may merge, while enums,
 * UUIDs, arrays and pointer targets join the ordered queue. A synchronous call skips the
 * recorder's own buffering step and waits for its answer through the client.
 */
#include "ostrel/client/ClientChangeRecorder.h"

#include "ostrel/client/Client.h"
#include "ostrel/protocol/requests/BoolArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/ByteArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/EnumValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "ostrel/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "ostrel/protocol/requests/StringArrayValueChangeRequest.h"
#include "ostrel/protocol/requests/UUIDValueChangeRequest.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/EnumValue.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <mutex>

namespace ostrel::client {

using base::core::SmartPtr;

namespace {
// Runs for a lookup on some object, so the client is found anew from the object and several
// clients can share one process. Null means that no client serves the object. The recorder
// returned belongs to the client, so a caller must not keep it beyond the client's life.
core::ChangeRecorder* recorderOf(core::ModelObject* object)
{
    Client* client = Client::getClientForObject(object);
    return client ? client->getChangeRecorder() : nullptr;
}
} // namespace

void ClientChangeRecorder::install()
{
    // The flag is static, so later calls from whatever client or thread leave the first
    // registration in place. The registered function holds no client, which is why one
    // registration is enough for all of them.
    static std::once_flag once;
    std::call_once(once, [] { core::setChangeRecorderLookup(&recorderOf); });
}

// The cast to the typed definition is unchecked: the caller must pass a definition of the kind the
// method is named for, or the buffer reads the attribute through the wrong type. The buffer, not
// this method, decides whether the value may merge with an earlier one.
#define OSTREL_RECORD_VALUE(Method, Type, Typed, Add)                                                                  \
    void ClientChangeRecorder::Method(core::ModelObject* object, core::AttributeDefinition* definition, Type value)    \
    {                                                                                                                  \
        if (ProtocolReductionBuffer* buffer = mClient->getReductionBuffer())                                           \
            buffer->Add(object, static_cast<core::Typed*>(definition), value);                                         \
    }
OSTREL_RECORD_VALUE(recordBool, bool, BoolAttributeDefinition, addBoolValueChange)
OSTREL_RECORD_VALUE(recordInt32, int32_t, Int32AttributeDefinition, addInt32ValueChange)
OSTREL_RECORD_VALUE(recordInt64, int64_t, Int64AttributeDefinition, addInt64ValueChange)
OSTREL_RECORD_VALUE(recordFloat, float, FloatAttributeDefinition, addFloatValueChange)
OSTREL_RECORD_VALUE(recordDouble, double, DoubleAttributeDefinition, addDoubleValueChange)
OSTREL_RECORD_VALUE(recordString, const base::core::String&, StringAttributeDefinition, addStringValueChange)
#undef OSTREL_RECORD_VALUE

template <typename R, typename V>
void ClientChangeRecorder::recordOrdered(core::ModelObject* object, core::MemberDefinition* definition, const V& value)
{
    // The request is built from ids, not from the object and definition pointers. Since these
    // requests never merge, setting the same member twice between two flushes sends both values,
    // in that order.
    if (ProtocolReductionBuffer* buffer = mClient->getReductionBuffer())
        buffer->addOrderedChange<R>(object->getObjectId(), definition->getMemberId(), value);
}

void ClientChangeRecorder::recordEnum(core::ModelObject* object, core::AttributeDefinition* definition,
                                      core::EnumValue* value)
{
    // The request carries a value id; there is none for "unset".
    if (!value) {
        // This check comes before the buffer is fetched, so an unset value is reported even before
        // login. The server keeps its former value, as no request goes out.
        base::core::report(base::core::String("Not sent: ") + definition->getName() + " cannot be set to no value");
        return;
    }
    ProtocolReductionBuffer* buffer = mClient->getReductionBuffer();
    if (!buffer)
        return;
    // Precedes the making of the request, as in recordTarget; keep this order where a request
    // object is made by hand.
    useProtocolModel();
    SmartPtr<protocol::EnumValueChangeRequest> request = ostrel::core::make<protocol::EnumValueChangeRequest>();
    request->setObjectIdAttributeRaw(object->getObjectId());
    request->setPropertyIdRaw(definition->getMemberId());
    request->setEnumValueIdRaw(value->getValueId());
    // The buffer stores a counted pointer of its own, so the request outlives the local one that
    // ends with this method.
    buffer->addOrderedRequest(request.get());
}

void ClientChangeRecorder::recordUUID(core::ModelObject* object, core::AttributeDefinition* definition,
                                      const base::core::UUID& value)
{
    // A UUID has no merging table in the buffer, so it takes the ordered path whatever the
    // definition says about being reducible.
    recordOrdered<protocol::UUIDValueChangeRequest>(object, definition, value);
}

// Request is a macro parameter, so the name after protocol:: is replaced too: the int8_t line
// below yields recordOrdered<protocol::ByteArrayValueChangeRequest>, not the base class. The
// overloads differ only in the vector's element type, so a new element type needs a line here and
// a declaration in the header.
#define OSTREL_RECORD_ARRAY(T, Request)                                                                                \
    void ClientChangeRecorder::recordArray(core::ModelObject* object, core::AttributeDefinition* definition,           \
                                           const std::vector<T>& value)                                                \
    {                                                                                                                  \
        recordOrdered<protocol::Request>(object, definition, value);                                                   \
    }
OSTREL_RECORD_ARRAY(int8_t, ByteArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(int16_t, Int16ArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(int32_t, Int32ArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(int64_t, Int64ArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(float, FloatArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(double, DoubleArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(bool, BoolArrayValueChangeRequest)
OSTREL_RECORD_ARRAY(base::core::String, StringArrayValueChangeRequest)
#undef OSTREL_RECORD_ARRAY

void ClientChangeRecorder::recordTarget(core::ModelObject* object, core::OneToOneRelationship* holder,
                                        core::ModelObject* target)
{
    ProtocolReductionBuffer* buffer = mClient->getReductionBuffer();
    if (!buffer)
        return;
    useProtocolModel();
    // A relationship is addressed by its member id in the same property id field that attributes
    // use.
    const int32_t relationshipId = holder->getDefinition()->getMemberId();
    // The two cases need different request types because a null target has no object id to send.
    // Both go through the ordered queue, so setting a target and then clearing it reaches the
    // server as those two steps.
    if (target) {
        SmartPtr<protocol::SetPointerValueToObjectChangeRequest> request =
            ostrel::core::make<protocol::SetPointerValueToObjectChangeRequest>();
        request->setObjectIdAttributeRaw(object->getObjectId());
        request->setPropertyIdRaw(relationshipId);
        request->setToObjectIdRaw(target->getObjectId());
        buffer->addOrderedRequest(request.get());
    } else {
        SmartPtr<protocol::SetPointerValueToNullChangeRequest> request =
            ostrel::core::make<protocol::SetPointerValueToNullChangeRequest>();
        request->setObjectIdAttributeRaw(object->getObjectId());
        request->setPropertyIdRaw(relationshipId);
        buffer->addOrderedRequest(request.get());
    }
}

void ClientChangeRecorder::recordInvocation(core::ModelObject* object, core::OperationDefinition* operation,
                                            const std::vector<SmartPtr<base::core::Object>>& arguments,
                                            bool synchronous)
{
    // The generated senders answer nothing, so a synchronous call's answer
    // ends here; engine code that needs it calls invokeOperationSync.
    if (synchronous) {
        // Runs the manager's loop until the answer arrives or the wait ends, so other actions can
        // change the model before this returns. A null result, which also stands for a failed or
        // timed-out call, is not told apart here.
        mClient->invokeOperationSync(object, operation, arguments.data(), arguments.size());
        return;
    }
    // Only queues the call; it leaves with the next flush. The client is passed as the context for
    // building the request from the arguments.
    if (ProtocolReductionBuffer* buffer = mClient->getReductionBuffer())
        buffer->addOperationInvocation(object, operation, arguments.data(), arguments.size(), mClient);
}

} // namespace ostrel::client
