// A change recorder that notes every recorded change and invocation, served
// to the objects it is told to serve.
#pragma once

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/text/String.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace emit::fixture::test {

// GCC 12 at -O3 reports a false overlap in the "literal" + std::string&& of
// the entries below (-Wrestrict, GCC bug 105329).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// One instance at a time can be installed, because the lookup finds it through a single static
// pointer. Tests keep it as a local variable, so the lookup is withdrawn when the test ends.
class RecordingStandIn final : public ostrel::core::ChangeRecorder {
public:
    // The object is a plain pointer and is not kept alive by the entry. memberId is 0 for
    // relationship targets and invocations, which are told apart by their text alone.
    struct Entry {
        ostrel::core::ModelObject* object;
        int32_t memberId;
        std::string value;
    };

    // Installs the lookup; objects are served once added with serve().
    RecordingStandIn()
    {
        // The pointer is set before the lookup is installed and cleared after it is withdrawn, so
        // an installed lookup has an instance to find.
        current() = this;
        ostrel::core::setChangeRecorderLookup(&lookup);
    }
    ~RecordingStandIn() override
    {
        ostrel::core::setChangeRecorderLookup(nullptr);
        current() = nullptr;
    }
    // The static pointer holds this object's address, and the destructor of a copy would withdraw
    // the lookup while the first was still in use.
    RecordingStandIn(const RecordingStandIn&) = delete;
    RecordingStandIn& operator=(const RecordingStandIn&) = delete;

    // Objects are matched by address and not owned. Serving one twice changes nothing, and it
    // stays served for the recorder's lifetime.
    void serve(ostrel::core::ModelObject* object) { mServed.insert(object); }

    // In order of recording, so back() is the latest.
    std::vector<Entry> mEntries;

    void recordBool(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, bool v) override
    {
        add(o, d, v ? "true" : "false");
    }
    void recordInt32(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, int32_t v) override
    {
        add(o, d, std::to_string(v));
    }
    void recordInt64(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, int64_t v) override
    {
        add(o, d, std::to_string(v));
    }
    // std::to_string writes six decimals for floating-point values: 0.5 is noted as "0.500000".
    void recordFloat(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, float v) override
    {
        add(o, d, std::to_string(v));
    }
    void recordDouble(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, double v) override
    {
        add(o, d, std::to_string(v));
    }
    // The quotes keep an empty string visible, as ''.
    void recordString(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                      const base::core::String& v) override
    {
        add(o, d, "'" + v.toStdString() + "'");
    }
    // Notes only whether a value was given, not which one.
    void recordEnum(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                    ostrel::core::EnumValue* v) override
    {
        add(o, d, v == nullptr ? "null" : "enum");
    }
    void recordUUID(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                    const base::core::UUID&) override
    {
        add(o, d, "uuid");
    }
    // Virtual functions cannot be templates, so each element type needs its own override; they all
    // end in the array() template.
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<int8_t>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<int16_t>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<int32_t>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<int64_t>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<float>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<double>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<bool>& v) override
    {
        array(o, d, v);
    }
    void recordArray(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d,
                     const std::vector<base::core::String>& v) override
    {
        array(o, d, v);
    }
    void recordTarget(ostrel::core::ModelObject* o, ostrel::core::OneToOneRelationship*,
                      ostrel::core::ModelObject* target) override
    {
        mEntries.push_back({o, 0, target == nullptr ? "target null" : "target"});
    }
    // Three arguments give "3", or "sync 3" for a synchronous call. The operation itself is not
    // noted.
    void recordInvocation(ostrel::core::ModelObject* o, ostrel::core::OperationDefinition*,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments,
                          bool synchronous) override
    {
        mEntries.push_back({o, 0, std::string(synchronous ? "sync " : "") + std::to_string(arguments.size())});
        // The copied smart pointers keep the boxed arguments alive after the sender returns, so a
        // test can inspect them.
        mArguments = arguments;
    }

    // Holds the arguments of the latest invocation only; entries keep just the count.
    std::vector<base::core::SmartPtr<base::core::Object>> mArguments;

private:
    // A static local in an inline function is one variable for the whole program, so every test
    // source that includes this header shares it without a separate definition.
    static RecordingStandIn*& current()
    {
        static RecordingStandIn* instance = nullptr;
        return instance;
    }
    // Returns null for an object that was not served, which senders take as having no client. It
    // is static because it is installed as a plain function pointer.
    static ostrel::core::ChangeRecorder* lookup(ostrel::core::ModelObject* object)
    {
        RecordingStandIn* r = current();
        return r != nullptr && r->mServed.count(object) != 0 ? r : nullptr;
    }
    void add(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, std::string v)
    {
        mEntries.push_back({o, d->getMemberId(), std::move(v)});
    }
    // Only the length is noted, so {1, 2} becomes "[2]" and different contents of equal length
    // look the same.
    template <typename T>
    void array(ostrel::core::ModelObject* o, ostrel::core::AttributeDefinition* d, const std::vector<T>& v)
    {
        add(o, d, "[" + std::to_string(v.size()) + "]");
    }

    std::set<ostrel::core::ModelObject*> mServed;
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace emit::fixture::test
