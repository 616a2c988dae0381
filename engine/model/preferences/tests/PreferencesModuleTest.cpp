// Registration of the preferences model: registerPreferencesModule after the
// core modules, the definitions before and after initialisation, the class
// tree and the redefined members, every class and member held against the
// schema's own statement, and the ends of the class list typed from the
// list itself. The registration tests and the module built alone need a
// process in which no module exists: they release the tests' shared model
// first; the others read that model, which the next use builds again.

#include "zorva_preferencesFacts.h"

#include "engine/model/core/CoreModules.h"
#include "engine/model/preferences/PreferencesModule.h"
#include "engine/model/preferences/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/ZorvaCoreEnumsModule.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/MemberDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::moduleKeys;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using zrv::preferences::ZorvaPreferencesModule;

// Gives the library's string type as a std::string, so that the checks below can compare names
// with plain literals and a failure prints them readably.
std::string text(const base::core::String& s) { return s.toStdString(); }

// Releases the shared model, so that no module of it is left in the process.
void withoutModules()
{
    // The release has to come before the two checks, because the shared model may still be held
    // from an earlier test, and its modules would then keep the instance pointers set.
    zrv::preferences_test::releaseTestModel();
    // ASSERT leaves just this helper, not the test that called it. A caller must therefore stop by
    // itself: SetUp does so through gtest, which skips the test body after a fatal failure in
    // SetUp, and a plain TEST has to wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ZorvaPreferencesModule::instance(), nullptr) << "a model outside the tests' shared one holds the module";
    ASSERT_EQ(zrv::core::ZorvaCoreModule::instance(), nullptr);
}

// Fixture for tests that build and register a model of their own. The module instances are
// process-wide pointers, so such a test would otherwise meet the instances of the shared model
// instead of those it is about to create.
class RegisterPreferencesModule : public ::testing::Test {
protected:
    void SetUp() override { withoutModules(); }
};

TEST_F(RegisterPreferencesModule, ComesAfterTheCoreModulesAndOnlyOnce)
{
    // The smart pointer owns the model for the length of the test. When it goes, the modules go
    // too, which leaves the process empty for the next registration test.
    const SmartPtr<Model> model(new Model());
    zrv::preferences::registerPreferencesModule(*model);
    ASSERT_NE(ZorvaPreferencesModule::instance(), nullptr);
    // The keys come in order of registration. The preferences module is last because it builds on
    // the core classes, and this one call has brought in the three modules before it.
    EXPECT_EQ(moduleKeys(*model),
              (std::vector<std::string>{"core", "zorva_core_enums", "zorva_core", "zorva_preferences"}));
    // Two runtime classes, 453 of the core model and 27; 62 and 7 enumerations.
    EXPECT_EQ(model->getClassCount(), 482u);
    // The 69 are the 62 enumerations of the core side and the 7 of the preferences module.
    EXPECT_EQ(model->getEnumCount(), 69u);
    // After registration the module names one import, the core module itself; the enumerations
    // module is registered in the model but is not listed here.
    const auto& used = ZorvaPreferencesModule::instance()->getImportedModules();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].get(), zrv::core::ZorvaCoreModule::instance());

    ZorvaPreferencesModule* first = ZorvaPreferencesModule::instance();
    // A second call on the same model must change nothing. The same instance pointer shows that no
    // new module was built, and the counts of 4 modules and 482 classes show that nothing was
    // added twice.
    zrv::preferences::registerPreferencesModule(*model);
    EXPECT_EQ(ZorvaPreferencesModule::instance(), first);
    EXPECT_EQ(model->getModuleCount(), 4u);
    EXPECT_EQ(model->getClassCount(), 482u);
}

TEST_F(RegisterPreferencesModule, UsesTheCoreModulesThatExist)
{
    const SmartPtr<Model> model(new Model());
    // Here the core modules are already in the model when the preferences are registered. The
    // pointer kept in core is compared afterwards, so replacing the core module by an equal one
    // would fail, and the key list shows that none was added a second time.
    zrv::core::registerCoreModules(*model);
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    zrv::preferences::registerPreferencesModule(*model);
    EXPECT_EQ(zrv::core::ZorvaCoreModule::instance(), core);
    EXPECT_EQ(moduleKeys(*model),
              (std::vector<std::string>{"core", "zorva_core_enums", "zorva_core", "zorva_preferences"}));
}

TEST_F(RegisterPreferencesModule, ReleasingTheModelClearsTheInstance)
{
    {
        // The inner block ends the life of the model, the sole owner here. Its destruction has to
        // reset the static instances of the preferences and the core module, otherwise a later
        // registration would find pointers to destroyed modules.
        const SmartPtr<Model> model(new Model());
        zrv::preferences::registerPreferencesModule(*model);
        ASSERT_NE(ZorvaPreferencesModule::instance(), nullptr);
    }
    EXPECT_EQ(ZorvaPreferencesModule::instance(), nullptr);
    EXPECT_EQ(zrv::core::ZorvaCoreModule::instance(), nullptr);
}

// Built, not yet added nor initialised: every class exists, none is linked
// or has members.
TEST(PreferencesModule, BeforeInitialisationTheClassesHaveNoSuperclassAndNoMembers)
{
    // The wrapper is needed because a failed ASSERT inside the helper returns from the helper
    // alone. Without it the test would go on and build a module beside one that still exists.
    ASSERT_NO_FATAL_FAILURE(withoutModules());
    // The constructor alone creates the 27 classes and 7 enumerations and sets the instance
    // pointer. No model takes part, so this smart pointer is what keeps the module alive and what
    // ends it.
    const SmartPtr<ZorvaPreferencesModule> module(new ZorvaPreferencesModule());
    EXPECT_EQ(ZorvaPreferencesModule::instance(), module.get());
    ASSERT_EQ(module->getClasses().size(), 27u);
    EXPECT_EQ(module->getEnums().size(), 7u);
    // Superclasses and members are filled in by initialisation, when the classes they refer to are
    // certain to exist. At this stage a class has its name but must not yet point at another
    // class.
    for (const auto& cls : module->getClasses()) {
        SCOPED_TRACE(text(cls->getName()));
        EXPECT_EQ(cls->getSuperclass(), nullptr);
        EXPECT_TRUE(cls->getMembers().empty());
    }
    // The import of the core module, found after registration, is also set later than the
    // constructor.
    EXPECT_TRUE(module->getImportedModules().empty());
}

// Goes through the accessor on each use instead of keeping a pointer, since the registration tests
// release the shared model and a pointer held from before would be stale.
Model* registeredModel() { return zrv::preferences_test::testModel(); }

// Looks up a class of this module by its short key, with the module's prefix put in front:
// "audio_bus" is searched as "zorva_preferences.audio_bus".
ClassDefinition* preferencesClass(const char* key)
{
    ClassDefinition* cls = registeredModel()->findClassByQualifiedName(std::string("zorva_preferences.") + key);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. A null class is therefore reported here and still handed to the caller.
    EXPECT_NE(cls, nullptr) << key;
    return cls;
}

using modeltests::qualifiedName;

TEST(PreferencesModule, ClassesAreFoundByQualifiedNameAndId)
{
    // The first class is found by name and checked by id, the next found by id and checked by
    // name, so the two indexes are held against each other.
    ClassDefinition* hostApi = preferencesClass("audio_host_api");
    ASSERT_NE(hostApi, nullptr);
    EXPECT_EQ(hostApi->getClassId(), 742);
    ClassDefinition* jackDevice = registeredModel()->findClassById(1620);
    ASSERT_NE(jackDevice, nullptr);
    EXPECT_EQ(qualifiedName(jackDevice), "zorva_preferences.jack_audio_io_device");
    // The module's own id lookup must give the very object that the model's lookup gave, not an
    // equal copy.
    EXPECT_EQ(ZorvaPreferencesModule::instance()->findClassById(1620), jackDevice);
    ostrel::core::EnumDefinition* mode =
        registeredModel()->findEnumByQualifiedName("zorva_preferences.controller_take_over_mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->getEnumId(), 2028);
}

TEST(PreferencesModule, TheHostInterfaceTreeIsLinked)
{
    // The chain is followed upward by pointer: connectable to singleton, singleton to
    // audio_host_api, and from there to the object class of the core module, which is where the
    // host interfaces are rooted.
    ClassDefinition* connectable = preferencesClass("connectable_audio_host_api");
    ClassDefinition* singleton = preferencesClass("singleton_audio_host_api");
    ClassDefinition* hostApi = preferencesClass("audio_host_api");
    EXPECT_EQ(connectable->getSuperclass(), singleton);
    EXPECT_EQ(singleton->getSuperclass(), hostApi);
    EXPECT_EQ(hostApi->getSuperclass(), registeredModel()->getCoreModule()->getObjectClass());
    std::vector<std::string> below;
    // Goes down from the base. The connectable class is absent from the expected list because it
    // lies under singleton, so getSubclasses gives direct subclasses and not the whole subtree.
    for (ClassDefinition* sub : hostApi->getSubclasses())
        below.push_back(qualifiedName(sub));
    // The names are sorted before the comparison, so the test does not depend on the order in
    // which subclasses were linked.
    std::sort(below.begin(), below.end());
    EXPECT_EQ(below, (std::vector<std::string>{"zorva_preferences.combined_audio_host_api",
                                               "zorva_preferences.separated_audio_host_api",
                                               "zorva_preferences.singleton_audio_host_api"}));
}

// The audio_device of every singleton host interface, with the target each
// class narrows it to; one member, in the inherited place.
TEST(PreferencesModule, TheAudioDeviceIsRedefinedWithNarrowerTargets)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"singleton_audio_host_api", "zorva_preferences.audio_io_device"},
        {"pulse_audio_host_api", "zorva_preferences.audio_io_device"},
        {"connectable_audio_host_api", "zorva_preferences.connectable_audio_io_device"},
        {"jack_audio_host_api", "zorva_preferences.jack_audio_io_device"},
    };
    // The properties inherited from audio_host_api fill the first places of each subclass. Their
    // number is thus the index of the first property that singleton_audio_host_api adds, and that
    // is audio_device.
    const size_t place = preferencesClass("audio_host_api")->getProperties().size();
    for (const auto& [key, target] : cases) {
        SCOPED_TRACE(key);
        ClassDefinition* cls = preferencesClass(key);
        const auto& properties = cls->getProperties();
        // A redefinition must replace the inherited entry. Had it been appended as a new property,
        // the name would be counted twice in the classes below singleton.
        const long devices = std::count_if(properties.begin(), properties.end(),
                                           [](auto* p) { return text(p->getName()) == "audio_device"; });
        EXPECT_EQ(devices, 1);
        // Guards the index used next: a class with no property beyond the inherited ones would be
        // read past its end.
        ASSERT_GT(properties.size(), place);
        auto* device = dynamic_cast<ostrel::core::RelationshipDefinition*>(properties[place]);
        ASSERT_NE(device, nullptr);
        // The member id stays 5482 through all four classes while the target changes. Code that
        // goes by the id therefore reaches the relationship in any of them, whatever device class
        // it points to.
        EXPECT_EQ(device->getMemberId(), 5482);
        EXPECT_EQ(qualifiedName(device->getTargetClass()), target);
        EXPECT_FALSE(device->isOptional());
    }
    // The full member list of one deep class fixes the order of inheritance: members of the outer
    // base classes come first, the redefined audio_device keeps its place among them, and the
    // members for JACK follow.
    std::vector<std::string> jack;
    for (const auto& member : preferencesClass("jack_audio_host_api")->getMembers())
        jack.push_back(text(member->getName()));
    EXPECT_EQ(jack, (std::vector<std::string>{"managed_object_ID",
                                              "name",
                                              "error_message",
                                              "automatic_sample_rate",
                                              "automatic_block_size",
                                              "update_device_metadata",
                                              "update_device_state",
                                              "audio_backend_died",
                                              "audio_device_not_connected",
                                              "audio_device_available",
                                              "audio_device",
                                              "clients_or_ports_changed",
                                              "update_clients_and_ports",
                                              "begin_define_clients_and_ports",
                                              "add_audio_input_port",
                                              "add_audio_output_port",
                                              "end_define_clients_and_ports",
                                              "is_jack_installed",
                                              "is_connected_to_jack",
                                              "should_be_transport_sync_master",
                                              "connect_to_jack"}));
}

TEST(PreferencesModule, ConnectableDevicesHaveOptionalChannelCounts)
{
    // The same two property ids are looked up in three classes. The base device requires both
    // counts, while the connectable device and the JACK device below it accept a missing one, so
    // the redefinition changes the optional flag and keeps the id.
    for (const auto& [key, optional] : std::vector<std::pair<const char*, bool>>{
             {"audio_io_device", false}, {"connectable_audio_io_device", true}, {"jack_audio_io_device", true}}) {
        SCOPED_TRACE(key);
        ClassDefinition* cls = preferencesClass(key);
        for (int32_t id : {3471, 3472}) {
            ostrel::core::PropertyDefinition* count = cls->findPropertyById(id);
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(count->isOptional(), optional) << id;
        }
    }
}

// Which operation answers an id: the same key in the combined and the
// separated host interfaces, with ids of their own.
TEST(PreferencesModule, ListingOperationsHaveAnIdPerClass)
{
    // Resolves a key to its member id within one class. A missing member gives -1, which matches
    // none of the expected ids, so the check fails with a readable value instead of a null access.
    const auto idOf = [](const char* cls, const char* op) {
        auto* member = preferencesClass(cls)->findMember(op);
        return member == nullptr ? -1 : member->getMemberId();
    };
    // Two families of ids appear: 5645, 5646 and 5659 for the ASIO and dummy interfaces, 5669,
    // 5670 and 5673 for WASAPI and Core Audio. A handler that compares ids must use those of its
    // own family, though the keys are the same.
    EXPECT_EQ(idOf("asio_audio_host_api", "begin_adding_selectable_devices_from_engine"), 5646);
    EXPECT_EQ(idOf("wasapi_audio_host_api", "begin_adding_selectable_devices_from_engine"), 5670);
    EXPECT_EQ(idOf("asio_audio_host_api", "finish_adding_selectable_devices_from_engine"), 5659);
    EXPECT_EQ(idOf("core_audio_host_api", "finish_adding_selectable_devices_from_engine"), 5673);
    EXPECT_EQ(idOf("dummy_audio_host_api", "ask_engine_to_list_selectable_devices"), 5645);
    EXPECT_EQ(idOf("wasapi_audio_host_api", "ask_engine_to_list_selectable_devices"), 5669);
}

TEST(PreferencesClassList, EveryClassIsRegisteredAsTheSchemaStatesIt)
{
    // Called for its effect: a registration test that ran earlier may have released the shared
    // model, and the instance pointer used next would then be null.
    registeredModel();
    ASSERT_EQ(ZorvaPreferencesModule::instance()->getClasses().size(), 27u);
    EXPECT_EQ(modeltests::expectClassesAsStated(*ZorvaPreferencesModule::instance(), *registeredModel(),
                                                schema_facts::zorva_preferences::classes()),
              8);
    const auto& enums = ZorvaPreferencesModule::instance()->getEnums();
    // The values are summed over the seven enumerations, so a value added to or lost from one of
    // them shows as a total other than 25.
    ASSERT_EQ(enums.size(), 7u);
    uint64_t values = 0;
    for (const auto& e : enums)
        values += e->getValueCount();
    EXPECT_EQ(values, 25u);
}

// The whole class list, typed from the registration table rather than from
// the schema: a slip in the transcription shows here even where the
// schema's own statement repeats it.
TEST(PreferencesClassList, TheListMatchesTheTable)
{
    struct Entry {
        const char* key;
        int32_t id;
        bool abstract;
    };
    // The rows stand in the order of registration, which is compared by position. A base may come
    // after its subclass: connectable_audio_host_api is row 3 and audio_host_api row 9.
    // Superclasses can thus be linked only once the whole list has been created.
    const std::vector<Entry> table = {
        {"io_device", 716, true},
        {"audio_preferences", 734, false},
        {"connectable_audio_host_api", 1622, true},
        {"dummy_audio_host_api", 3283, false},
        {"alsa_audio_host_api", 1646, false},
        {"jack_audio_io_device", 1620, false},
        {"audio_bus", 711, true},
        {"connectable_audio_io_device", 1618, false},
        {"audio_host_api", 742, true},
        {"audio_io_device_connection", 1617, false},
        {"pulse_audio_host_api", 1860, false},
        {"selected_usb_device_info", 3350, false},
        {"available_control_surface_note_input", 1264, false},
        {"singleton_audio_host_api", 1495, true},
        {"midi_preferences", 733, false},
        {"core_audio_host_api", 1591, false},
        {"user_defined_audio_bus", 725, false},
        {"selectable_audio_device_info", 1548, false},
        {"preferences", 722, false},
        {"audio_io_device", 724, false},
        {"midi_output_device_settings", 1956, false},
        {"jack_audio_host_api", 1496, false},
        {"selected_hardware_device_info", 3362, true},
        {"combined_audio_host_api", 741, true},
        {"asio_audio_host_api", 1494, false},
        {"wasapi_audio_host_api", 1244, false},
        {"separated_audio_host_api", 710, true},
    };
    registeredModel();
    const auto& classes = ZorvaPreferencesModule::instance()->getClasses();
    // Sizes are checked with ASSERT because the loop indexes both lists with the same i.
    ASSERT_EQ(classes.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        // The trace counts from 1, so the number in a failure is the row of the table.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(text(classes[i]->getName()), table[i].key);
        EXPECT_EQ(classes[i]->getClassId(), table[i].id);
        EXPECT_EQ(classes[i]->isAbstract(), table[i].abstract);
    }
    // Names and ids are collected into one vector and compared whole, which checks the count, the
    // order and the pairing of the enumerations in one step.
    std::vector<std::pair<std::string, int32_t>> enums;
    for (const auto& e : ZorvaPreferencesModule::instance()->getEnums())
        enums.emplace_back(text(e->getName()), e->getEnumId());
    EXPECT_EQ(enums, (std::vector<std::pair<std::string, int32_t>>{{"recording_quantization_grid", 1512},
                                                                   {"bar_roll_count", 924},
                                                                   {"selectable_audio_device_state", 1558},
                                                                   {"audio_io_device_connection_state", 1732},
                                                                   {"preferences_audio_bus_type", 1054},
                                                                   {"controller_take_over_mode", 2028},
                                                                   {"midi_preferences_timecode_rate", 1957}}));
}

} // namespace
