/*
 * Builds the test module once, makes objects with default values, and keeps the process-wide logs
 * that tests read. Each factory reaches its class through module(), so the first one called also
 * creates the model and installs the recorder lookup. Recorded changes then arrive at KeyRecorder,
 * which appends the member's name to recordedChanges(), while the hooks in Recording fill
 * testLog(). Of this shared state only the destruction counter is atomic; the lists and the flag
 * have no lock.
 */
#include "TestObjects.h"

#include "ostrel/core/objects/Relationship.h"
#include "ostrel/core/seams/ChangeRecorder.h"

namespace ostrel::test_schema {

using core::AttributeDefinition;
using core::ClassDefinition;
using core::ModelObject;

// Created on first use, so it can be called while other statics are still being initialised.
// Callers get the list itself and may clear it.
std::vector<std::string>& testLog()
{
    static std::vector<std::string> log;
    return log;
}

bool& testLogsLastReferences()
{
    static bool logs = false;
    return logs;
}

std::atomic<int64_t>& destroyedTestObjects()
{
    static std::atomic<int64_t> destroyed{0};
    return destroyed;
}

std::vector<std::string>& recordedChanges()
{
    static std::vector<std::string> changes;
    return changes;
}

std::string describe(const ModelObject* object)
{
    // Lets a hook describe an absent object without a check of its own.
    if (!object)
        return "null";
    return object->getClassDefinition()->getName().toStdString() + std::to_string(object->getObjectId());
}

namespace {

// Serves every object of the test module and notes the key of each
// recorded member.
class KeyRecorder final : public core::ChangeRecorder {
public:
    // The object and the new value are dropped, here and in the overloads below, so changing one
    // attribute twice leaves two equal entries.
    void recordBool(ModelObject*, AttributeDefinition* d, bool) override { note(d); }
    void recordInt32(ModelObject*, AttributeDefinition* d, int32_t) override { note(d); }
    void recordInt64(ModelObject*, AttributeDefinition* d, int64_t) override { note(d); }
    void recordFloat(ModelObject*, AttributeDefinition* d, float) override { note(d); }
    void recordDouble(ModelObject*, AttributeDefinition* d, double) override { note(d); }
    void recordString(ModelObject*, AttributeDefinition* d, const String&) override { note(d); }
    void recordEnum(ModelObject*, AttributeDefinition* d, core::EnumValue*) override { note(d); }
    void recordUUID(ModelObject*, AttributeDefinition* d, const base::core::UUID&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<int8_t>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<int16_t>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<int32_t>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<int64_t>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<float>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<double>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<bool>&) override { note(d); }
    void recordArray(ModelObject*, AttributeDefinition* d, const std::vector<String>&) override { note(d); }
    void recordTarget(ModelObject*, core::OneToOneRelationship* holder, ModelObject*) override
    {
        // A target has no attribute definition, so the name comes from the definition that the
        // holder is bound to.
        recordedChanges().push_back(holder->getOneToOneDefinition()->getName().toStdString());
    }
    // Invocations leave no entry in the list.
    void recordInvocation(ModelObject*, core::OperationDefinition*, const std::vector<SmartPtr<base::core::Object>>&,
                          bool) override
    {
    }

private:
    static void note(AttributeDefinition* d) { recordedChanges().push_back(d->getName().toStdString()); }
};

// One recorder serves all objects of the test module. An object of another module, such as a node
// of compact_test, gets null.
core::ChangeRecorder* recorderOf(ModelObject* object)
{
    static KeyRecorder recorder;
    return object->getClassDefinition()->getModule() == OstrelTestModule::instance() ? &recorder : nullptr;
}

template <typename T>
SmartPtr<T> instanceOf(ClassDefinition* cls, int32_t id)
{
    // The cast is unchecked: T must be the engine class that cls creates.
    const SmartPtr<T> object = base::core::staticPointerCast<T>(cls->makeInstance());
    // Covers attributes only; relationships stay as makeInstance() left them.
    for (AttributeDefinition* attribute : cls->getAttributes())
        attribute->setToDefault(object.get());
    object->setObjectId(id);
    return object;
}

} // namespace

OstrelTestModule* module()
{
    static OstrelTestModule* const theModule = [] {
        const SmartPtr<core::Model> m(new core::Model());
        // Without this extra reference the model would lose the one held by the local m when the
        // lambda returns. The raw module pointer returned below relies on the model staying alive.
        m->incrementRefCount();
        const SmartPtr<OstrelTestModule> testModule(new OstrelTestModule());
        // The module joins its model before it is initialised, and the lookup is installed only
        // after that.
        m->addModule(testModule.get());
        testModule->initialize();
        core::setChangeRecorderLookup(&recorderOf);
        return testModule.get();
    }();
    return theModule;
}

core::Model* model() { return module()->getModel(); }

// One attribute for each recordArray() overload, in the same order: 8, 16, 32 and 64-bit integers,
// float, double, bool and String.
std::vector<AttributeDefinition*> clipArrays()
{
    ClipClass* clip = module()->getClipClass();
    return {clip->getDataAttributeDefinition(),  clip->getLevelsAttributeDefinition(),
            clip->getStepsAttributeDefinition(), clip->getTimesAttributeDefinition(),
            clip->getCurveAttributeDefinition(), clip->getWeightsAttributeDefinition(),
            clip->getFlagsAttributeDefinition(), clip->getLabelsAttributeDefinition()};
}

// Ids are taken as given, with no check for duplicates: two tracks made with id 7 both appear as
// "track7" in the log.
SmartPtr<Project> newProject(int32_t id) { return instanceOf<Project>(module()->getProjectClass(), id); }
SmartPtr<Document> newDocument(int32_t id) { return instanceOf<Document>(module()->getDocumentClass(), id); }
SmartPtr<Track> newTrack(int32_t id) { return instanceOf<Track>(module()->getTrackClass(), id); }
SmartPtr<Device> newDevice(int32_t id) { return instanceOf<Device>(module()->getDeviceClass(), id); }
SmartPtr<Clip> newClip(int32_t id) { return instanceOf<Clip>(module()->getClipClass(), id); }
SmartPtr<Bus> newBus(int32_t id) { return instanceOf<Bus>(module()->getBusClass(), id); }

} // namespace ostrel::test_schema
