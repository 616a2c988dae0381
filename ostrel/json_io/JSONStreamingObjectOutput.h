// Writes model objects as indented JSON text.
//
// The fixed keys of the form (class, object_id, data, object_ref,
// ext_object_ref, type) are bare identifiers; property and map keys are
// quoted. Each indentation level is one tab. Objects are numbered 1, 2, 3 …
// in the order they are begun, across all top-level objects of one writer,
// which matches the write ids of back references. One thread at a time.
#pragma once

#include "ostrel/core/io/ObjectOutput.h"

#include "base/core/io/IndentableOutput.h"
#include "base/core/io/OutputStream.h"

#include <deque>

namespace ostrel::json_io {

class JSONStreamingObjectOutput final : public ostrel::io::ObjectOutput {
public:
    explicit JSONStreamingObjectOutput(const base::core::SmartPtr<base::core::IndentableOutput>& out);

    void close() override { mOut->close(); }
    void flush() override { mOut->flush(); }
    bool isBinary() const override { return false; }

    void writeByte(int8_t value) override { writeInteger(value); }
    void writeInt16(int16_t value) override { writeInteger(value); }
    void writeInt32(int32_t value) override { writeInteger(value); }
    void writeInt64(int64_t value) override { writeInteger(value); }
    void writeBool(bool value) override;
    // Reals are written as the shortest "%g"-style text that reads back to
    // the same value; infinities as 1e999 / -1e999, NaN as the bare
    // identifier NaN (the reader takes it wherever it reads a real).
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(int32_t writeId) override;
    void writeExternalObjectReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;
    void beginObject(int32_t classId, const base::core::String& qualifiedName) override;
    void endObject() override;
    void writeNull() override;
    void beginProperty(const base::core::String& name, int32_t memberId) override;
    void endProperty() override {}
    void writeByteArray(const std::vector<int8_t>& values) override;
    void writeInt16Array(const std::vector<int16_t>& values) override;
    void writeInt32Array(const std::vector<int32_t>& values) override;
    void writeInt64Array(const std::vector<int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;
    void beginList() override;
    void endList() override;
    void beginMap() override;
    void writeMapKey(const base::core::String& key) override;
    void endMap() override;

    // The text of a real as this writer writes it (for the reader's tests).
    static base::core::String realText(double value, bool isFloat);

private:
    enum Context : int32_t { TOP = 0, OBJECT = 1, LIST = 2, MAP = 3 };

    void writeInteger(int64_t value);
    void writeQuoted(const base::core::String& text);
    void listSeparator();
    template <typename T, typename WriteElement>
    void writeContainer(const char* typeName, const std::vector<T>& values, WriteElement&& writeElement);

    base::core::SmartPtr<base::core::IndentableOutput> mOut;
    bool mEscapeNonLatin1 = true;
    std::deque<int32_t> mContexts{TOP};
    std::deque<bool> mFirstItems;
    std::deque<bool> mFirstProperties;
    bool mWriteObjectIds = true;
    int32_t mNextObjectId = 1;
};

// "name(id)", "name" when the id is 0, "id" when the name is empty.
base::core::String keyText(const base::core::String& name, int32_t id);

} // namespace ostrel::json_io
