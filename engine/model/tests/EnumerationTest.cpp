// The generated enumeration modules against the schema: every value of every
// enumeration, the registration order, the values the tables single out, and
// enumeration attributes read from data.

#include "zorva_common_atomsFacts.h"
#include "zorva_coreFacts.h"
#include "zorva_core_enumsFacts.h"
#include "zorva_preferencesFacts.h"

#include "tresk/TreskModule.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/SvfFilterType.h"
#include "zorva_core/WindowFunction.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/DeviceType.h"
#include "zorva_core_enums/ZorvaCoreEnumsModule.h"
#include "zorva_enum_fixture/FilterSetting.h"
#include "zorva_enum_fixture/FixtureShade.h"
#include "zorva_enum_fixture/ZorvaEnumFixtureModule.h"
#include "zorva_preferences/ZorvaPreferencesModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::EnumDefinition;
using ostrel::core::EnumValueDefinition;
using ostrel::core::Model;

// The engine's enumeration modules (with tresk, which the common atoms use)
// and the test module in one model, built once per process (each module has
// one instance) and released at exit.
Model* engineModel()
{
    // A static local is initialised once, even with several callers. Modules go in after the ones
    // they use: zorva_core_enums before zorva_core, zorva_core and tresk before
    // zorva_common_atoms.
    static const SmartPtr<Model> model = [] {
        const SmartPtr<Model> m(new Model());
        ostrel::core::addNewModule<zrv::core_enums::ZorvaCoreEnumsModule>(m.get());
        ostrel::core::addNewModule<zrv::core::ZorvaCoreModule>(m.get());
        ostrel::core::addNewModule<tresk::TreskModule>(m.get());
        ostrel::core::addNewModule<zrv::common_atoms::ZorvaCommonAtomsModule>(m.get());
        ostrel::core::addNewModule<zrv::preferences::ZorvaPreferencesModule>(m.get());
        ostrel::core::addNewModule<zrv::enum_fixture::ZorvaEnumFixtureModule>(m.get());
        return m;
    }();
    return model.get();
}

// Gives nullptr for a name that no module registered, which the zorva_core.device_type check below
// relies on.
EnumDefinition* findEnum(const char* qualifiedName) { return engineModel()->findEnumByQualifiedName(qualifiedName); }

// Pairs a module's key in the model with the schema's list of its enumerations. The list is held
// by reference, so it has to last as long as the static table that names it.
struct ModuleFacts {
    const char* key;
    const std::vector<schema_facts::EnumFact>& enums;
};

// tresk and the fixture module are in the model but not in this table, so the schema test does not
// check their enumerations.
const std::vector<ModuleFacts>& allModules()
{
    static const std::vector<ModuleFacts> modules{
        {"zorva_core_enums", schema_facts::zorva_core_enums::enums()},
        {"zorva_core", schema_facts::zorva_core::enums()},
        {"zorva_common_atoms", schema_facts::zorva_common_atoms::enums()},
        {"zorva_preferences", schema_facts::zorva_preferences::enums()},
    };
    return modules;
}

TEST(Enumerations, EveryValueMatchesTheSchemaInItsPlace)
{
    for (const ModuleFacts& module : allModules()) {
        ostrel::core::ModuleDefinition* definition = engineModel()->findModule(module.key);
        ASSERT_NE(definition, nullptr) << module.key;
        // Equal sizes are asserted first because the loop indexes the module's list by the
        // position in the facts.
        ASSERT_EQ(definition->getEnums().size(), module.enums.size()) << module.key;
        for (size_t position = 0; position < module.enums.size(); ++position) {
            const schema_facts::EnumFact& fact = module.enums[position];
            SCOPED_TRACE(fact.qualifiedName);
            EnumDefinition* e = findEnum(fact.qualifiedName);
            ASSERT_NE(e, nullptr);
            // Pointers are compared, so the same definition has to come back by position, by
            // qualified name and by type id.
            EXPECT_EQ(definition->getEnums()[position].get(), e) << "registration order";
            EXPECT_EQ(engineModel()->findEnumById(fact.typeId), e);
            EXPECT_EQ(e->getName().toStdString(), fact.key);
            EXPECT_EQ(e->getEnumId(), fact.typeId);
            EXPECT_EQ(e->getQualifiedName().toStdString(), fact.qualifiedName);
            ASSERT_EQ(e->getValueCount(), fact.values.size());
            for (size_t i = 0; i < fact.values.size(); ++i) {
                const schema_facts::EnumValueFact& v = fact.values[i];
                SCOPED_TRACE(v.key);
                EnumValueDefinition* d = e->getValueDefinition(i);
                EXPECT_EQ(d->getName().toStdString(), v.key);
                EXPECT_EQ(d->getValueId(), v.id);
                EXPECT_EQ(d->getEnumDefinition(), e);
                // v.value is the accessor for this key; calling it has to give the very object
                // that the definition holds.
                EXPECT_EQ(d->getValue(), v.value()) << "the accessor names the value the definition holds";
                EXPECT_EQ(d->getValue()->getName().toStdString(), v.key);
                // Two values sharing an id or a key would fail here, as a lookup can give back
                // only one of the two definitions.
                EXPECT_EQ(e->findValueDefinitionById(v.id), d);
                EXPECT_EQ(e->findValueDefinitionByName(v.key), d);
                EXPECT_EQ(v.enumName().toStdString(), fact.qualifiedName);
                EXPECT_EQ(v.enumTypeId(), fact.typeId);
                EXPECT_EQ(d->getValue()->getEnumQualifiedName().toStdString(), fact.qualifiedName);
                EXPECT_EQ(d->getValue()->getEnumId(), fact.typeId);
            }
        }
    }
}

TEST(Enumerations, ValuesThatTheTablesSingleOut)
{
    // Lookups by id (found: the key expected; not found: nullptr).
    const struct {
        const char* enumeration;
        // -1 is an ordinary id in some enumerations: it finds unsupported in audio_bus_type and
        // none in timeline_grid, yet nothing in preferences_audio_bus_type. It cannot stand for a
        // missing value.
        int32_t id;
        const char* key;
    } byId[] = {
        {"zorva_core_enums.device_type", 3, "audio_to_note"},
        {"zorva_core.window_function", 9, "Kasier3"},
        {"zorva_core.window_function", 1, nullptr},
        {"zorva_core.warp_mode", 9, nullptr},
        {"zorva_preferences.controller_take_over_mode", 2, nullptr},
        {"zorva_core.audio_bus_type", -1, "unsupported"},
        {"zorva_preferences.preferences_audio_bus_type", -1, nullptr},
        {"zorva_core.timeline_grid", -1, "none"},
    };
    for (const auto& c : byId) {
        SCOPED_TRACE(std::string(c.enumeration) + " " + std::to_string(c.id));
        EnumDefinition* e = findEnum(c.enumeration);
        ASSERT_NE(e, nullptr);
        EnumValueDefinition* d = e->findValueDefinitionById(c.id);
        if (!c.key) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getName().toStdString(), c.key);
    }

    // Lookups by key are exact.
    EnumDefinition* window = findEnum("zorva_core.window_function");
    // Kasier3 is the key as the model holds it; the swapped letters, the other case and the
    // missing digit each have to miss.
    EXPECT_EQ(window->findValueDefinitionByName("Kasier3")->getValueId(), 9);
    EXPECT_EQ(window->findValueDefinitionByName("Kaiser3"), nullptr);
    EXPECT_EQ(window->findValueDefinitionByName("kasier3"), nullptr);
    EXPECT_EQ(window->findValueDefinitionByName("Kasier"), nullptr);

    // The first value, which an attribute without a default takes.
    const struct {
        const char* enumeration;
        const char* key;
        // First means first in the definition's own order, not lowest id: svf_filter_type starts
        // with bypass, id 13, though its lowpass24 has id 8.
        int32_t id;
    } first[] = {
        {"zorva_core.svf_filter_type", "bypass", 13},
        {"zorva_core.timeline_grid", "none", -1},
        {"zorva_core.quantize_grid", "halfs", 2},
        {"zorva_core.audio_bus_type", "unsupported", -1},
    };
    for (const auto& c : first) {
        EnumValueDefinition* d = findEnum(c.enumeration)->getValueDefinition(0);
        EXPECT_EQ(d->getName().toStdString(), c.key) << c.enumeration;
        EXPECT_EQ(d->getValueId(), c.id) << c.enumeration;
    }

    // device_type belongs to zorva_core_enums alone.
    EXPECT_EQ(engineModel()->findEnumById(944), findEnum("zorva_core_enums.device_type"));
    // A lookup by qualified name does not follow imports, unlike resolveTypeName, which finds the
    // plain name device_type from zorva_core.
    EXPECT_EQ(findEnum("zorva_core.device_type"), nullptr);
    EXPECT_EQ(zrv::core_enums::DeviceType::audio_to_note()->getValueId(), 3);
    EXPECT_EQ(zrv::core_enums::DeviceType::audio_to_note()->getEnumName().toStdString(),
              "zorva_core_enums.device_type");
    // This is the id of the enumeration, 1850, not that of the value, which is 9.
    EXPECT_EQ(zrv::core::WindowFunction::Kasier3()->getEnumTypeId(), 1850);
}

TEST(Enumerations, ModulesUseTheModulesOfTheirSchema)
{
    const struct {
        const char* module;
        // In the order in which the module imports them, since the loop compares position by
        // position.
        std::vector<const char*> used;
    } cases[] = {{"zorva_core_enums", {"core"}},
                 {"zorva_core", {"zorva_core_enums"}},
                 {"zorva_common_atoms", {"zorva_core", "tresk"}},
                 {"zorva_preferences", {"zorva_core"}}};
    for (const auto& c : cases) {
        const auto& imported = engineModel()->findModule(c.module)->getImportedModules();
        ASSERT_EQ(imported.size(), c.used.size()) << c.module;
        for (size_t i = 0; i < c.used.size(); ++i)
            EXPECT_EQ(imported[i].get(), engineModel()->findModule(c.used[i])) << c.module;
    }
    EXPECT_EQ(zrv::core::ZorvaCoreModule::instance(), engineModel()->findModule("zorva_core"));
    // A plain name resolves through the used modules.
    EXPECT_EQ(zrv::core::ZorvaCoreModule::instance()->resolveTypeName("device_type"),
              findEnum("zorva_core_enums.device_type"));
}

TEST(Enumerations, ValueObjectsOutliveEveryReference)
{
    ostrel::core::EnumValue* value = zrv::core::SvfFilterType::bypass();
    // Other holders make up an unknown part of the count, so the test measures from here rather
    // than from 1.
    const int32_t count = value->getRefCount();
    EXPECT_GE(count, 1);
    for (int i = 0; i < 3; ++i) {
        // One reference from the raw pointer and one from the copy make count + 2; both end with
        // the loop's turn, so a leaked or missing release would show in the next turn.
        SmartPtr<ostrel::core::EnumValue> held(value);
        SmartPtr<ostrel::core::EnumValue> second = held;
        EXPECT_EQ(value->getRefCount(), count + 2);
    }
    // The value is still readable with the test holding no reference, as count was at least 1
    // before the loop: some other owner keeps it alive.
    EXPECT_EQ(value->getRefCount(), count);
    EXPECT_EQ(value->getName().toStdString(), "bypass");
    EXPECT_EQ(zrv::core::SvfFilterType::bypass(), value) << "one object per value";
}

TEST(EnumerationsDeathTest, AModuleNamesItsInstanceWhileItExists)
{
    // The first module has to exist before the child process runs its block, whose first check
    // expects a non-null instance().
    engineModel();
    // Runs in a child process, since the block leaves instance() null for whatever follows: the
    // second module takes it over when made and clears it when destroyed, though the first still
    // exists. _Exit ends the child without running exit handlers or static destructors, so only
    // the checks decide the exit code.
    EXPECT_EXIT(
        {
            bool ok = zrv::core_enums::ZorvaCoreEnumsModule::instance() != nullptr;
            {
                const SmartPtr<zrv::core_enums::ZorvaCoreEnumsModule> second(
                    new zrv::core_enums::ZorvaCoreEnumsModule());
                ok = ok && zrv::core_enums::ZorvaCoreEnumsModule::instance() == second.get();
            }
            ok = ok && zrv::core_enums::ZorvaCoreEnumsModule::instance() == nullptr;
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// ---- enumeration attributes -------------------------------------------------

using zrv::enum_fixture::FilterSetting;

// Builds the object's data by hand: four 32-bit integers, 90001 first and then the three value
// ids, 16 bytes in all.
std::vector<uint8_t> filterSettingBytes(int32_t filterType, int32_t window, int32_t shade)
{
    std::vector<uint8_t> bytes;
    // High byte first: 90001 becomes 00 01 5F 91. The cast to uint32_t makes the shift of a
    // negative id plain, so -3 becomes FF FF FF FD.
    for (int32_t v : {90001, filterType, window, shade})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    return bytes;
}

// An exception from the read passes to the caller, which the test of unknown ids needs.
SmartPtr<FilterSetting> readFilterSetting(const std::vector<uint8_t>& bytes)
{
    // The module's instance() is there only once the model has been built, and a test may run
    // alone.
    engineModel();
    SmartPtr<ostrel::core::ModelObject> object;
    zrv::enum_fixture::ZorvaEnumFixtureModule::instance()->getFilterSettingClass()->readObjectFromBytes(
        object, bytes, ostrel::core::ReadOptions::DEFAULT);
    // The new pointer adds its own reference before object gives up its own, so the setting
    // outlives this function; an object of another class would give nullptr.
    return SmartPtr<FilterSetting>(dynamic_cast<FilterSetting*>(object.get()));
}

TEST(EnumerationAttributes, ReadValuesByIdAndDefaultsForTheRest)
{
    // Ids, not positions: 8 is lowpass24, 9 is Kasier3 and -3 is light.
    const SmartPtr<FilterSetting> setting = readFilterSetting(filterSettingBytes(8, 9, -3));
    ASSERT_NE(setting.get(), nullptr);
    EXPECT_EQ(setting->getFilterType()->getName().toStdString(), "lowpass24");
    EXPECT_EQ(setting->getWindow(), zrv::core::WindowFunction::Kasier3());
    EXPECT_EQ(setting->getShade(), zrv::enum_fixture::FixtureShade::light());
    // The optional attribute is not in the data and takes its default.
    EXPECT_EQ(setting->getDevice(), zrv::core_enums::DeviceType::note_to_audio());
}

TEST(EnumerationAttributes, AnUnknownValueIdRaisesAndNamesTheId)
{
    const struct {
        int32_t filterType, window, shade;
        const char* attribute;
        // The one bad id of the row; the other two are valid, so the exception can only be about
        // this attribute.
        int32_t id;
    } cases[] = {
        {13, 1, 7, "window", 1},       // window_function has no 1
        {99, 0, 7, "filter_type", 99}, // nor svf_filter_type 99
        {13, 0, 3, "shade", 3},        // shade's ids are 7 and -3
    };
    for (const auto& c : cases) {
        // An exception of another type is not caught here and fails the test through gtest.
        try {
            readFilterSetting(filterSettingBytes(c.filterType, c.window, c.shade));
            ADD_FAILURE() << c.attribute << " read without error";
        } catch (const ostrel::core::UnknownEnumValueException& e) {
            EXPECT_EQ(e.getValueId(), c.id);
            EXPECT_EQ(e.getProperty()->getName().toStdString(), c.attribute);
        }
    }
}

TEST(EnumerationAttributes, SetToDefaultTakesTheDefaultOrTheFirstValue)
{
    engineModel();
    auto* cls = zrv::enum_fixture::ZorvaEnumFixtureModule::instance()->getFilterSettingClass();
    const SmartPtr<ostrel::core::ModelObject> object = cls->makeInstance();
    auto* setting = static_cast<FilterSetting*>(object.get());
    EXPECT_EQ(setting->getFilterType(), nullptr) << "a new object holds no value until defaults are set";
    for (ostrel::core::PropertyDefinition* p : cls->getProperties())
        p->setToDefault(object.get());
    EXPECT_EQ(setting->getFilterType(), zrv::core::SvfFilterType::bypass());
    EXPECT_EQ(setting->getWindow(), zrv::core::WindowFunction::Kasier3());
    // shade declares no default, so it takes its first value, dark.
    EXPECT_EQ(setting->getShade(), zrv::enum_fixture::FixtureShade::dark());
    EXPECT_EQ(setting->getDevice(), zrv::core_enums::DeviceType::note_to_audio());
    EXPECT_FALSE(cls->getWindowAttributeDefinition()->isRequired());
    EXPECT_TRUE(cls->getShadeAttributeDefinition()->isRequired()) << "no default and not optional";
    EXPECT_EQ(cls->getShadeAttributeDefinition()->getEnumDefinition(), findEnum("zorva_enum_fixture.fixture_shade"));
}

} // namespace
