/*
 * Passes changes of a client's model objects on to that client for sending. install registers a
 * lookup that leads from an object to the recorder of its client. Numbers, bools and strings then
 * go to the client's reduction buffer, while enumeration values and int32 arrays go to the client
 * itself. Every other kind ends in notYetSent, which sends nothing and prints one line per kind.
 */
#include "ostrel/client/link/ClientChangeRecorder.h"

#include "ostrel/client/link/Client.h"

#include "ostrel/core/AttributeDefinition.h"
#include "ostrel/core/EnumValue.h"

#include "base/core/Streams.h"

#include <mutex>
#include <set>
#include <string>

namespace ostrel::client {

namespace {
// Null means that no client was found for the object, so users of the lookup have to accept a null
// recorder.
core::ChangeRecorder* recorderOf(core::ModelObject* object)
{
    Client* client = Client::getClientForObject(object);
    return client ? client->getChangeRecorder() : nullptr;
}
} // namespace

void ClientChangeRecorder::install()
{
    // However many clients or threads call install, the lookup is set once, and a concurrent
    // caller returns only after it is set.
    static std::once_flag once;
    std::call_once(once, [] { core::setChangeRecorderLookup(&recorderOf); });
}

// Without a reduction buffer the change is dropped with no message. The static_cast is unchecked,
// so definition must really be of the class named by Typed: recordInt32 needs an
// Int32AttributeDefinition. The buffer compares value with the stored one, so the call has to come
// before the setter stores.
#define OSTREL_RECORD_VALUE(Method, Type, Typed, Add)                                                   \
    void ClientChangeRecorder::Method(core::ModelObject* object, core::AttributeDefinition* definition,     \
                                      Type value)                                                            \
    {                                                                                                        \
        if (protocol::ProtocolReductionBuffer* buffer = mClient->getReductionBuffer())                       \
            buffer->Add(object, static_cast<core::Typed*>(definition), value);                          \
    }
OSTREL_RECORD_VALUE(recordBool, bool, BoolAttributeDefinition, addBoolValueChange)
OSTREL_RECORD_VALUE(recordInt32, int32_t, Int32AttributeDefinition, addInt32ValueChange)
OSTREL_RECORD_VALUE(recordInt64, int64_t, Int64AttributeDefinition, addInt64ValueChange)
OSTREL_RECORD_VALUE(recordFloat, float, FloatAttributeDefinition, addFloatValueChange)
OSTREL_RECORD_VALUE(recordDouble, double, DoubleAttributeDefinition, addDoubleValueChange)
OSTREL_RECORD_VALUE(recordString, const base::core::String&, StringAttributeDefinition, addStringValueChange)
#undef OSTREL_RECORD_VALUE

void ClientChangeRecorder::recordEnum(core::ModelObject* object, core::AttributeDefinition* definition,
                                      core::EnumValue* value)
{
    // A null has no value id to send, and the test must precede the call of getValueId below.
    if (!value) {
        notYetSent("null enumeration value");
        return;
    }
    mClient->addEnumValueChange(object, definition, value->getValueId());
}

void ClientChangeRecorder::recordArray(core::ModelObject* object, core::AttributeDefinition* definition,
                                       const std::vector<int32_t>& value)
{
    // Of the recordArray overloads this is the one that sends; the others report their kind.
    mClient->addInt32ArrayValueChange(object, definition, value);
}

void ClientChangeRecorder::recordUUID(core::ModelObject*, core::AttributeDefinition*, const base::core::UUID&)
{
    notYetSent("UUID");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<int8_t>&)
{
    notYetSent("byte array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<int16_t>&)
{
    notYetSent("int16 array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<int64_t>&)
{
    notYetSent("int64 array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<float>&)
{
    notYetSent("float array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<double>&)
{
    notYetSent("double array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*, const std::vector<bool>&)
{
    notYetSent("bool array");
}
void ClientChangeRecorder::recordArray(core::ModelObject*, core::AttributeDefinition*,
                                       const std::vector<base::core::String>&)
{
    notYetSent("string array");
}
// Reported whatever the target is, null included.
void ClientChangeRecorder::recordTarget(core::ModelObject*, core::OneToOneRelationship*, core::ModelObject*)
{
    notYetSent("pointer");
}
void ClientChangeRecorder::recordInvocation(core::ModelObject*, core::OperationDefinition*,
                                            const std::vector<base::core::SmartPtr<base::core::Object>>&, bool)
{
    notYetSent("operation invocation");
}

// mutex and set are shared by all recorders of the process: a UUID change on a second client
// prints nothing if the first has already reported one.
void ClientChangeRecorder::notYetSent(const char* kind)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> guard(mutex);
    // insert reports true only for a new entry. The set holds strings, so kinds are compared by
    // text and not by pointer. Printing happens under the lock, so messages from several threads
    // do not run into each other.
    if (reported.insert(kind).second)
        base::core::getErrorStream().println(base::core::String("Changes of this kind are not sent to the server yet: ") +
                                             base::core::String(kind));
}

} // namespace ostrel::client
