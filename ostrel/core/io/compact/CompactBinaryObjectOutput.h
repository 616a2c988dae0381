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
//
// Into a big-endian VectorOutputStream the class definitions write through
// the writer's class plans (asVectorWriter, planFor): each class's
// properties that the predefined write options select, listed once with the
// kind of their value, and the values stored straight into the vector. The
// plans are made once per class and kept with its definition
// (ClassDefinition::getCompactWritePlan).
#pragma once

#include "ostrel/core/io/ObjectOutput.h"

#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ostrel::core {

class ClassDefinition;
class PropertyDefinition;
class WriteOptions;

// The kinds of value that a plan writes itself; OTHER goes through the
// property's write.
enum class CompactWriteKind : uint8_t {
    INT32,
    INT64,
    FLOAT,
    DOUBLE,
    BOOL,
    STRING,
    ENUM,
    UUID,
    ONE_TO_ONE,
    ONE_TO_MANY,
    OTHER
};

// A class's properties that the write options select, in the class's order,
// each with the kind of its value.
struct CompactWritePlan {
    struct Entry {
        PropertyDefinition* property;
        CompactWriteKind kind;
        // For a relationship whose target class has no subclasses: that
        // class, which every target then has (holders hold instances of
        // their target class, as the generated accessors' casts assume), so
        // the object is not asked.
        const ClassDefinition* onlyTargetClass = nullptr;
    };
    const ClassDefinition* cls = nullptr;
    std::vector<Entry> entries;
};

class CompactBinaryObjectOutput final : public io::ObjectOutput {
public:
    // The stream is held by counted reference.
    explicit CompactBinaryObjectOutput(base::core::OutputStream* stream);
    ~CompactBinaryObjectOutput() override;

    void close() override;
    void flush() override;
    bool isBinary() const override { return true; }
    bool isPositional() const override { return true; }
    CompactBinaryObjectOutput* asVectorWriter() override { return mBytes ? this : nullptr; }

    using Kind = CompactWriteKind;
    using ClassPlan = CompactWritePlan;
    // The plan of the class under the options; null for options other than
    // the predefined DEFAULT and ALL_PROPERTIES, whose selection depends on
    // the property alone.
    const ClassPlan* planFor(const ClassDefinition* cls, int32_t classId, const WriteOptions* options)
    {
        if (options == mPlanOptions && static_cast<uint32_t>(classId) < SMALL_CLASS_IDS) {
            const ClassPlan* plan = mPlansBySmallId[classId];
            if (plan && plan->cls == cls)
                return plan;
        }
        return findPlan(cls, classId, options);
    }
    // The class's plan under the options, made anew (ClassDefinition keeps
    // it; see getCompactWritePlan).
    static std::unique_ptr<ClassPlan> makePlan(const ClassDefinition* cls, const WriteOptions* options);

    // Direct writing into the vector: between openDirect and closeDirect the
    // vector is sized ahead of the bytes written, and only the put functions write.
    // Nested opens count; the outermost close sizes it to the bytes written.
    void openDirect()
    {
        if (mDirectDepth++ == 0)
            beginDirect();
    }
    void closeDirect()
    {
        if (--mDirectDepth == 0)
            endDirect();
    }
    // For a write through the stream in between.
    void pauseDirect() { endDirect(); }
    void resumeDirect() { beginDirect(); }
    uint8_t* room(size_t n)
    {
        if (static_cast<size_t>(mEnd - mAt) < n)
            growDirect(n);
        return mAt;
    }
    void put32(int32_t value)
    {
        base::core::endian::store32BE(room(4), static_cast<uint32_t>(value));
        mAt += 4;
    }
    void put64(int64_t value)
    {
        base::core::endian::store64BE(room(8), static_cast<uint64_t>(value));
        mAt += 8;
    }
    void put8(uint8_t value)
    {
        *room(1) = value;
        ++mAt;
    }
    void putBytes(const void* data, size_t n)
    {
        std::memcpy(room(n), data, n);
        mAt += n;
    }
    // The String wire form of OutputStream::writeString, for text below 0x80.
    // False (nothing written) for other text.
    bool putAsciiString(const base::core::String& text);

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

    const ClassPlan* findPlan(const ClassDefinition* cls, int32_t classId, const WriteOptions* options);
    void beginDirect();
    void endDirect();
    void growDirect(size_t n);

    base::core::SmartPtr<base::core::OutputStream> mStream;
    // The vector of a big-endian VectorOutputStream, else null.
    std::vector<uint8_t>* mBytes = nullptr;
    uint8_t* mAt = nullptr;
    uint8_t* mEnd = nullptr;
    int32_t mDirectDepth = 0;
    const WriteOptions* mPlanOptions = nullptr;
    // The plans of the classes with ids below SMALL_CLASS_IDS, by id, under
    // mPlanOptions.
    static constexpr uint32_t SMALL_CLASS_IDS = 256;
    const ClassPlan* mPlansBySmallId[SMALL_CLASS_IDS] = {};
};

} // namespace ostrel::core
