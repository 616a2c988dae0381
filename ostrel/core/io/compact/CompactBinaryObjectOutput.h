// The compact binary writer: the system's wire form of model objects.
//
// An object is its class marker (the int32 class id, or 4 and the String
// qualified name when the id is 0) followed by its property values in the
// class's property order, with no names, ids, lengths or terminators; reader
// and writer share the schema and the property selection. Integers and
// floating-point bit patterns are composed here, most significant byte
// first, whatever the stream's byte order; Strings use the stream's String
// wire form. A one-to-many value ends with the marker 3; a map is a sequence
// of byte 1, String key and object, closed by byte 0. Structure calls
// (endObject, beginProperty, endProperty, beginList, beginMap) write nothing.
//
// Errors of the stream pass through unchanged. One thread at a time.
#pragma once

#include "ostrel/core/io/ObjectOutput.h"

#include "base/core/io/OutputStream.h"

namespace ostrel::core {

class CompactBinaryObjectOutput final : public io::ObjectOutput {
public:
    // The stream is held by counted reference.
    explicit CompactBinaryObjectOutput(base::core::OutputStream* stream);
    ~CompactBinaryObjectOutput() override;

    void close() override;
    void flush() override;
    bool isBinary() const override { return true; }
    bool isPositional() const override { return true; }

    void writeByte(int8_t value) override;
    void writeInt16(int16_t value) override;
    void writeInt32(int32_t value) override;
    void writeInt64(int64_t value) override;
    // One byte: 1 or 0.
    void writeBool(bool value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(int32_t writeId) override;
    void writeExternalObjectReference(const base::core::String& reference) override;
    // The 16 bytes in storage order.
    void writeUUID(const base::core::UUID& value) override;

    void beginObject(int32_t classId, const base::core::String& qualifiedName) override;
    void endObject() override {}
    void writeNull() override;
    void beginProperty(const base::core::String&, int32_t) override {}
    void endProperty() override {}

    // The int32 element count, then the elements.
    void writeByteArray(const std::vector<int8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    // The count, then eight elements a byte, the first in bit 7; the unused
    // low bits of the last byte are 0.
    void writeBoolArray(const std::vector<bool>& values) override;

    void beginList() override {}
    void endList() override;
    void beginMap() override {}
    void writeMapKey(const base::core::String& key) override;
    void endMap() override;

private:
    void writeCount(size_t count);
    template <typename T>
    void writeNumbers(const std::vector<T>& values);

    base::core::SmartPtr<base::core::OutputStream> mStream;
};

} // namespace ostrel::core
