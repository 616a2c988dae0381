/*
 * Turns one boxed model value into the protocol value that carries it, by testing its runtime
 * class branch after branch and returning from the first that fits. Boxes and vectors are matched
 * by exact class through exactly and mostly wrapped by make, while model objects and enumeration
 * values are matched by dynamic_cast, so their subclasses fit too. A list converts its elements by
 * calling toProtocolValue again with the same client. That client matters for model objects alone,
 * where it chooses between a reference and the object's bytes.
 */
#include "ostrel/client/ProtocolValues.h"

#include "ostrel/client/Client.h"
#include "ostrel/protocol/ProtocolModel.h"
#include "ostrel/protocol/values/BoolProtocolValue.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/ByteProtocolValue.h"
#include "ostrel/protocol/values/DoubleArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/EnumValueProtocolValue.h"
#include "ostrel/protocol/values/FloatArrayProtocolValue.h"
#include "ostrel/protocol/values/FloatProtocolValue.h"
#include "ostrel/protocol/values/Int16ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int16ProtocolValue.h"
#include "ostrel/protocol/values/Int32ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"
#include "ostrel/protocol/values/Int64ArrayProtocolValue.h"
#include "ostrel/protocol/values/Int64ProtocolValue.h"
#include "ostrel/protocol/values/ListProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"
#include "ostrel/protocol/values/ObjectProtocolValue.h"
#include "ostrel/protocol/values/PointerProtocolValue.h"
#include "ostrel/protocol/values/StringArrayProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"
#include "ostrel/protocol/values/UUIDProtocolValue.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/EnumValue.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <cstdint>
#include <typeinfo>
#include <vector>

namespace ostrel::client {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

namespace {

template <typename P>
SmartPtr<P> newValue()
{
    // Called for its effect, the result is dropped: the protocol model has to exist before a P is
    // constructed.
    protocol::ProtocolModel::getInstance();
    SmartPtr<P> value = ostrel::core::make<P>();
    return value;
}

template <typename P, typename V>
SmartPtr<protocol::ProtocolValue> make(const V& value)
{
    // converted holds the object until the returned pointer, made from the raw one, holds it as
    // well.
    const SmartPtr<P> converted = newValue<P>();
    converted->setValueRaw(value);
    return SmartPtr<protocol::ProtocolValue>(converted.get());
}

template <typename B>
const B* exactly(Object* value)
{
    // typeid of a dereferenced pointer gives the runtime class, so a subclass of B does not match
    // and the static_cast is exact. value must not be null: typeid would throw std::bad_typeid.
    return typeid(*value) == typeid(B) ? static_cast<const B*>(value) : nullptr;
}

} // namespace

SmartPtr<protocol::ProtocolValue> toProtocolValue(Object* value, Client* client)
{
    using namespace base::core;
    // Has to come before the first call of exactly, which dereferences value.
    if (!value)
        return SmartPtr<protocol::ProtocolValue>(newValue<protocol::NullProtocolValue>().get());
    if (auto* v = exactly<BoolObject>(value))
        return make<protocol::BoolProtocolValue>(v->getValue());
    // The cast makes V int32_t, so the narrow number is handed to setValueRaw as a 32-bit one with
    // its value unchanged; Int16 does the same.
    if (auto* v = exactly<Int8>(value))
        return make<protocol::ByteProtocolValue>(static_cast<int32_t>(v->getValue()));
    if (auto* v = exactly<Int16>(value))
        return make<protocol::Int16ProtocolValue>(static_cast<int32_t>(v->getValue()));
    if (auto* v = exactly<Int32>(value))
        return make<protocol::Int32ProtocolValue>(v->getValue());
    if (auto* v = exactly<Int64>(value))
        return make<protocol::Int64ProtocolValue>(v->getValue());
    if (auto* v = exactly<Float>(value))
        return make<protocol::FloatProtocolValue>(v->getValue());
    if (auto* v = exactly<Double>(value))
        return make<protocol::DoubleProtocolValue>(v->getValue());
    if (auto* v = exactly<Value<String>>(value))
        return make<protocol::StringProtocolValue>(v->getValue());
    if (auto* v = exactly<Value<UUID>>(value))
        return make<protocol::UUIDProtocolValue>(v->getValue());
    // The protocol side takes signed bytes. The bit pattern is kept and only the reading changes:
    // 200 becomes -56.
    if (auto* v = exactly<Vector<unsigned char>>(value)) {
        const std::vector<unsigned char>& bytes = v->getValues();
        return make<protocol::ByteArrayProtocolValue>(std::vector<int8_t>(bytes.begin(), bytes.end()));
    }
    if (auto* v = exactly<Vector<short>>(value))
        return make<protocol::Int16ArrayProtocolValue>(v->getValues());
    if (auto* v = exactly<Vector<int>>(value))
        return make<protocol::Int32ArrayProtocolValue>(v->getValues());
    // long long and int64_t are distinct types here, though equally wide, so the vector cannot be
    // passed on as it is and is copied element by element with no value changed.
    if (auto* v = exactly<Vector<long long>>(value))
        return make<protocol::Int64ArrayProtocolValue>(
            std::vector<int64_t>(v->getValues().begin(), v->getValues().end()));
    // int64_t is long here: the vectors that generated senders box.
    if (auto* v = exactly<Vector<int64_t>>(value))
        return make<protocol::Int64ArrayProtocolValue>(v->getValues());
    if (auto* v = exactly<Vector<String>>(value))
        return make<protocol::StringArrayProtocolValue>(v->getValues());
    if (auto* v = exactly<Vector<float>>(value))
        return make<protocol::FloatArrayProtocolValue>(v->getValues());
    if (auto* v = exactly<Vector<double>>(value))
        return make<protocol::DoubleArrayProtocolValue>(v->getValues());
    // The element type has to match exactly as well: a vector of SmartPtr<Object> is another class
    // and does not enter this branch.
    if (auto* v = exactly<Vector<SmartPtr<core::ModelObject>>>(value)) {
        const SmartPtr<protocol::ListProtocolValue> list = protocol::ListProtocolValue::create();
        for (const SmartPtr<core::ModelObject>& element : v->getValues()) {
            // A null element becomes a null_protocol_value instead of being skipped, so {A, null,
            // B} gives three entries and positions are kept.
            const SmartPtr<protocol::ProtocolValue> converted = toProtocolValue(element.get(), client);
            // Inserting at the current count appends: the first element goes to 0, the second to
            // 1.
            list->insertValue(converted.get(), list->getValueCount());
        }
        return SmartPtr<protocol::ProtocolValue>(list.get());
    }
    // From here on client is dereferenced, so it must not be null when value is a model object or
    // a vector holding one.
    if (auto* object = dynamic_cast<core::ModelObject*>(value)) {
        // A reference carries the object id alone, so the receiver must be able to find the object
        // by that id.
        if (client->sendsObjectsByReference(object)) {
            const SmartPtr<protocol::PointerProtocolValue> pointer = newValue<protocol::PointerProtocolValue>();
            pointer->setPointerIdRaw(object->getObjectId());
            return SmartPtr<protocol::ProtocolValue>(pointer.get());
        }
        // The whole object travels as bytes, written with the client's own options and then copied
        // to signed bytes, as for byte vectors above.
        std::vector<uint8_t> bytes;
        object->writeToBytes(bytes, client->getWriteOptions());
        const SmartPtr<protocol::ObjectProtocolValue> data = newValue<protocol::ObjectProtocolValue>();
        data->setObjectDataRaw(std::vector<int8_t>(bytes.begin(), bytes.end()));
        return SmartPtr<protocol::ProtocolValue>(data.get());
    }
    if (auto* enumValue = dynamic_cast<core::EnumValue*>(value))
        return SmartPtr<protocol::ProtocolValue>(
            protocol::EnumValueProtocolValue::create(enumValue->getEnumQualifiedName(), enumValue->getValueId()).get());
    // Reached by a vector of bool, for example. The function has no return after this, so the
    // macro must not come back.
    BASE_ILLEGAL_STATE(String("Cannot create a value object for an object of type ") + typeid(*value).name());
}

} // namespace ostrel::client
