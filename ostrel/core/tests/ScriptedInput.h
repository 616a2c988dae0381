// An ObjectInput that answers from a script: each call takes the next step,
// which must name that call, and answers the step's value. Running past the
// end raises EOSException, as a stream would.
#pragma once

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/types/TypeIdentifier.h"

#include "base/core/object/Exception.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::io::testing {

using base::core::String;
using base::core::UUID;

using Answer = std::variant<std::monostate, int8_t, int16_t, int32_t, int64_t, bool, float, double, String, UUID,
                            core::ClassKey, core::PropertyKey, const TypeIdentifier*, std::vector<int8_t>,
                            std::vector<int16_t>, std::vector<int32_t>, std::vector<int64_t>, std::vector<float>,
                            std::vector<double>, std::vector<String>, std::vector<bool>>;

struct Step {
    std::string call;
    Answer answer;
};

class ScriptedInput : public ObjectInput {
public:
    ScriptedInput() = default;
    explicit ScriptedInput(std::vector<Step> steps) : mSteps(steps.begin(), steps.end()) {}

    void add(Step step) { mSteps.push_back(std::move(step)); }
    size_t remaining() const { return mSteps.size(); }
    // Every call made, in order.
    const std::vector<std::string>& calls() const { return mCalls; }

    void close() override { take<std::monostate>("close"); }
    bool isBinary() const override { return true; }
    const TypeIdentifier* readTypeIdentifier() override { return take<const TypeIdentifier*>("readTypeIdentifier"); }
    int8_t readByte() override { return take<int8_t>("readByte"); }
    int16_t readInt16() override { return take<int16_t>("readInt16"); }
    int32_t readInt32() override { return take<int32_t>("readInt32"); }
    int64_t readInt64() override { return take<int64_t>("readInt64"); }
    bool readBool() override { return take<bool>("readBool"); }
    float readFloat() override { return take<float>("readFloat"); }
    double readDouble() override { return take<double>("readDouble"); }
    String readString() override { return take<String>("readString"); }
    int32_t readObjectReference() override { return take<int32_t>("readObjectReference"); }
    String readExternalObjectReference() override { return take<String>("readExternalObjectReference"); }
    UUID readUUID() override { return take<UUID>("readUUID"); }
    core::ClassKey beginObject() override
    {
        mClassKey = take<core::ClassKey>("beginObject");
        return mClassKey;
    }
    void endObject() override { take<std::monostate>("endObject"); }
    void beginMap() override { take<std::monostate>("beginMap"); }
    void endMap() override { take<std::monostate>("endMap"); }
    String readMapKey() override { return take<String>("readMapKey"); }
    bool isAtEndOfMap() override { return take<bool>("isAtEndOfMap"); }
    bool isAtEndOfObject() override { return take<bool>("isAtEndOfObject"); }
    core::PropertyKey readPropertyKey() override { return take<core::PropertyKey>("readPropertyKey"); }
    void endProperty() override { take<std::monostate>("endProperty"); }
    void beginList() override { take<std::monostate>("beginList"); }
    bool isAtEndOfList() override { return take<bool>("isAtEndOfList"); }
    const TypeIdentifier* readListItemTypeIdentifier() override
    {
        return take<const TypeIdentifier*>("readListItemTypeIdentifier");
    }
    void endList() override { take<std::monostate>("endList"); }
    void readByteArray(std::vector<int8_t>& out) override { append(out, "readByteArray"); }
    void readInt16Array(std::vector<int16_t>& out) override { append(out, "readInt16Array"); }
    void readInt32Array(std::vector<int32_t>& out) override { append(out, "readInt32Array"); }
    void readInt64Array(std::vector<int64_t>& out) override { append(out, "readInt64Array"); }
    void readFloatArray(std::vector<float>& out) override { append(out, "readFloatArray"); }
    void readDoubleArray(std::vector<double>& out) override { append(out, "readDoubleArray"); }
    void readStringArray(std::vector<String>& out) override { append(out, "readStringArray"); }
    void readBoolArray(std::vector<bool>& out) override { append(out, "readBoolArray"); }

private:
    template <typename T>
    T take(const char* call)
    {
        mCalls.emplace_back(call);
        if (mSteps.empty())
            throw base::core::EOSException(String("script ended before ") + call);
        Step step = std::move(mSteps.front());
        mSteps.pop_front();
        if (step.call != call || !std::holds_alternative<T>(step.answer)) {
            ADD_FAILURE() << "expected " << step.call << ", got " << call;
            throw base::core::IOException(String("unexpected call ") + call);
        }
        return std::get<T>(step.answer);
    }

    template <typename T>
    void append(std::vector<T>& out, const char* call)
    {
        const std::vector<T> values = take<std::vector<T>>(call);
        out.reserve(out.size() + values.size());
        out.insert(out.end(), values.begin(), values.end());
    }

    std::deque<Step> mSteps;
    std::vector<std::string> mCalls;
};

// Builds the script of an object the way the object reader walks it:
// beginObject, then per property its key, its type and its value, then the
// end of the object.
class Script {
public:
    Script& begin(int32_t classId, const char* qualifiedName = "")
    {
        return step("beginObject", core::ClassKey{classId, String(qualifiedName)});
    }
    // isAtEndOfObject false, the key and the type; the value and
    // endProperty follow.
    Script& key(const char* name, int32_t memberId, const TypeIdentifier* type)
    {
        step("isAtEndOfObject", false);
        step("readPropertyKey", core::PropertyKey{String(name), memberId});
        return step("readTypeIdentifier", type);
    }
    Script& endProperty() { return step("endProperty", std::monostate()); }
    Script& end()
    {
        step("isAtEndOfObject", true);
        return step("endObject", std::monostate());
    }
    Script& step(const char* call, Answer answer)
    {
        mSteps.push_back(Step{call, std::move(answer)});
        return *this;
    }

    Script& int32(const char* name, int32_t memberId, int32_t value)
    {
        return key(name, memberId, Int32TypeIdentifier::instance()).step("readInt32", value).endProperty();
    }
    Script& int64(const char* name, int32_t memberId, int64_t value)
    {
        return key(name, memberId, Int64TypeIdentifier::instance()).step("readInt64", value).endProperty();
    }
    Script& real(const char* name, int32_t memberId, double value)
    {
        return key(name, memberId, DoubleTypeIdentifier::instance()).step("readDouble", value).endProperty();
    }
    Script& string(const char* name, int32_t memberId, const String& value)
    {
        return key(name, memberId, StringTypeIdentifier::instance()).step("readString", value).endProperty();
    }
    Script& uuid(const char* name, int32_t memberId, const UUID& value)
    {
        return key(name, memberId, UUIDTypeIdentifier::instance()).step("readUUID", value).endProperty();
    }
    Script& null(const char* name, int32_t memberId)
    {
        return key(name, memberId, NullObjectTypeIdentifier::instance()).endProperty();
    }
    Script& reference(const char* name, int32_t memberId, int32_t n)
    {
        return key(name, memberId, ObjectReferenceTypeIdentifier::instance())
            .step("readObjectReference", n)
            .endProperty();
    }
    // An inline object value: begin the nested object with begin(), end it
    // with end() and then endProperty().
    Script& object(const char* name, int32_t memberId) { return key(name, memberId, ObjectTypeIdentifier::instance()); }
    Script& beginList(const char* name, int32_t memberId)
    {
        return key(name, memberId, ObjectListTypeIdentifier::instance()).step("beginList", std::monostate());
    }
    Script& item(const TypeIdentifier* type)
    {
        step("isAtEndOfList", false);
        return step("readListItemTypeIdentifier", type);
    }
    Script& itemReference(int32_t n)
    {
        return item(ObjectReferenceTypeIdentifier::instance()).step("readObjectReference", n);
    }
    Script& itemObject() { return item(ObjectTypeIdentifier::instance()); }
    Script& endList()
    {
        step("isAtEndOfList", true);
        return step("endList", std::monostate()).endProperty();
    }

    base::core::SmartPtr<ScriptedInput> input() const
    {
        return base::core::SmartPtr<ScriptedInput>(new ScriptedInput(mSteps));
    }

private:
    std::vector<Step> mSteps;
};

} // namespace ostrel::io::testing
