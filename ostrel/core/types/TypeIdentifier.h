// Type identifiers: one process-wide object per value type of the serialised
// form.
//
// A reader hands out the identifier of the next value's type; the caller then
// makes exactly one read or skip on it for that value. A read asks the
// ObjectInput for the identifier's own type and converts the result to the
// type asked for; a read that no conversion serves raises
// CannotConvertTypeException naming the identifier's type and the type asked
// for, without reading anything. Errors of the reader itself pass through
// unchanged.
//
// The instances are created during static initialisation, never change and
// are never destroyed; any thread may use them. Readers compare them by
// identity.
#pragma once

#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::io {

class ObjectInput;

class TypeIdentifier {
public:
    TypeIdentifier(const TypeIdentifier&) = delete;
    TypeIdentifier& operator=(const TypeIdentifier&) = delete;
    virtual ~TypeIdentifier() = default;

    // Reads one value of this type and discards it.
    virtual void skip(ObjectInput& in) const = 0;
    virtual int32_t readInt32(ObjectInput& in) const;
    virtual int64_t readInt64(ObjectInput& in) const;
    virtual float readFloat(ObjectInput& in) const;
    virtual double readDouble(ObjectInput& in) const;
    virtual base::core::String readString(ObjectInput& in) const;
    // A back reference: the write id of an object read before.
    virtual int32_t readObjectReference(ObjectInput& in) const;
    virtual base::core::String readExternalObjectReference(ObjectInput& in) const;
    virtual bool readBool(ObjectInput& in) const;
    // The array reads append to the vector they are given.
    virtual void readBoolArray(ObjectInput& in, std::vector<bool>& out) const;
    virtual void readByteArray(ObjectInput& in, std::vector<int8_t>& out) const;
    virtual void readInt16Array(ObjectInput& in, std::vector<int16_t>& out) const;
    virtual void readInt32Array(ObjectInput& in, std::vector<int32_t>& out) const;
    virtual void readInt64Array(ObjectInput& in, std::vector<int64_t>& out) const;
    virtual void readFloatArray(ObjectInput& in, std::vector<float>& out) const;
    virtual void readDoubleArray(ObjectInput& in, std::vector<double>& out) const;
    virtual void readStringArray(ObjectInput& in, std::vector<base::core::String>& out) const;
    virtual base::core::UUID readUUID(ObjectInput& in) const;

    // The name that the JSON form writes ("int32", "string[]", ...).
    const base::core::String& getName() const { return mName; }

    // The identifier whose name equals the name exactly, or null. The
    // "ext_object_ref" identifier is not found by name.
    static const TypeIdentifier* forName(const base::core::String& name);

protected:
    explicit TypeIdentifier(const char* name) : mName(name) {}

    [[noreturn]] void cannotConvertTo(const TypeIdentifier* target) const;

    const base::core::String mName;
};

// One class per type. instance() answers the process-wide object.
#define OSTREL_TYPE_IDENTIFIER_CLASS(Class, ...)                                                                       \
    class Class final : public TypeIdentifier {                                                                        \
    public:                                                                                                            \
        static const Class* instance();                                                                                \
        void skip(ObjectInput& in) const override;                                                                     \
        __VA_ARGS__                                                                                                    \
                                                                                                                       \
    private:                                                                                                           \
        Class();                                                                                                       \
    }

using StringVector = std::vector<base::core::String>;

OSTREL_TYPE_IDENTIFIER_CLASS(ByteTypeIdentifier, int32_t readInt32(ObjectInput& in) const override;
                             int64_t readInt64(ObjectInput & in) const override;
                             float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(Int16TypeIdentifier, int32_t readInt32(ObjectInput& in) const override;
                             int64_t readInt64(ObjectInput & in) const override;
                             float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(Int32TypeIdentifier, int32_t readInt32(ObjectInput& in) const override;
                             int64_t readInt64(ObjectInput & in) const override;
                             float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;);

// readInt32 accepts only values from -2147483648 to 2147483647.
OSTREL_TYPE_IDENTIFIER_CLASS(Int64TypeIdentifier, int32_t readInt32(ObjectInput& in) const override;
                             int64_t readInt64(ObjectInput & in) const override;
                             float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;);

// Numbers give 1 or 0, strings "true" or "false".
OSTREL_TYPE_IDENTIFIER_CLASS(BoolTypeIdentifier, bool readBool(ObjectInput& in) const override;
                             int32_t readInt32(ObjectInput & in) const override;
                             int64_t readInt64(ObjectInput & in) const override;
                             float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;
                             base::core::String readString(ObjectInput & in) const override;);

// readString gives the StringBuilder text of the value widened to double.
OSTREL_TYPE_IDENTIFIER_CLASS(FloatTypeIdentifier, float readFloat(ObjectInput& in) const override;
                             double readDouble(ObjectInput& in) const override;
                             base::core::String readString(ObjectInput & in) const override;);

// readFloat gives the nearest float (infinity beyond the float range).
OSTREL_TYPE_IDENTIFIER_CLASS(DoubleTypeIdentifier, double readDouble(ObjectInput& in) const override;
                             float readFloat(ObjectInput& in) const override;
                             base::core::String readString(ObjectInput & in) const override;);

// readUUID parses the text; a text that is not a UUID raises
// InvalidUUIDException carrying it.
OSTREL_TYPE_IDENTIFIER_CLASS(StringTypeIdentifier, base::core::String readString(ObjectInput& in) const override;
                             base::core::UUID readUUID(ObjectInput & in) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(UUIDTypeIdentifier, base::core::UUID readUUID(ObjectInput& in) const override;);

// skip walks the whole object through the reader's structure operations.
OSTREL_TYPE_IDENTIFIER_CLASS(ObjectTypeIdentifier);

OSTREL_TYPE_IDENTIFIER_CLASS(ObjectReferenceTypeIdentifier,
                             int32_t readObjectReference(ObjectInput& in) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(ExternalObjectReferenceTypeIdentifier,
                             base::core::String readExternalObjectReference(ObjectInput& in) const override;);

// skip reads nothing.
OSTREL_TYPE_IDENTIFIER_CLASS(NullObjectTypeIdentifier);

// skip walks the whole list.
OSTREL_TYPE_IDENTIFIER_CLASS(ObjectListTypeIdentifier);

OSTREL_TYPE_IDENTIFIER_CLASS(ByteArrayTypeIdentifier,
                             void readByteArray(ObjectInput& in, std::vector<int8_t>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(Int16ArrayTypeIdentifier,
                             void readInt16Array(ObjectInput& in, std::vector<int16_t>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(Int32ArrayTypeIdentifier,
                             void readInt32Array(ObjectInput& in, std::vector<int32_t>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(Int64ArrayTypeIdentifier,
                             void readInt64Array(ObjectInput& in, std::vector<int64_t>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(FloatArrayTypeIdentifier,
                             void readFloatArray(ObjectInput& in, std::vector<float>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(DoubleArrayTypeIdentifier,
                             void readDoubleArray(ObjectInput& in, std::vector<double>& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(StringArrayTypeIdentifier,
                             void readStringArray(ObjectInput& in, StringVector& out) const override;);

OSTREL_TYPE_IDENTIFIER_CLASS(BoolArrayTypeIdentifier,
                             void readBoolArray(ObjectInput& in, std::vector<bool>& out) const override;);

// skip walks the whole map; every value is an object.
OSTREL_TYPE_IDENTIFIER_CLASS(StringToObjectMapTypeIdentifier);

#undef OSTREL_TYPE_IDENTIFIER_CLASS

} // namespace ostrel::io
