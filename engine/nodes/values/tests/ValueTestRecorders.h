// The recorders that the value and hardware-mapping node tests share: a
// change recorder that installs itself as the client's seam while it lives
// and records nothing unless a test's subclass says what it keeps, and an
// automation recorder of the audio thread, its room made first.
#pragma once

#include "engine/nodes/values/AutomationRecorder.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/object/Object.h"
#include "base/core/system/UUID.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace value_tests {

// Routes the change recorder lookup to one object through the static active pointer, which the
// constructor sets and the destructor clears. Only one instance may live at a time: a second one
// would take over the pointer, and the end of either would remove the lookup for both.
class InstalledChangeRecorder : public ostrel::core::ChangeRecorder {
public:
    InstalledChangeRecorder()
    {
        active = this;
        // Installed after active is set, so a lookup made from here on already finds this
        // recorder.
        ostrel::core::setChangeRecorderLookup(&lookup);
    }
    ~InstalledChangeRecorder() override
    {
        // The reverse of the constructor: the lookup goes first, then the pointer it returns.
        ostrel::core::setChangeRecorderLookup(nullptr);
        active = nullptr;
    }
    InstalledChangeRecorder(const InstalledChangeRecorder&) = delete;
    InstalledChangeRecorder& operator=(const InstalledChangeRecorder&) = delete;
    // A plain function pointer carries no instance, hence the static pointer. The model object is
    // ignored, so changes of different objects reach the same recorder.
    static ostrel::core::ChangeRecorder* lookup(ostrel::core::ModelObject*) { return active; }

    // The empty bodies from here on make the class concrete, so a subclass overrides just the
    // calls its test looks at.
    void recordBool(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, bool) override {}
    void recordInt32(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, int32_t) override {}
    void recordInt64(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, int64_t) override {}
    void recordFloat(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, float) override {}
    void recordDouble(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, double) override {}
    void recordString(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                      const base::core::String&) override
    {
    }
    void recordEnum(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, ostrel::core::EnumValue*) override
    {
    }
    void recordUUID(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, const base::core::UUID&) override {}
    // A subclass that overrides one recordArray hides the other overloads from calls made through
    // its own type; calls through ChangeRecorder still reach them all.
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<int8_t>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<int16_t>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<int32_t>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<int64_t>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, const std::vector<float>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<double>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*, const std::vector<bool>&) override
    {
    }
    void recordArray(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition*,
                     const std::vector<base::core::String>&) override
    {
    }
    void recordTarget(ostrel::core::ModelObject*, ostrel::core::OneToOneRelationship*,
                      ostrel::core::ModelObject*) override
    {
    }
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition*,
                          const std::vector<base::core::SmartPtr<base::core::Object>>&, bool) override
    {
    }

private:
    // Being inline, the pointer is defined here in the header and is one and the same in every
    // test source that includes it.
    static inline InstalledChangeRecorder* active = nullptr;
};

// Keeps a copy of each recorded value in order of arrival, for the test to read from entries
// afterwards.
class Recorder final : public zrv::core::AutomationRecorder {
public:
    // Makes room for 64 entries up front, so the first 64 calls append without allocating; a 65th
    // would make the vector grow on the calling thread. Clearing entries between steps keeps the
    // room.
    Recorder() { entries.reserve(64); }
    void addRecordedAutomationValue(const zrv::core::RecordedAutomationValue& entry) noexcept override
    {
        // The method is noexcept, so an exception from a growing vector would end the program;
        // staying within the reserved room avoids the allocation altogether.
        entries.push_back(entry);
    }
    std::vector<zrv::core::RecordedAutomationValue> entries;
};

} // namespace value_tests
