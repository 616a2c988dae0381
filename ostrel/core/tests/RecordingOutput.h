// An ObjectOutput that records every call as a line of text ("beginObject
// 17", "writeInt32 5", ...), for tests that check what a write puts out.
#pragma once

#include "ostrel/core/io/ObjectOutput.h"

#include <string>
#include <vector>

namespace ostrel::io::testing {

using base::core::String;

class RecordingOutput : public ObjectOutput {
public:
    // With onlyReferences, only back references, external references and
    // nulls are recorded (for writes of very many objects).
    explicit RecordingOutput(bool onlyReferences = false) : mOnlyReferences(onlyReferences) {}

    const std::vector<std::string>& lines() const { return mLines; }
    int objectCount() const { return mObjects; }

    void close() override {}
    void flush() override {}
    bool isBinary() const override { return true; }
    void writeByte(int8_t v) override { add("writeByte " + std::to_string(v)); }
    void writeInt16(int16_t v) override { add("writeInt16 " + std::to_string(v)); }
    void writeInt32(int32_t v) override { add("writeInt32 " + std::to_string(v)); }
    void writeInt64(int64_t v) override { add("writeInt64 " + std::to_string(v)); }
    void writeBool(bool v) override { add(std::string("writeBool ") + (v ? "true" : "false")); }
    void writeFloat(float v) override { add("writeFloat " + std::to_string(v)); }
    void writeDouble(double v) override { add("writeDouble " + std::to_string(v)); }
    void writeString(const String& v) override { add("writeString " + v.toStdString()); }
    void writeObjectReference(int32_t id) override { reference("writeObjectReference " + std::to_string(id)); }
    void writeExternalObjectReference(const String& r) override
    {
        reference("writeExternalObjectReference " + r.toStdString());
    }
    void writeUUID(const base::core::UUID& v) override { add("writeUUID " + v.toString().toStdString()); }
    void beginObject(int32_t classId, const String& name) override
    {
        ++mObjects;
        add("beginObject " + std::to_string(classId) + " " + name.toStdString());
    }
    void endObject() override { add("endObject"); }
    void writeNull() override { reference("writeNull"); }
    void beginProperty(const String& name, int32_t memberId) override
    {
        add("beginProperty " + name.toStdString() + " " + std::to_string(memberId));
    }
    void endProperty() override { add("endProperty"); }
    void writeByteArray(const std::vector<int8_t>& v) override { add("writeByteArray " + std::to_string(v.size())); }
    void writeInt16Array(const std::vector<int16_t>& v) override { add("writeInt16Array " + std::to_string(v.size())); }
    void writeInt32Array(const std::vector<int32_t>& v) override { add("writeInt32Array " + std::to_string(v.size())); }
    void writeInt64Array(const std::vector<int64_t>& v) override { add("writeInt64Array " + std::to_string(v.size())); }
    void writeFloatArray(const std::vector<float>& v) override { add("writeFloatArray " + std::to_string(v.size())); }
    void writeDoubleArray(const std::vector<double>& v) override
    {
        add("writeDoubleArray " + std::to_string(v.size()));
    }
    void writeStringArray(const std::vector<String>& v) override
    {
        add("writeStringArray " + std::to_string(v.size()));
    }
    void writeBoolArray(const std::vector<bool>& v) override { add("writeBoolArray " + std::to_string(v.size())); }
    void beginList() override { add("beginList"); }
    void endList() override { add("endList"); }
    void beginMap() override { add("beginMap"); }
    void writeMapKey(const String& key) override { add("writeMapKey " + key.toStdString()); }
    void endMap() override { add("endMap"); }

private:
    void add(std::string line)
    {
        if (!mOnlyReferences)
            mLines.push_back(std::move(line));
    }
    void reference(std::string line) { mLines.push_back(std::move(line)); }

    bool mOnlyReferences;
    std::vector<std::string> mLines;
    int mObjects = 0;
};

} // namespace ostrel::io::testing
