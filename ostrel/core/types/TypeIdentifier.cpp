#include "ostrel/core/types/TypeIdentifier.h"

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/io/SerializationExceptions.h"

#include "base/core/object/Exception.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace ostrel::io {

using base::core::String;
using base::core::StringBuilder;
using base::core::UUID;

// ---- base class: every read refuses -------------------------------------

void TypeIdentifier::cannotConvertTo(const TypeIdentifier* target) const
{
    throw CannotConvertTypeException(this, target);
}

int32_t TypeIdentifier::readInt32(ObjectInput&) const { cannotConvertTo(Int32TypeIdentifier::instance()); }
int64_t TypeIdentifier::readInt64(ObjectInput&) const { cannotConvertTo(Int64TypeIdentifier::instance()); }
float TypeIdentifier::readFloat(ObjectInput&) const { cannotConvertTo(FloatTypeIdentifier::instance()); }
double TypeIdentifier::readDouble(ObjectInput&) const { cannotConvertTo(DoubleTypeIdentifier::instance()); }
String TypeIdentifier::readString(ObjectInput&) const { cannotConvertTo(StringTypeIdentifier::instance()); }
int32_t TypeIdentifier::readObjectReference(ObjectInput&) const
{
    cannotConvertTo(ObjectReferenceTypeIdentifier::instance());
}
String TypeIdentifier::readExternalObjectReference(ObjectInput&) const
{
    cannotConvertTo(ExternalObjectReferenceTypeIdentifier::instance());
}
bool TypeIdentifier::readBool(ObjectInput&) const { cannotConvertTo(BoolTypeIdentifier::instance()); }
void TypeIdentifier::readBoolArray(ObjectInput&, std::vector<bool>&) const
{
    cannotConvertTo(BoolArrayTypeIdentifier::instance());
}
void TypeIdentifier::readByteArray(ObjectInput&, std::vector<int8_t>&) const
{
    cannotConvertTo(ByteArrayTypeIdentifier::instance());
}
void TypeIdentifier::readInt16Array(ObjectInput&, std::vector<int16_t>&) const
{
    cannotConvertTo(Int16ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readInt32Array(ObjectInput&, std::vector<int32_t>&) const
{
    cannotConvertTo(Int32ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readInt64Array(ObjectInput&, std::vector<int64_t>&) const
{
    cannotConvertTo(Int64ArrayTypeIdentifier::instance());
}
void TypeIdentifier::readFloatArray(ObjectInput&, std::vector<float>&) const
{
    cannotConvertTo(FloatArrayTypeIdentifier::instance());
}
void TypeIdentifier::readDoubleArray(ObjectInput&, std::vector<double>&) const
{
    cannotConvertTo(DoubleArrayTypeIdentifier::instance());
}
void TypeIdentifier::readStringArray(ObjectInput&, StringVector&) const
{
    cannotConvertTo(StringArrayTypeIdentifier::instance());
}
UUID TypeIdentifier::readUUID(ObjectInput&) const { cannotConvertTo(UUIDTypeIdentifier::instance()); }

// ---- instances ----------------------------------------------------------

// Each instance is made on first use (thread-safe) and never destroyed; the
// table below makes all of them during static initialisation.
#define OSTREL_TYPE_IDENTIFIER_INSTANCE(Class, name)                                                                   \
    Class::Class() : TypeIdentifier(name) {}                                                                           \
    const Class* Class::instance()                                                                                     \
    {                                                                                                                  \
        static const Class* const theInstance = new Class();                                                           \
        return theInstance;                                                                                            \
    }

OSTREL_TYPE_IDENTIFIER_INSTANCE(ByteTypeIdentifier, "byte")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int16TypeIdentifier, "int16")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int32TypeIdentifier, "int32")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int64TypeIdentifier, "int64")
OSTREL_TYPE_IDENTIFIER_INSTANCE(BoolTypeIdentifier, "bool")
OSTREL_TYPE_IDENTIFIER_INSTANCE(FloatTypeIdentifier, "float")
OSTREL_TYPE_IDENTIFIER_INSTANCE(DoubleTypeIdentifier, "double")
OSTREL_TYPE_IDENTIFIER_INSTANCE(StringTypeIdentifier, "string")
OSTREL_TYPE_IDENTIFIER_INSTANCE(UUIDTypeIdentifier, "UUID")
OSTREL_TYPE_IDENTIFIER_INSTANCE(ObjectTypeIdentifier, "object")
OSTREL_TYPE_IDENTIFIER_INSTANCE(ObjectReferenceTypeIdentifier, "object_ref")
OSTREL_TYPE_IDENTIFIER_INSTANCE(ExternalObjectReferenceTypeIdentifier, "ext_object_ref")
OSTREL_TYPE_IDENTIFIER_INSTANCE(NullObjectTypeIdentifier, "null")
OSTREL_TYPE_IDENTIFIER_INSTANCE(ObjectListTypeIdentifier, "object_list")
OSTREL_TYPE_IDENTIFIER_INSTANCE(ByteArrayTypeIdentifier, "byte[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int16ArrayTypeIdentifier, "int16[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int32ArrayTypeIdentifier, "int32[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(Int64ArrayTypeIdentifier, "int64[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(FloatArrayTypeIdentifier, "float[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(DoubleArrayTypeIdentifier, "double[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(StringArrayTypeIdentifier, "string[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(BoolArrayTypeIdentifier, "bool[]")
OSTREL_TYPE_IDENTIFIER_INSTANCE(StringToObjectMapTypeIdentifier, "map<string,object>")

#undef OSTREL_TYPE_IDENTIFIER_INSTANCE

namespace {

// The identifiers that forName finds, in the order it compares them.
struct NamedIdentifiers {
    const TypeIdentifier* const entries[22];
};

const NamedIdentifiers& namedIdentifiers()
{
    static const NamedIdentifiers table{{
        ByteTypeIdentifier::instance(),
        Int16TypeIdentifier::instance(),
        Int32TypeIdentifier::instance(),
        Int64TypeIdentifier::instance(),
        BoolTypeIdentifier::instance(),
        FloatTypeIdentifier::instance(),
        DoubleTypeIdentifier::instance(),
        StringTypeIdentifier::instance(),
        UUIDTypeIdentifier::instance(),
        ObjectTypeIdentifier::instance(),
        ObjectReferenceTypeIdentifier::instance(),
        NullObjectTypeIdentifier::instance(),
        ObjectListTypeIdentifier::instance(),
        ByteArrayTypeIdentifier::instance(),
        Int16ArrayTypeIdentifier::instance(),
        Int32ArrayTypeIdentifier::instance(),
        Int64ArrayTypeIdentifier::instance(),
        FloatArrayTypeIdentifier::instance(),
        DoubleArrayTypeIdentifier::instance(),
        StringArrayTypeIdentifier::instance(),
        BoolArrayTypeIdentifier::instance(),
        StringToObjectMapTypeIdentifier::instance(),
    }};
    return table;
}

// Creates every instance during static initialisation.
[[maybe_unused]] const bool gIdentifiersCreated =
    (namedIdentifiers(), ExternalObjectReferenceTypeIdentifier::instance(), true);

// The double to float conversion of x86 in round-to-nearest mode, written out
// so that values beyond the float range give infinity instead of undefined
// behaviour.
float nearestFloat(double v)
{
    // Halfway between FLT_MAX and the next power of two rounds up.
    constexpr double overflow = static_cast<double>(FLT_MAX) + 0x1p103;
    if (v >= overflow)
        return std::numeric_limits<float>::infinity();
    if (v <= -overflow)
        return -std::numeric_limits<float>::infinity();
    if (v > static_cast<double>(FLT_MAX))
        return FLT_MAX;
    if (v < -static_cast<double>(FLT_MAX))
        return -FLT_MAX;
    return static_cast<float>(v);
}

String realText(double v)
{
    StringBuilder b;
    b.append(v);
    return String(b);
}

} // namespace

const TypeIdentifier* TypeIdentifier::forName(const String& name)
{
    for (const TypeIdentifier* t : namedIdentifiers().entries) {
        if (t->mName.equals(name))
            return t;
    }
    return nullptr;
}

// ---- integers -----------------------------------------------------------

void ByteTypeIdentifier::skip(ObjectInput& in) const { in.readByte(); }
int32_t ByteTypeIdentifier::readInt32(ObjectInput& in) const { return in.readByte(); }
int64_t ByteTypeIdentifier::readInt64(ObjectInput& in) const { return in.readByte(); }
float ByteTypeIdentifier::readFloat(ObjectInput& in) const { return in.readByte(); }
double ByteTypeIdentifier::readDouble(ObjectInput& in) const { return in.readByte(); }

void Int16TypeIdentifier::skip(ObjectInput& in) const { in.readInt16(); }
int32_t Int16TypeIdentifier::readInt32(ObjectInput& in) const { return in.readInt16(); }
int64_t Int16TypeIdentifier::readInt64(ObjectInput& in) const { return in.readInt16(); }
float Int16TypeIdentifier::readFloat(ObjectInput& in) const { return in.readInt16(); }
double Int16TypeIdentifier::readDouble(ObjectInput& in) const { return in.readInt16(); }

void Int32TypeIdentifier::skip(ObjectInput& in) const { in.readInt32(); }
int32_t Int32TypeIdentifier::readInt32(ObjectInput& in) const { return in.readInt32(); }
int64_t Int32TypeIdentifier::readInt64(ObjectInput& in) const { return in.readInt32(); }
float Int32TypeIdentifier::readFloat(ObjectInput& in) const { return static_cast<float>(in.readInt32()); }
double Int32TypeIdentifier::readDouble(ObjectInput& in) const { return in.readInt32(); }

void Int64TypeIdentifier::skip(ObjectInput& in) const { in.readInt64(); }
int32_t Int64TypeIdentifier::readInt32(ObjectInput& in) const
{
    const int64_t v = in.readInt64();
    if (static_cast<uint64_t>(v) + 2147483648u > 4294967295u)
        cannotConvertTo(Int32TypeIdentifier::instance());
    return static_cast<int32_t>(v);
}
int64_t Int64TypeIdentifier::readInt64(ObjectInput& in) const { return in.readInt64(); }
float Int64TypeIdentifier::readFloat(ObjectInput& in) const { return static_cast<float>(in.readInt64()); }
double Int64TypeIdentifier::readDouble(ObjectInput& in) const { return static_cast<double>(in.readInt64()); }

// ---- bool ---------------------------------------------------------------

void BoolTypeIdentifier::skip(ObjectInput& in) const { in.readBool(); }
bool BoolTypeIdentifier::readBool(ObjectInput& in) const { return in.readBool(); }
int32_t BoolTypeIdentifier::readInt32(ObjectInput& in) const { return in.readBool() ? 1 : 0; }
int64_t BoolTypeIdentifier::readInt64(ObjectInput& in) const { return in.readBool() ? 1 : 0; }
float BoolTypeIdentifier::readFloat(ObjectInput& in) const { return in.readBool() ? 1.0f : 0.0f; }
double BoolTypeIdentifier::readDouble(ObjectInput& in) const { return in.readBool() ? 1.0 : 0.0; }
String BoolTypeIdentifier::readString(ObjectInput& in) const { return String(in.readBool() ? "true" : "false"); }

// ---- reals --------------------------------------------------------------

void FloatTypeIdentifier::skip(ObjectInput& in) const { in.readFloat(); }
float FloatTypeIdentifier::readFloat(ObjectInput& in) const { return in.readFloat(); }
double FloatTypeIdentifier::readDouble(ObjectInput& in) const { return static_cast<double>(in.readFloat()); }
String FloatTypeIdentifier::readString(ObjectInput& in) const { return realText(static_cast<double>(in.readFloat())); }

void DoubleTypeIdentifier::skip(ObjectInput& in) const { in.readDouble(); }
double DoubleTypeIdentifier::readDouble(ObjectInput& in) const { return in.readDouble(); }
float DoubleTypeIdentifier::readFloat(ObjectInput& in) const { return nearestFloat(in.readDouble()); }
String DoubleTypeIdentifier::readString(ObjectInput& in) const { return realText(in.readDouble()); }

// ---- strings and UUIDs --------------------------------------------------

void StringTypeIdentifier::skip(ObjectInput& in) const { in.readString(); }
String StringTypeIdentifier::readString(ObjectInput& in) const { return in.readString(); }
UUID StringTypeIdentifier::readUUID(ObjectInput& in) const
{
    const String text = in.readString();
    try {
        return UUID::fromString(text);
    } catch (const base::core::InvalidUUIDException&) {
        throw InvalidUUIDException(text);
    }
}

void UUIDTypeIdentifier::skip(ObjectInput& in) const { in.readUUID(); }
UUID UUIDTypeIdentifier::readUUID(ObjectInput& in) const { return in.readUUID(); }

// ---- object slots -------------------------------------------------------

void ObjectTypeIdentifier::skip(ObjectInput& in) const
{
    in.beginObject();
    while (!in.isAtEndOfObject()) {
        in.readPropertyKey();
        in.readTypeIdentifier()->skip(in);
        in.endProperty();
    }
    in.endObject();
}

void ObjectReferenceTypeIdentifier::skip(ObjectInput& in) const { in.readObjectReference(); }
int32_t ObjectReferenceTypeIdentifier::readObjectReference(ObjectInput& in) const { return in.readObjectReference(); }

void ExternalObjectReferenceTypeIdentifier::skip(ObjectInput& in) const { in.readExternalObjectReference(); }
String ExternalObjectReferenceTypeIdentifier::readExternalObjectReference(ObjectInput& in) const
{
    return in.readExternalObjectReference();
}

void NullObjectTypeIdentifier::skip(ObjectInput&) const {}

void ObjectListTypeIdentifier::skip(ObjectInput& in) const
{
    in.beginList();
    while (!in.isAtEndOfList())
        in.readListItemTypeIdentifier()->skip(in);
    in.endList();
}

void StringToObjectMapTypeIdentifier::skip(ObjectInput& in) const
{
    in.beginMap();
    while (!in.isAtEndOfMap()) {
        in.readMapKey();
        ObjectTypeIdentifier::instance()->skip(in);
    }
    in.endMap();
}

// ---- arrays -------------------------------------------------------------

void ByteArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<int8_t> discarded;
    in.readByteArray(discarded);
}
void ByteArrayTypeIdentifier::readByteArray(ObjectInput& in, std::vector<int8_t>& out) const { in.readByteArray(out); }

void Int16ArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<int16_t> discarded;
    in.readInt16Array(discarded);
}
void Int16ArrayTypeIdentifier::readInt16Array(ObjectInput& in, std::vector<int16_t>& out) const
{
    in.readInt16Array(out);
}

void Int32ArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<int32_t> discarded;
    in.readInt32Array(discarded);
}
void Int32ArrayTypeIdentifier::readInt32Array(ObjectInput& in, std::vector<int32_t>& out) const
{
    in.readInt32Array(out);
}

void Int64ArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<int64_t> discarded;
    in.readInt64Array(discarded);
}
void Int64ArrayTypeIdentifier::readInt64Array(ObjectInput& in, std::vector<int64_t>& out) const
{
    in.readInt64Array(out);
}

void FloatArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<float> discarded;
    in.readFloatArray(discarded);
}
void FloatArrayTypeIdentifier::readFloatArray(ObjectInput& in, std::vector<float>& out) const
{
    in.readFloatArray(out);
}

void DoubleArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<double> discarded;
    in.readDoubleArray(discarded);
}
void DoubleArrayTypeIdentifier::readDoubleArray(ObjectInput& in, std::vector<double>& out) const
{
    in.readDoubleArray(out);
}

void StringArrayTypeIdentifier::skip(ObjectInput& in) const
{
    StringVector discarded;
    in.readStringArray(discarded);
}
void StringArrayTypeIdentifier::readStringArray(ObjectInput& in, StringVector& out) const { in.readStringArray(out); }

void BoolArrayTypeIdentifier::skip(ObjectInput& in) const
{
    std::vector<bool> discarded;
    in.readBoolArray(discarded);
}
void BoolArrayTypeIdentifier::readBoolArray(ObjectInput& in, std::vector<bool>& out) const { in.readBoolArray(out); }

} // namespace ostrel::io
