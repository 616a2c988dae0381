// Registration of the engine-configuration model: after the preferences
// model and only once, the definitions before and after initialisation,
// every class held against the schema's statement and against the
// registration table typed out here, and the instance after the module is
// gone. The modules exist once per process: the tests that register or
// build them themselves run in a fresh run of the program; the others share
// the process's engine model with the other files' tests.

#include "zorva_engine_configurationFacts.h"

#include "EngineConfigurationModels.h"

#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/preferences/PreferencesModule.h"
#include "engine/model/tests/ModelTests.h"

#include "zorva_engine_configuration/EngineConfigurationClass.h"
#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"
#include "zorva_preferences/PreferencesClass.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/MemberDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::moduleKeys;
using ostrel::core::ClassDefinition;
using ostrel::core::Model;
using zrv::engine_configuration::ZorvaEngineConfigurationModule;
using zrv::preferences::ZorvaPreferencesModule;

// Checks how the module comes into being and goes away, and then what it contains. The tests of
// registration, release and the uninitialised state each build their own model in a fresh process,
// because the module is reached through one process-wide instance pointer. The remaining tests
// only look at the shared model and change nothing in it: they compare names, ids, superclasses
// and members with lists typed out here or with the schema facts. registeredModel has to run
// before the module's instance is used, as it builds the model on the first call.
std::string text(const base::core::String& s) { return s.toStdString(); }

TEST(RegisterEngineConfigurationModule, ComesAfterThePreferencesModelAndOnlyOnce)
{
    // An ASSERT that fails inside the body leaves only the lambda. The helper then turns the
    // recorded failure into a non-zero exit code, so the outer test fails as well.
    engconftest::inFreshProcess([] {
        const SmartPtr<Model> model(new Model());
        // The model is empty here, so this one call has to bring in the preferences module and
        // everything below it.
        zrv::engine_configuration::registerEngineConfigurationModule(*model);
        ZorvaEngineConfigurationModule* first = ZorvaEngineConfigurationModule::instance();
        ASSERT_NE(first, nullptr);
        // In order of registration, with each module after those it builds on.
        const std::vector<std::string> keys = {"core", "zorva_core_enums", "zorva_core", "zorva_preferences",
                                               "zorva_engine_configuration"};
        EXPECT_EQ(moduleKeys(*model), keys);
        // Two runtime classes, 453 of the core model, 27 of the preferences, 25.
        EXPECT_EQ(model->getClassCount(), 507u);
        // Only the direct import is listed. The core modules, which are in the model too, don't
        // appear here.
        const auto& used = first->getImportedModules();
        ASSERT_EQ(used.size(), 1u);
        EXPECT_EQ(used[0].get(), ZorvaPreferencesModule::instance());

        // The second call on the same model must change nothing. A repeated registration would
        // show as another instance, a sixth key or a class count above 507.
        zrv::engine_configuration::registerEngineConfigurationModule(*model);
        EXPECT_EQ(ZorvaEngineConfigurationModule::instance(), first);
        EXPECT_EQ(moduleKeys(*model), keys);
        EXPECT_EQ(model->getClassCount(), 507u);
    });
}

TEST(RegisterEngineConfigurationModule, UsesThePreferencesModelThatExists)
{
    engconftest::inFreshProcess([] {
        const SmartPtr<Model> model(new Model());
        // Here the preferences come first, registered by the test itself, so the next registration
        // finds them present.
        zrv::preferences::registerPreferencesModule(*model);
        ZorvaPreferencesModule* preferences = ZorvaPreferencesModule::instance();
        zrv::engine_configuration::registerEngineConfigurationModule(*model);
        // The same pointer and five modules in all: the existing preferences module was taken over
        // and not built a second time.
        EXPECT_EQ(ZorvaPreferencesModule::instance(), preferences);
        EXPECT_EQ(model->getModuleCount(), 5u);
    });
}

TEST(RegisterEngineConfigurationModule, ReleasingTheModelClearsTheInstance)
{
    engconftest::inFreshProcess([] {
        {
            // The inner block releases the only reference to the model, and the modules go with
            // it.
            const SmartPtr<Model> model(new Model());
            zrv::engine_configuration::registerEngineConfigurationModule(*model);
            ASSERT_NE(ZorvaEngineConfigurationModule::instance(), nullptr);
        }
        // Both instances must be null again, the one of the preferences too, although it was
        // registered only indirectly. A pointer left behind would refer to a destroyed module.
        EXPECT_EQ(ZorvaEngineConfigurationModule::instance(), nullptr);
        EXPECT_EQ(ZorvaPreferencesModule::instance(), nullptr);
    });
}

// Built, not yet added nor initialised: every class exists, none is linked
// or has members, and no module is used yet.
TEST(EngineConfigurationModule, BeforeInitialisationTheClassesHaveNoSuperclassAndNoMembers)
{
    engconftest::inFreshProcess([] {
        const SmartPtr<Model> model(new Model());
        // Registered beforehand, so that the preferences module exists when the module below is
        // constructed by hand.
        zrv::preferences::registerPreferencesModule(*model);
        {
            // Construction alone sets the instance; adding the module to a model isn't needed for
            // that. As no model holds it, the end of the block destroys it.
            const SmartPtr<ZorvaEngineConfigurationModule> module(new ZorvaEngineConfigurationModule());
            EXPECT_EQ(ZorvaEngineConfigurationModule::instance(), module.get());
            ASSERT_EQ(module->getClasses().size(), 25u);
            EXPECT_TRUE(module->getEnums().empty());
            for (const auto& cls : module->getClasses()) {
                SCOPED_TRACE(text(cls->getName()));
                // Superclasses are linked only on initialisation, which is why the class list may
                // name a subclass before its superclass.
                EXPECT_EQ(cls->getSuperclass(), nullptr);
                EXPECT_TRUE(cls->getMembers().empty());
            }
            // The preferences module already exists in this process, but the import is recorded
            // only when the module is initialised.
            EXPECT_TRUE(module->getImportedModules().empty());
        }
        EXPECT_EQ(ZorvaEngineConfigurationModule::instance(), nullptr) << "after destruction";
    });
}

// The process's one engine model, which the other files' tests use too.
Model* registeredModel() { return engconftest::engineModel(); }

// Looks up a class by its key, with the module's name put in front. A miss is recorded with
// EXPECT, because ASSERT can't be used in a function that returns a value; null is still returned,
// so a caller that must stop there needs its own ASSERT.
ClassDefinition* configurationClass(const char* key)
{
    ClassDefinition* cls =
        registeredModel()->findClassByQualifiedName(std::string("zorva_engine_configuration.") + key);
    EXPECT_NE(cls, nullptr) << key;
    return cls;
}

using modeltests::qualifiedName;

TEST(EngineConfigurationModule, TheTwoClassesAreFoundByNameAndIdBelowObject)
{
    // One class is looked up by name and the other by id, so both ways of finding a class are
    // exercised.
    ClassDefinition* configuration = configurationClass("engine_configuration");
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(configuration->getClassId(), 415);
    ClassDefinition* tarsola = registeredModel()->findClassById(622);
    ASSERT_NE(tarsola, nullptr);
    EXPECT_EQ(qualifiedName(tarsola), "zorva_engine_configuration.tarsola_settings");
    // Compared by pointer with the core module's own object class, so a class that merely has the
    // same name wouldn't pass.
    ClassDefinition* object = registeredModel()->getCoreModule()->getObjectClass();
    EXPECT_EQ(configuration->getSuperclass(), object);
    EXPECT_EQ(tarsola->getSuperclass(), object);
    EXPECT_FALSE(configuration->isAbstract());
    EXPECT_FALSE(tarsola->isAbstract());
}

// The members in definition order, then the operations; the preferences
// target comes from the preferences module.
TEST(EngineConfigurationModule, TheConfigurationsMembersAndOperationsAreInTableOrder)
{
    ClassDefinition* configuration = configurationClass("engine_configuration");
    std::vector<std::string> members;
    // One list holds properties and operations together, so the comparison fixes their order as
    // well as their names. A member added or moved in the definition has to be added or moved
    // here.
    for (const auto& member : configuration->getMembers())
        members.push_back(text(member->getName()));
    EXPECT_EQ(members, (std::vector<std::string>{"managed_object_ID",
                                                 "preferences",
                                                 "active_document_service_id",
                                                 "is_engine_active",
                                                 "plugin_host_executable_32",
                                                 "plugin_host_executable_64",
                                                 "recording_correction_offset",
                                                 "always_play_metronome_during_pre_roll",
                                                 "tarsola_settings",
                                                 "should_detect_engine_memory_leaks",
                                                 "should_check_document_invariants",
                                                 "are_engine_assertions_enabled",
                                                 "native_parent_window_handle",
                                                 "should_trace_in_plugin_host",
                                                 "should_debug_plugin_host",
                                                 "play_partial_notes",
                                                 "hardware_controllers",
                                                 "direct_midi_input_mappings",
                                                 "crash_engine",
                                                 "restart_engine",
                                                 "engine_opened_audio_device",
                                                 "engine_closed_audio_device",
                                                 "engine_failed_to_open_audio_device",
                                                 "connected_hardware_changed"}));
    // Found by 5480, the number documents write behind the member's name, as in
    // "preferences(5480)". The cast also shows that the member is a relationship and not a plain
    // attribute.
    auto* preferences = dynamic_cast<ostrel::core::RelationshipDefinition*>(configuration->findPropertyById(5480));
    ASSERT_NE(preferences, nullptr);
    // Must be the very class object of the preferences module that is registered. The cast to the
    // base class gives both sides the same pointer type.
    EXPECT_EQ(preferences->getTargetClass(),
              static_cast<ClassDefinition*>(ZorvaPreferencesModule::instance()->getPreferencesClass()));
    auto* mappings = dynamic_cast<ostrel::core::RelationshipDefinition*>(configuration->findPropertyById(10675));
    ASSERT_NE(mappings, nullptr);
    // Optional, which fits a configuration being readable without any mappings.
    EXPECT_TRUE(mappings->isOptional());
    EXPECT_FALSE(configuration->findPropertyById(10753)->isOptional());

    // The same comparison for the settings class, whose list also begins with managed_object_ID.
    std::vector<std::string> tarsola;
    for (const auto& member : configurationClass("tarsola_settings")->getMembers())
        tarsola.push_back(text(member->getName()));
    EXPECT_EQ(tarsola, (std::vector<std::string>{"managed_object_ID", "step_ms", "onset_extend_ms", "fade_ms",
                                                 "onset_lookahead_offset_ms", "solo_subband", "uhd_filterlen",
                                                 "uhd_release", "uhd_transient_boost", "uhd_weight",
                                                 "uhd_enable_amplifier", "uhd_fade_time", "uhd_megabands"}));
}

TEST(EngineConfigurationClassList, EveryClassIsRegisteredAsTheSchemaStatesIt)
{
    // Called for its effect only: it makes sure the module exists before the instance is used on
    // the next line.
    registeredModel();
    // An ASSERT, so that a wrong number of classes is reported by itself and not as a series of
    // mismatches.
    ASSERT_EQ(ZorvaEngineConfigurationModule::instance()->getClasses().size(), 25u);
    EXPECT_EQ(modeltests::expectClassesAsStated(*ZorvaEngineConfigurationModule::instance(), *registeredModel(),
                                                schema_facts::zorva_engine_configuration::classes()),
              7);
    EXPECT_TRUE(ZorvaEngineConfigurationModule::instance()->getEnums().empty());
}

// The whole class list with the class trees, typed from the registration
// table rather than from the schema.
TEST(EngineConfigurationClassList, TheListMatchesTheTable)
{
    struct Entry {
        const char* key;
        // The number documents write behind the class name, for example 415 for
        // engine_configuration.
        int32_t id;
        bool abstract;
        // Otherwise the key alone, without the module's name, since all other superclasses are in
        // this same module.
        const char* superclass; // "" for object
    };
    // The order of the rows is part of the check, as they are compared by position. A subclass may
    // stand before its superclass, as hardware_button does before hardware_control. Seven rows are
    // abstract, the same seven that the last test tries to instantiate.
    const std::vector<Entry> table = {
        {"direct_midi_input_mapping", 3513, true, ""},
        {"hardware_button", 3633, false, "hardware_control"},
        {"direct_midi_hardware_control_touch_or_release_mapping", 3552, false, "direct_midi_event_mapping"},
        {"hardware_control", 3634, true, ""},
        {"direct_midi_input_mappings", 3512, false, ""},
        {"absolute_hardware_control", 3635, false, "continuous_hardware_control"},
        {"relative_hardware_control", 3636, false, "continuous_hardware_control"},
        {"direct_midi_relative_hardware_control_signed_bit2_adjustment_mapping", 3563, false,
         "direct_midi_relative_hardware_control_adjustment_mapping"},
        {"engine_configuration", 415, false, ""},
        {"continuous_hardware_control", 3637, true, "hardware_control"},
        {"direct_midi_event_mapping", 3551, true, "direct_midi_input_mapping"},
        {"sequenced_midi_event_value_matcher", 3575, false, "midi_event_value_matcher"},
        {"direct_midi_absolute_hardware_control_adjustment_mapping", 3558, false,
         "direct_midi_hardware_control_adjustment_mapping"},
        {"direct_midi_hardware_control_adjustment_mapping", 3560, true, "direct_midi_input_mapping"},
        {"hardware_controller", 3632, false, ""},
        {"direct_midi_relative_hardware_control_bin_offset_adjustment_mapping", 3564, false,
         "direct_midi_relative_hardware_control_adjustment_mapping"},
        {"direct_midi_button_pressed_or_released_mapping", 3577, false, "direct_midi_event_mapping"},
        {"direct_midi_relative_hardware_control_adjust_value_mapping", 3581, false, "direct_midi_event_mapping"},
        {"direct_midi_relative_hardware_control_adjustment_mapping", 3561, true,
         "direct_midi_hardware_control_adjustment_mapping"},
        {"direct_midi_button_pressed_or_released_with_pressure_mapping", 3614, false,
         "direct_midi_hardware_control_adjustment_mapping"},
        {"single_midi_event_value_matcher", 3574, false, "midi_event_value_matcher"},
        {"direct_midi_relative_hardware_control_signed_bit_adjustment_mapping", 3562, false,
         "direct_midi_relative_hardware_control_adjustment_mapping"},
        {"midi_event_value_matcher", 3573, true, ""},
        {"tarsola_settings", 622, false, ""},
        {"direct_midi_relative_hardware_control_2s_complement_adjustment_mapping", 3565, false,
         "direct_midi_relative_hardware_control_adjustment_mapping"},
    };
    registeredModel();
    const auto& classes = ZorvaEngineConfigurationModule::instance()->getClasses();
    // Must stop the test on a difference, because the loop uses one index for both lists.
    ASSERT_EQ(classes.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        // Counts from 1, so a failure with trace 1 means the row direct_midi_input_mapping.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(text(classes[i]->getName()), table[i].key);
        EXPECT_EQ(classes[i]->getClassId(), table[i].id);
        EXPECT_EQ(classes[i]->isAbstract(), table[i].abstract);
        // Builds the full name to expect: an empty entry gives "core.object", while
        // "hardware_control" gives "zorva_engine_configuration.hardware_control".
        const std::string superclass = table[i].superclass[0] == '\0'
                                           ? std::string("core.object")
                                           : std::string("zorva_engine_configuration.") + table[i].superclass;
        EXPECT_EQ(qualifiedName(classes[i]->getSuperclass()), superclass);
    }
}

TEST(EngineConfigurationDeathTest, TheAbstractClassesMakeNoInstances)
{
    // These are the rows marked abstract in the table above; a class that becomes abstract or
    // concrete has to be changed in both places.
    for (const char* key : {"hardware_control", "continuous_hardware_control", "direct_midi_input_mapping",
                            "direct_midi_event_mapping", "direct_midi_hardware_control_adjustment_mapping",
                            "direct_midi_relative_hardware_control_adjustment_mapping", "midi_event_value_matcher"}) {
        SCOPED_TRACE(key);
        ClassDefinition* cls = configurationClass(key);
        ASSERT_NE(cls, nullptr);
        // Creating an instance of an abstract class ends the process with this message; it neither
        // returns null nor throws. Each attempt therefore runs in a child process of its own, and
        // the loop goes on with the next key.
        EXPECT_DEATH(cls->createInstance(), "Cannot allocate an instance of a class that is abstract");
    }
}

} // namespace
