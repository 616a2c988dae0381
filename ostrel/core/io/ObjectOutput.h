// The writer interface through which definitions write model objects.
//
// An object is written as beginObject, then per selected property
// beginProperty, the value and endProperty, then endObject. A value is one
// primitive or array write, an object slot (writeNull, writeObjectReference,
// writeExternalObjectReference or a nested object), a list of object slots
// or a map of String keys to objects. Errors of the underlying stream pass
// through unchanged. A writer belongs to one thread at a time.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {
class CompactBinaryObjectOutput;
} // namespace ostrel::core

namespace ostrel::io {

class ObjectOutput : public base::core::Object {
public:
    virtual void close() = 0;
    virtual void flush() = 0;
    // True for the compact writer, false for the JSON writer.
    virtual bool isBinary() const = 0;
    // A positional encoding cannot leave a selected property out: it writes
    // an empty one-to-one as null.
    virtual bool isPositional() const { return false; }
    // The compact binary writer of a big-endian byte vector, when this is
    // one: the definitions write through it without virtual calls.
    virtual core::CompactBinaryObjectOutput* asVectorWriter() { return nullptr; }

    virtual void writeByte(int8_t value) = 0;
    virtual void writeInt16(int16_t value) = 0;
    virtual void writeInt32(int32_t value) = 0;
    virtual void writeInt64(int64_t value) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeString(const base::core::String& value) = 0;
    // A back reference to an object written before.
    virtual void writeObjectReference(int32_t writeId) = 0;
    virtual void writeExternalObjectReference(const base::core::String& reference) = 0;
    virtual void writeUUID(const base::core::UUID& value) = 0;

    // The qualified class name is used when the class id is 0.
    virtual void beginObject(int32_t classId, const base::core::String& qualifiedName) = 0;
    virtual void endObject() = 0;
    // A null where an object may stand.
    virtual void writeNull() = 0;
    virtual void beginProperty(const base::core::String& name, int32_t memberId) = 0;
    virtual void endProperty() = 0;

    virtual void writeByteArray(const std::vector<int8_t>& values) = 0;
    virtual void writeInt16Array(const std::vector<int16_t>& values) = 0;
    virtual void writeInt32Array(const std::vector<int32_t>& values) = 0;
    virtual void writeInt64Array(const std::vector<int64_t>& values) = 0;
    virtual void writeFloatArray(const std::vector<float>& values) = 0;
    virtual void writeDoubleArray(const std::vector<double>& values) = 0;
    virtual void writeStringArray(const std::vector<base::core::String>& values) = 0;
    virtual void writeBoolArray(const std::vector<bool>& values) = 0;

    // The items of a one-to-many property.
    virtual void beginList() = 0;
    virtual void endList() = 0;
    // A map from String keys to objects; each entry is writeMapKey and an object.
    virtual void beginMap() = 0;
    virtual void writeMapKey(const base::core::String& key) = 0;
    virtual void endMap() = 0;
};

} // namespace ostrel::io
