// Registration of the core model: registerCoreModules, the lookups it makes
// possible, the links of the second pass, and every class held against the
// schema's own statement and against a table typed from the class list.
// Each test builds and releases a model of its own, so the tests hold in any
// order within one process.

#include "zorva_coreFacts.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/tests/ModelTests.h"

#include "zorva_core/AtomClass.h"
#include "zorva_core/ComponentClass.h"
#include "zorva_core/ComponentWithChannelCountClass.h"
#include "zorva_core/EngineObjectClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/ZorvaCoreEnumsModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using zrv::core::ZorvaCoreModule;
using zrv::core_enums::ZorvaCoreEnumsModule;

// A snapshot of what registration leaves behind. The comparison covers the two module pointers as
// well as the counts, so a repeated call that replaced a module with an equal one would still
// show.
struct Counts {
    uint64_t modules, classes, enums;
    ZorvaCoreModule* core;
    ZorvaCoreEnumsModule* enumerations;

    bool operator==(const Counts&) const = default;
};

Counts countsOf(const Model& model)
{
    // The counts belong to the model passed in, while instance() is shared by the whole process.
    // The two agree only while this model is the registered one.
    return {model.getModuleCount(), model.getClassCount(), model.getEnumCount(), ZorvaCoreModule::instance(),
            ZorvaCoreEnumsModule::instance()};
}

TEST(RegisterCoreModules, OnlyTheFirstCallDoesAnything)
{
    const SmartPtr<Model> model(new Model());
    zrv::core::registerCoreModules(*model);
    const Counts first = countsOf(*model);
    ASSERT_NE(first.core, nullptr);
    ASSERT_NE(first.enumerations, nullptr);
    // core, zorva_core_enums and zorva_core; two runtime classes and 453.
    EXPECT_EQ(first.modules, 3u);
    EXPECT_EQ(first.classes, 455u);
    // 61 of these belong to zorva_core, as the class list test below counts them; the one left is
    // device_type in zorva_core_enums.
    EXPECT_EQ(first.enums, 62u);
    // Called twice more, so that a later repetition is covered as well as the second call.
    zrv::core::registerCoreModules(*model);
    zrv::core::registerCoreModules(*model);
    EXPECT_EQ(countsOf(*model), first);
}

TEST(RegisterCoreModules, AddsOnlyTheCoreModuleWhenTheEnumerationsExist)
{
    const SmartPtr<Model> model(new Model());
    auto* enumerations = ostrel::core::addNewModule<ZorvaCoreEnumsModule>(model.get());
    // Holds only because the tests before this one released their models. It also shows that
    // adding the enumerations does not bring in the core module.
    ASSERT_EQ(ZorvaCoreModule::instance(), nullptr);
    zrv::core::registerCoreModules(*model);
    // The same pointer as before means that the existing module was used and not replaced.
    EXPECT_EQ(ZorvaCoreEnumsModule::instance(), enumerations);
    // The same three modules as when registerCoreModules adds the enumerations itself.
    EXPECT_EQ(model->getModuleCount(), 3u);
    ASSERT_NE(ZorvaCoreModule::instance(), nullptr);
    EXPECT_EQ(model->findModule("zorva_core"), ZorvaCoreModule::instance());
    const auto& imported = ZorvaCoreModule::instance()->getImportedModules();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].get(), enumerations);
    // The enumeration module uses the runtime's module, added by its own
    // initialisation.
    ASSERT_EQ(enumerations->getImportedModules().size(), 1u);
    EXPECT_EQ(enumerations->getImportedModules()[0].get(), model->getCoreModule());
}

TEST(RegisterCoreModules, ClassesAndEnumerationsAreFoundByNameAndId)
{
    const SmartPtr<Model> model(new Model());
    zrv::core::registerCoreModules(*model);
    ClassDefinition* track = model->findClassByQualifiedName("zorva_core.track");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->getClassId(), 144);
    for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{
             {641, "zorva_core.preview_track_group"}, {3520, "zorva_core.synth_document"}, {144, "zorva_core.track"}}) {
        SCOPED_TRACE(id);
        ClassDefinition* cls = model->findClassById(id);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->getQualifiedName().toStdString(), name);
        // The model and the module have to hand out the same definition object, not two equal
        // ones.
        EXPECT_EQ(ZorvaCoreModule::instance()->findClassById(id), cls);
    }
    ostrel::core::EnumDefinition* deviceType = model->findEnumByQualifiedName("zorva_core_enums.device_type");
    ASSERT_NE(deviceType, nullptr);
    EXPECT_EQ(deviceType->getEnumId(), 944);
    // The enumeration is known only under the module that declares it. Classes of zorva_core may
    // use it, but neither the qualified name with that prefix nor the module's own lookup finds
    // it.
    EXPECT_EQ(model->findEnumByQualifiedName("zorva_core.device_type"), nullptr);
    EXPECT_EQ(ZorvaCoreModule::instance()->findEnumByName("device_type"), nullptr);
}

TEST(RegisterCoreModules, TheSecondPassLinksEachClassToItsSuperclass)
{
    const SmartPtr<Model> model(new Model());
    zrv::core::registerCoreModules(*model);
    ZorvaCoreModule* core = ZorvaCoreModule::instance();
    // The links checked here form one chain: atom, component_with_channel_count, component,
    // engine_object and the runtime's own object class. The last step crosses from one module into
    // another.
    ClassDefinition* engineObject = core->getEngineObjectClass();
    ClassDefinition* component = core->getComponentClass();
    EXPECT_EQ(component->getSuperclass(), engineObject);
    EXPECT_EQ(engineObject->getSuperclass(), model->getCoreModule()->getObjectClass());
    const auto& below = engineObject->getSubclasses();
    // The link has to hold in both directions. The list is searched because the position of a
    // subclass in it is no part of what is tested.
    EXPECT_NE(std::find(below.begin(), below.end(), component), below.end());
    EXPECT_EQ(core->getAtomClass()->getSuperclass(), core->getComponentWithChannelCountClass());
    EXPECT_EQ(core->getComponentWithChannelCountClass()->getSuperclass(), component);
}

TEST(RegisterCoreModules, ReleasingTheModelClearsBothInstances)
{
    {
        // The inner scope ends the only reference the test holds, so the model is released before
        // the two checks after the brace.
        const SmartPtr<Model> model(new Model());
        zrv::core::registerCoreModules(*model);
        ASSERT_NE(ZorvaCoreModule::instance(), nullptr);
        ASSERT_NE(ZorvaCoreEnumsModule::instance(), nullptr);
    }
    EXPECT_EQ(ZorvaCoreModule::instance(), nullptr);
    EXPECT_EQ(ZorvaCoreEnumsModule::instance(), nullptr);
}

// ---- the class list ------------------------------------------------------------

SmartPtr<Model> registeredModel()
{
    // The caller has to keep the returned pointer for as long as it uses
    // ZorvaCoreModule::instance(), because releasing the model sets that back to null.
    const SmartPtr<Model> model(new Model());
    zrv::core::registerCoreModules(*model);
    return model;
}

TEST(CoreClassList, EveryClassIsRegisteredAsTheSchemaStatesIt)
{
    const SmartPtr<Model> model = registeredModel();
    // Counts the classes of this module alone; the model as a whole has 455, with the runtime's
    // two.
    ASSERT_EQ(ZorvaCoreModule::instance()->getClasses().size(), 453u);
    EXPECT_EQ(
        modeltests::expectClassesAsStated(*ZorvaCoreModule::instance(), *model, schema_facts::zorva_core::classes()),
        129);
    const auto& enums = ZorvaCoreModule::instance()->getEnums();
    EXPECT_EQ(enums.size(), 61u);
    // The sum shows a value lost from or added to some enumeration even when the number of
    // enumerations is still right.
    uint64_t values = 0;
    for (const auto& e : enums)
        values += e->getValueCount();
    EXPECT_EQ(values, 365u);
}

// The first and last ten entries of the class list, typed from the list
// itself rather than from the schema: a slip in the transcription shows here
// even where the schema's own statement repeats it.
TEST(CoreClassList, TheEndsOfTheListMatchTheTable)
{
    // One row as typed by hand. The position in the table matters too, because it is compared with
    // the position in the module's list of classes.
    struct Entry {
        const char* key;
        int32_t id;
        bool abstract;
    };
    const std::vector<Entry> first = {
        {"numeric_value_atom", 129, true},
        {"track_group", 477, false},
        {"engine_object", 28, true},
        {"note_sidechain_routing_component", 860, false},
        {"engine_hardware_audio_destination", 1020, false},
        {"set_int32_attribute_to_value_mapping_action", 1607, false},
        {"tempo_value_atom", 1217, false},
        {"per_user_engine_settings", 640, false},
        {"automation_timeline", 472, true},
        {"source_atom", 1998, true},
    };
    // In list order as well, so the bottom row stands for the very last class.
    const std::vector<Entry> last = {
        {"simple_marker_event", 279, false},
        {"direct_midi_note_destination", 2055, false},
        {"track", 144, false},
        {"value", 240, true},
        {"midi_timecode_component", 1951, false},
        {"plugin_root_generic_module", 1818, false},
        {"plugin_device", 1834, true},
        {"file_preview_player", 642, false},
        {"note_editor_clip_layer", 894, false},
        {"tempo_automation_event_timeline", 905, false},
    };
    const SmartPtr<Model> model = registeredModel();
    const auto& classes = ZorvaCoreModule::instance()->getClasses();
    // Has to stop the test on failure, because the indexes below are computed from this size.
    ASSERT_EQ(classes.size(), 453u);
    const auto check = [&](size_t index, const Entry& entry) {
        // Adds one so that a failure names the position as counted from 1: index 0 is reported as
        // 1 and index 452 as 453.
        SCOPED_TRACE(index + 1);
        ClassDefinition* cls = classes[index].get();
        EXPECT_EQ(cls->getName().toStdString(), entry.key);
        EXPECT_EQ(cls->getClassId(), entry.id);
        EXPECT_EQ(cls->isAbstract(), entry.abstract);
    };
    for (size_t i = 0; i < first.size(); ++i)
        check(i, first[i]);
    // With 453 classes and ten entries the first index is 453 - 10 + 0 = 443 and the last is 452.
    for (size_t i = 0; i < last.size(); ++i)
        check(classes.size() - last.size() + i, last[i]);
}

} // namespace
