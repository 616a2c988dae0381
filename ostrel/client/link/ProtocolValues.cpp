/*
 * Converts operation values both ways for the link. Outgoing values are chosen by the exact class
 * of the box, incoming ones by a dynamic_cast on the protocol class. Model objects travel as ids,
 * and the client turns an id back into an object on the way in. The two directions differ in what
 * they accept and in how they fail: an outgoing value of an unknown kind is an illegal state, an
 * incoming one becomes null.
 */
#include "ostrel/client/link/ProtocolValues.h"

#include "ostrel/client/link/Client.h"
#include "ostrel/client/ProtocolModel.h"
#include "ostrel/client/values/BoolProtocolValue.h"
#include "ostrel/client/values/ByteProtocolValue.h"
#include "ostrel/client/values/DoubleProtocolValue.h"
#include "ostrel/client/values/FloatProtocolValue.h"
#include "ostrel/client/values/Int16ProtocolValue.h"
#include "ostrel/client/values/Int32ArrayProtocolValue.h"
#include "ostrel/client/values/Int32ProtocolValue.h"
#include "ostrel/client/values/Int64ProtocolValue.h"
#include "ostrel/client/values/ListProtocolValue.h"
#include "ostrel/client/values/NullProtocolValue.h"
#include "ostrel/client/values/PointerProtocolValue.h"
#include "ostrel/client/values/StringProtocolValue.h"
#include "ostrel/client/values/UUIDProtocolValue.h"

#include "ostrel/core/ModelObject.h"

#include "base/core/Assert.h"
#include "base/core/Boxed.h"
#include "base/core/UUID.h"

#include <iostream>
#include <typeinfo>

namespace ostrel::client {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

namespace {

// The steps keep their order: the protocol model exists before P is constructed, and relationships
// are bound before the value is set. Code below that builds a protocol value by hand repeats the
// same order.
template <typename P, typename V>
SmartPtr<protocol::ProtocolValue> make(const V& value)
{
    protocol::ProtocolModel::getInstance();
    SmartPtr<P> converted(new P());
    converted->bindRelationships();
    converted->setValueRaw(value);
    return SmartPtr<protocol::ProtocolValue>(converted.get());
}

// Null unless the runtime class is B itself; subclasses are refused. value must not be null, since
// typeid would throw std::bad_typeid.
template <typename B>
const B* exactly(Object* value)
{
    return typeid(*value) == typeid(B) ? static_cast<const B*>(value) : nullptr;
}

} // namespace

SmartPtr<protocol::ProtocolValue> toProtocolValue(Object* value, Client* client)
{
    using namespace base::core;
    // Tested first because exactly dereferences value. make cannot be used here: it calls
    // setValueRaw, and there is no value to set.
    if (!value) {
        protocol::ProtocolModel::getInstance();
        SmartPtr<protocol::NullProtocolValue> none(new protocol::NullProtocolValue());
        none->bindRelationships();
        return SmartPtr<protocol::ProtocolValue>(none.get());
    }
    if (auto* v = exactly<BoolObject>(value))
        return make<protocol::BoolProtocolValue>(v->getValue());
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
    // The one vector class accepted here; a vector of strings or floats runs on to the illegal
    // state at the end.
    if (auto* v = exactly<Vector<int>>(value))
        return make<protocol::Int32ArrayProtocolValue>(v->getValues());
    // An object is sent by its id in every case, so the receiver must already know it. client
    // plays no part in that choice.
    if (auto* object = dynamic_cast<core::ModelObject*>(value)) {
        protocol::ProtocolModel::getInstance();
        SmartPtr<protocol::PointerProtocolValue> pointer(new protocol::PointerProtocolValue());
        pointer->bindRelationships();
        pointer->setPointerIdRaw(object->getObjectId());
        (void)client;
        return SmartPtr<protocol::ProtocolValue>(pointer.get());
    }
    BASE_ILLEGAL_STATE(String("Cannot create a value object for an object of type ") + typeid(*value).name());
}

// A null result has several causes: a null input, a null_protocol_value, an unhandled class or an
// unknown object id. The caller cannot tell them apart from the result.
SmartPtr<Object> toModelValue(protocol::ProtocolValue* value, Client* client)
{
    using namespace base::core;
    using namespace ostrel::protocol;
    if (!value)
        return nullptr;
    if (auto* v = dynamic_cast<BoolProtocolValue*>(value))
        return SmartPtr<Object>(BoolObject::valueOf(v->getValue()));
    // Undoes the widening done in toProtocolValue. Numbers that came from an Int8 return
    // unchanged, whereas 300 would keep its low 8 bits and become 44. The Int16 branch narrows in
    // the same way.
    if (auto* v = dynamic_cast<ByteProtocolValue*>(value))
        return SmartPtr<Object>(new Int8(static_cast<int8_t>(v->getValue())));
    if (auto* v = dynamic_cast<Int16ProtocolValue*>(value))
        return SmartPtr<Object>(new Int16(static_cast<int16_t>(v->getValue())));
    if (auto* v = dynamic_cast<Int32ProtocolValue*>(value))
        return SmartPtr<Object>(new Int32(v->getValue()));
    if (auto* v = dynamic_cast<Int64ProtocolValue*>(value))
        return SmartPtr<Object>(new Int64(v->getValue()));
    if (auto* v = dynamic_cast<FloatProtocolValue*>(value))
        return SmartPtr<Object>(new Float(v->getValue()));
    if (auto* v = dynamic_cast<DoubleProtocolValue*>(value))
        return SmartPtr<Object>(new Double(v->getValue()));
    if (auto* v = dynamic_cast<StringProtocolValue*>(value))
        return SmartPtr<Object>(new Value<String>(v->getValue()));
    if (auto* v = dynamic_cast<UUIDProtocolValue*>(value))
        return SmartPtr<Object>(new Value<UUID>(v->getValue()));
    if (auto* v = dynamic_cast<Int32ArrayProtocolValue*>(value))
        return SmartPtr<Object>(new Vector<int>(v->getValue()));
    // Elements are converted recursively and a null result is still pushed, so indexes match those
    // of the protocol list. The result is a Vector of SmartPtr<Object>, for which toProtocolValue
    // has no branch, so it cannot be sent back through it.
    if (auto* v = dynamic_cast<ListProtocolValue*>(value)) {
        SmartPtr<Vector<SmartPtr<Object>>> list(new Vector<SmartPtr<Object>>());
        for (uint64_t i = 0; i < v->getValueCount(); ++i)
            list->getValues().push_back(toModelValue(v->getValue(i), client));
        return SmartPtr<Object>(list.get());
    }
    // client must not be null here, nor for a list that contains a pointer. An unknown id is
    // logged and gives null, and the conversion of a surrounding list goes on.
    if (auto* v = dynamic_cast<PointerProtocolValue*>(value)) {
        core::ModelObject* object = client->findObject(v->getPointerId());
        if (!object)
            std::cerr << "No object found with id " << v->getPointerId() << std::endl;
        return SmartPtr<Object>(object);
    }
    // A null_protocol_value ends here too, since no branch above names it.
    return nullptr;
}

} // namespace ostrel::client
