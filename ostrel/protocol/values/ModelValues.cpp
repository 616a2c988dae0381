// The model values that the protocol values carry.
#include "ostrel/protocol/values/BoolArrayProtocolValue.h"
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
#include "ostrel/protocol/values/VoidProtocolValue.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ObjectData.h"
#include "ostrel/protocol/ProtocolExceptions.h"
#include "ostrel/protocol/requests/Request.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/EnumValue.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Boxed.h"
#include "base/core/system/UUID.h"

#include <cstdint>
#include <vector>

namespace ostrel::protocol {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;

namespace {

// T is the box type and is named by the caller; V follows from the argument. A new box is
// allocated on each call, so two conversions of the same value give two objects.
template <typename T, typename V>
SmartPtr<Object> boxed(const V& value)
{
    return SmartPtr<Object>(new T(value));
}

} // namespace

// Null and void both give a null pointer, so the result alone does not tell a null answer from no
// answer.
SmartPtr<Object> NullProtocolValue::toModelValue(ClientOrServer*) { return nullptr; }

SmartPtr<Object> VoidProtocolValue::toModelValue(ClientOrServer*) { return nullptr; }

SmartPtr<Object> BoolProtocolValue::toModelValue(ClientOrServer*)
{
    // Goes through valueOf, not boxed: bools use the shared boxes, so the result is not an object
    // of the caller's own.
    return SmartPtr<Object>(base::core::BoolObject::valueOf(getValue()));
}

SmartPtr<Object> ByteProtocolValue::toModelValue(ClientOrServer*)
{
    // Keeps the low 8 bits and reads them as signed, without a range check: 200 is 0xC8 and gives
    // -56, 300 is 0x12C and gives 44, -1 stays -1.
    return boxed<base::core::Int8>(static_cast<int8_t>(static_cast<uint32_t>(getValue()) & 0xFFu));
}

SmartPtr<Object> Int16ProtocolValue::toModelValue(ClientOrServer*)
{
    // The same narrowing with 16 bits: 40000 is 0x9C40 and gives -25536, and 70000 gives 4464.
    return boxed<base::core::Int16>(static_cast<int16_t>(static_cast<uint32_t>(getValue()) & 0xFFFFu));
}

SmartPtr<Object> Int32ProtocolValue::toModelValue(ClientOrServer*) { return boxed<base::core::Int32>(getValue()); }

SmartPtr<Object> Int64ProtocolValue::toModelValue(ClientOrServer*) { return boxed<base::core::Int64>(getValue()); }

SmartPtr<Object> FloatProtocolValue::toModelValue(ClientOrServer*) { return boxed<base::core::Float>(getValue()); }

SmartPtr<Object> DoubleProtocolValue::toModelValue(ClientOrServer*) { return boxed<base::core::Double>(getValue()); }

SmartPtr<Object> StringProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Value<String>>(getValue());
}

SmartPtr<Object> UUIDProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Value<base::core::UUID>>(getValue());
}

SmartPtr<Object> ByteArrayProtocolValue::toModelValue(ClientOrServer*)
{
    // The protocol holds signed bytes and the box unsigned ones, so the range constructor converts
    // each element modulo 256: -1 becomes 255 and -128 becomes 128, with the bit pattern kept.
    const std::vector<int8_t>& bytes = getValue();
    return boxed<base::core::Vector<unsigned char>>(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

SmartPtr<Object> BoolArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<bool>>(getValue());
}

SmartPtr<Object> Int16ArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<int16_t>>(getValue());
}

SmartPtr<Object> Int32ArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<int32_t>>(getValue());
}

SmartPtr<Object> Int64ArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<int64_t>>(getValue());
}

SmartPtr<Object> FloatArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<float>>(getValue());
}

SmartPtr<Object> DoubleArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<double>>(getValue());
}

SmartPtr<Object> StringArrayProtocolValue::toModelValue(ClientOrServer*)
{
    return boxed<base::core::Vector<String>>(getValue());
}

SmartPtr<Object> ListProtocolValue::toModelValue(ClientOrServer* context)
{
    // Sized up front with null pointers, so an absent element stays null and the others keep their
    // index: 5, nothing, 7 gives three entries with null in the middle. Elements convert by their
    // own toModelValue, so lists may nest, and an exception from one element abandons the whole
    // list.
    std::vector<SmartPtr<Object>> values(getValueCount());
    for (uint64_t i = 0; i < values.size(); ++i)
        if (ProtocolValue* value = getValue(i))
            values[i] = value->toModelValue(context);
    return boxed<base::core::Vector<SmartPtr<Object>>>(std::move(values));
}

SmartPtr<Object> PointerProtocolValue::toModelValue(ClientOrServer* context)
{
    // The context is dereferenced here, so it must not be null, unlike for the plain values. The
    // result refers to the object found, not to a copy.
    core::ModelObject* object = context->findObject(getPointerId());
    // An unknown id is reported, and the null pointer is then the result; the enum conversion
    // throws in the like case.
    if (!object)
        reportProtocolError(String("No object found with id ") + String::valueOf(getPointerId()));
    return SmartPtr<Object>(object);
}

SmartPtr<Object> ObjectProtocolValue::toModelValue(ClientOrServer* context)
{
    // The decoder's pointer is a temporary that lives to the end of the return statement, so the
    // object still exists when the pointer to Object takes it.
    return SmartPtr<Object>(decodeObjectValue(getObjectData(), context).get());
}

SmartPtr<Object> EnumValueProtocolValue::toModelValue(ClientOrServer* context)
{
    // Two lookups, first the enumeration by its qualified name, then the value by its id within
    // it. Either one failing throws, so no half-resolved value reaches the caller.
    core::EnumDefinition* enumeration = context->getModel()->findEnumByQualifiedName(getEnumName());
    if (!enumeration)
        throw InvalidRequestException(String("No enumeration named ") + getEnumName() + " exists on the client");
    core::EnumValueDefinition* value = enumeration->findValueDefinitionById(getEnumValueId());
    if (!value)
        throw InvalidRequestException(String("The enumeration ") + getEnumName() + " has no value with id " +
                                      String::valueOf(getEnumValueId()));
    // The definition only leads to the value; the result is the value object it holds.
    return SmartPtr<Object>(value->getValue());
}

} // namespace ostrel::protocol
