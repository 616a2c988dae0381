// Auxiliary devices, modulators, modules and the preview sessions without the
// link: their member lists held against tables typed from the model's
// tables, the defaults and refusals of reading, the owning and non-owning
// grid lists, the candidate of a session with its release for a move, and
// the misuse inside the engine that stops it.

#include "engine/model/core/devices/DeviceChainPreviewSession.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestDeviceContents.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "zorva_core/AuxiliaryDeviceClass.h"
#include "zorva_core/AuxiliaryDeviceContentsClass.h"
#include "zorva_core/AuxiliaryDeviceGridClass.h"
#include "zorva_core/DeviceChainInsertPreviewSession.h"
#include "zorva_core/DeviceChainInsertPreviewSessionClass.h"
#include "zorva_core/DeviceChainPreviewSessionClass.h"
#include "zorva_core/DeviceHotSwapPreviewSession.h"
#include "zorva_core/DeviceHotSwapPreviewSessionClass.h"
#include "zorva_core/Modulator.h"
#include "zorva_core/ModulatorClass.h"
#include "zorva_core/ModulatorContents.h"
#include "zorva_core/ModulatorContentsClass.h"
#include "zorva_core/ModulatorGrid.h"
#include "zorva_core/ModulatorGridClass.h"
#include "zorva_core/ModulatorGridInsertPreviewSession.h"
#include "zorva_core/ModulatorGridInsertPreviewSessionClass.h"
#include "zorva_core/ModulatorGridPreviewSessionClass.h"
#include "zorva_core/ModulatorHotSwapPreviewSession.h"
#include "zorva_core/ModulatorHotSwapPreviewSessionClass.h"
#include "zorva_core/Module.h"
#include "zorva_core/ModuleClass.h"
#include "zorva_core/ModuleContents.h"
#include "zorva_core/ModuleContentsClass.h"
#include "zorva_core/ModuleGrid.h"
#include "zorva_core/ModuleGridClass.h"
#include "zorva_core/NativeDeviceClass.h"
#include "zorva_core/PreviewInsertAuxiliaryDevice.h"
#include "zorva_core/PreviewInsertAuxiliaryDeviceClass.h"
#include "zorva_core/PreviewSessionClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/TestDeviceContentsClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::makeAs;
using ostrel::core::ClassDefinition;
using ostrel::core::ModelObject;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::allRows;
using zrv::core_test::Announcements;
using zrv::core_test::core;
using zrv::core_test::Listening;
using zrv::core_test::ownRows;
using zrv::core_test::readAs;
using zrv::core_test::Row;

// ---- the member lists ------------------------------------------------------------

TEST(AuxiliaryMembers, MatchTheTablesInTheirOrder)
{
    // The rows hold only what each class adds itself, so inherited members are left to the next
    // test. The vectors are compared whole: a missing row, an extra one or two swapped ones fail
    // alike. An empty row list is a claim too, that the class adds no member. A new member
    // therefore needs its row here, at its place in the order.
    ZorvaCoreModule* m = core();
    const std::vector<std::pair<ClassDefinition*, std::vector<Row>>> tables = {
        {m->getAuxiliaryDeviceClass(),
         {{"is_polyphonic_mode", 6672, "bool", false}, {"effective_active", 6978, "bool", false}}},
        {m->getAuxiliaryDeviceContentsClass(),
         {{"device_UUID", 6369, "uuid", false},
          {"device_name", 6370, "string", false},
          {"description", 6371, "string", false},
          {"creator", 6372, "string", false},
          {"comment", 6373, "string", false},
          {"keywords", 6374, "string", false},
          {"category", 6375, "string", false},
          {"has_been_modified", 6376, "bool", false}}},
        {m->getAuxiliaryDeviceGridClass(),
         {{"has_auxiliary_devices", 6729, "bool", false},
          {"auxiliary_devices", 6428, "many strong auxiliary_device", true},
          {"playback_auxiliary_devices", 6633, "many shared auxiliary_device", false},
          {"preview_insert_auxiliary_devices", 6723, "many shared preview_insert_auxiliary_device", false}}},
        {m->getPreviewInsertAuxiliaryDeviceClass(),
         {{"auxiliary_device", 6720, "one shared auxiliary_device", false},
          {"grid_x", 6721, "int32", false},
          {"grid_y", 6722, "int32", false}}},
        {m->getModulatorClass(), {}},
        {m->getModulatorContentsClass(), {}},
        {m->getModulatorGridClass(), {{"preview_session", 6627, "one strong modulator_grid_preview_session", false}}},
        {m->getModuleClass(),
         {{"is_visible_in_device_chain", 7048, "bool", false}, {"is_previewed_in_device_chain", 7049, "bool", true}}},
        {m->getModuleContentsClass(), {}},
        {m->getModuleGridClass(), {}},
        {m->getPreviewSessionClass(), {}},
        {m->getDeviceChainPreviewSessionClass(), {{"preview_playback_device", 5441, "movable strong device", true}}},
        {m->getDeviceChainInsertPreviewSessionClass(), {{"insert_index", 5449, "int32", false}}},
        {m->getDeviceHotSwapPreviewSessionClass(), {{"device_being_hot_swapped", 5443, "one shared device", false}}},
        {m->getModulatorGridPreviewSessionClass(), {{"preview_device", 6628, "movable strong modulator", true}}},
        {m->getModulatorGridInsertPreviewSessionClass(),
         {{"grid_x", 6626, "int32", false}, {"grid_y", 6690, "int32", false}}},
        {m->getModulatorHotSwapPreviewSessionClass(),
         {{"device_being_hot_swapped", 6634, "one shared modulator", false}}},
    };
    for (const auto& [cls, rows] : tables) {
        // The trace puts the class name into a failure, which would otherwise show only two row
        // lists. The check does not stop the loop, so one run reports each class that differs.
        SCOPED_TRACE(cls->getName().toStdString());
        EXPECT_EQ(ownRows(cls), rows);
    }
}

// The kinds narrow the inherited contents and lists in their places; the
// rest of each member list is the base's.
TEST(AuxiliaryMembers, TheKindsNarrowTheirTargetsInPlace)
{
    // The expected list of a kind is computed from its base instead of typed out: all the base's
    // rows, the kind texts of narrowed members replaced where they stand, then the kind's own
    // rows. For modulator_grid, auxiliary_devices stays 6428 at its place but turns from "many
    // strong auxiliary_device" into "many strong modulator", and preview_session (6627) comes
    // last.
    ZorvaCoreModule* m = core();
    struct Case {
        ClassDefinition* base;
        ClassDefinition* kind;
        // Pairs of a member's name in the base and the kind text it has in the narrowing class. An
        // empty list means that the class takes over the base's rows unchanged.
        std::vector<std::pair<std::string, std::string>> narrowed;
    };
    const std::vector<Case> cases = {
        {m->getAbstractDeviceClass(),
         m->getAuxiliaryDeviceClass(),
         {{"device_contents", "one strong auxiliary_device_contents"}}},
        {m->getAuxiliaryDeviceClass(), m->getModulatorClass(), {{"device_contents", "one strong modulator_contents"}}},
        {m->getAuxiliaryDeviceClass(), m->getModuleClass(), {{"device_contents", "one strong module_contents"}}},
        {m->getAuxiliaryDeviceGridClass(),
         m->getModulatorGridClass(),
         {{"auxiliary_devices", "many strong modulator"}, {"playback_auxiliary_devices", "many shared modulator"}}},
        {m->getAuxiliaryDeviceGridClass(),
         m->getModuleGridClass(),
         {{"auxiliary_devices", "many strong module"}, {"playback_auxiliary_devices", "many shared module"}}},
        {m->getAuxiliaryDeviceContentsClass(), m->getModulatorContentsClass(), {}},
        {m->getAuxiliaryDeviceContentsClass(), m->getModuleContentsClass(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind->getName().toStdString());
        // This is a copy of the base's rows, so the replacements below touch only the expectation.
        std::vector<Row> expected = allRows(c.base);
        for (const auto& [key, kind] : c.narrowed) {
            // Without this flag a misspelt member name would replace nothing. The list comparison
            // would then fail without saying why, or even pass if the class did not narrow that
            // member either.
            bool found = false;
            for (Row& row : expected) {
                if (row.key == key) {
                    // Only the kind text changes. The number, the flag and the position must stay
                    // the base's, which is what narrowing in place means.
                    row.kind = kind;
                    found = true;
                }
            }
            EXPECT_TRUE(found) << key;
        }
        // A narrowed member must not show up among the kind's own rows. Were device_contents
        // defined a second time in modulator, its full list would be one row longer than expected
        // here.
        std::vector<Row> own = ownRows(c.kind);
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(allRows(c.kind), expected);
    }
    // The two members named device_being_hot_swapped are definitions of their own.
    auto* device = m->getDeviceHotSwapPreviewSessionClass()->getDeviceBeingHotSwappedRelationshipDefinition();
    // Both accessors have the same name on two unrelated session classes. The casts below bring
    // the results to one pointer type, so that identity is what gets compared.
    auto* modulator = m->getModulatorHotSwapPreviewSessionClass()->getDeviceBeingHotSwappedRelationshipDefinition();
    EXPECT_NE(static_cast<ostrel::core::RelationshipDefinition*>(device),
              static_cast<ostrel::core::RelationshipDefinition*>(modulator));
    // With equal names, the name alone does not tell the two definitions apart; the class or the
    // number does, 5443 for the device and 6634 for the modulator in the first table.
    EXPECT_EQ(device->getName(), modulator->getName());
    // Not nullable is the rule that makes reading refuse a null for the hot-swapped modulator
    // further down.
    EXPECT_FALSE(device->isNullable());
    EXPECT_FALSE(modulator->isNullable());
}

// ---- reading -----------------------------------------------------------------

const std::string kUUID = "\"00112233-4455-4677-8899-aabbccddeeff\"";

// Builds the text of one object. The class is given with its number, so "module_contents(1904)"
// becomes "zorva_core.module_contents(1904)". The data goes in verbatim: the caller writes the
// commas between members.
std::string contents(const std::string& cls, const std::string& data)
{
    return "{ class : \"zorva_core." + cls + "\", data : { " + data + " } }";
}

// These are the two contents members that have no default; the cases for missing members below
// each leave one of them out. The string is built from kUUID, which has to stay defined above it,
// because globals of one source file are initialised in the order of their definitions.
const std::string kRequiredContents = "\"device_UUID(6369)\" : " + kUUID + ", \"creator(6372)\" : \"Lab\"";

// The given data lands directly in front of device_contents and no comma is added, so data that is
// not empty has to end with one. The calls here pass none.
std::string modulator(const std::string& data, const std::string& contentsObject)
{
    // The raw string needs its own delimiter: the text contains a closing parenthesis followed by
    // a quote, after 1739, which would end a plain raw string there.
    return R"js({ class : "zorva_core.modulator(1739)", data : { )js" + data +
           " \"device_contents(406)\" : " + contentsObject + " } }";
}

TEST(AuxiliaryReading, MissingMembersTakeTheirDefaults)
{
    // Only the two required contents members are in the text, so each other value checked below
    // comes from the defaults.
    const auto read1 =
        readAs<zrv::core::Modulator>(modulator("", contents("modulator_contents(1735)", kRequiredContents)));
    ASSERT_NE(read1, nullptr);
    EXPECT_FALSE(read1->getIsPolyphonicMode());
    // Not every bool defaults to false: effective_active here and has_been_modified below start
    // out true when the data does not name them.
    EXPECT_TRUE(read1->getEffectiveActive());
    // The cast shows that reading made contents of the narrowed class, not just some auxiliary
    // contents, and the parent check that the modulator owns them.
    auto* c = dynamic_cast<zrv::core::ModulatorContents*>(read1->getDeviceContents());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getParent(), read1.get());
    EXPECT_TRUE(c->getHasBeenModified());
    EXPECT_EQ(c->getCreator().toStdString(), "Lab");
    // Pointers to the strings let one loop check all five optional texts. Each must be present and
    // empty when the data leaves it out.
    for (const base::core::String* text :
         {&c->getDeviceName(), &c->getDescription(), &c->getComment(), &c->getKeywords(), &c->getCategory()})
        EXPECT_EQ(text->length(), 0);

    // Empty data is enough for a module. Its device_contents is a strong member that may be
    // absent, and it then reads as null instead of being refused like the required members in the
    // next test.
    const auto theModule = readAs<zrv::core::Module>(R"js({ class : "zorva_core.module(1902)", data : { } })js");
    ASSERT_NE(theModule, nullptr);
    EXPECT_FALSE(theModule->getIsVisibleInDeviceChain());
    EXPECT_FALSE(theModule->getIsPreviewedInDeviceChain());
    EXPECT_EQ(theModule->getDeviceContents(), nullptr);

    // The preview session is written out as null, which this member accepts, unlike those in the
    // table of refused nulls below. The lists are not named at all and come out empty.
    const auto grid = readAs<zrv::core::ModulatorGrid>(
        R"js({ class : "zorva_core.modulator_grid(1886)", data : { "preview_session(6627)" : null } })js");
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->getHasAuxiliaryDevices());
    EXPECT_EQ(grid->getAuxiliaryDeviceCount(), 0u);
    EXPECT_EQ(grid->getPreviewSession(), nullptr);
}

// Required members without defaults are refused when missing, a null where
// no null is allowed, and an object of a class the member does not take.
TEST(AuxiliaryReading, RefusesWhatTheSchemaDoesNotAdmit)
{
    // A complete modulator for the grid_y case, so that the missing grid_y is the only thing that
    // can be refused there.
    const std::string aModulator = modulator("", contents("modulator_contents(1735)", kRequiredContents));
    struct Case {
        const char* name;
        std::string json;
        // The whole text of the refusal. It names the class of the object being read, not the one
        // that declares the member: device_UUID belongs to auxiliary_device_contents, but the
        // message says module_contents.
        std::string message;
    };
    const std::vector<Case> missing = {
        {"creator", modulator("", contents("modulator_contents(1735)", "\"device_UUID(6369)\" : " + kUUID)),
         "Required property creator in class zorva_core.modulator_contents not found"},
        {"device_UUID",
         R"js({ class : "zorva_core.module(1902)", data : { "device_contents(406)" : )js" +
             contents("module_contents(1904)", "\"creator(6372)\" : \"\"") + " } }",
         "Required property device_UUID in class zorva_core.module_contents not found"},
        {"auxiliary_device",
         R"js({ class : "zorva_core.preview_insert_auxiliary_device(1884)", data : { "grid_x(6721)" : 0,
             "grid_y(6722)" : 0 } })js",
         "Required property auxiliary_device in class zorva_core.preview_insert_auxiliary_device not found"},
        {"grid_y",
         R"js({ class : "zorva_core.preview_insert_auxiliary_device(1884)", data : { "grid_x(6721)" : 0,
             "auxiliary_device(6720)" : )js" +
             aModulator + " } }",
         "Required property grid_y in class zorva_core.preview_insert_auxiliary_device not found"},
        {"insert_index", R"js({ class : "zorva_core.device_chain_insert_preview_session(1486)", data : { } })js",
         "Required property insert_index in class zorva_core.device_chain_insert_preview_session not found"},
        {"device_being_hot_swapped",
         R"js({ class : "zorva_core.modulator_hot_swap_preview_session(1875)", data : { } })js",
         "Required property device_being_hot_swapped in class zorva_core.modulator_hot_swap_preview_session not found"},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        zrv::core_test::expectMissingMember(c.json, c.message);
    }

    // Here the member is present with a null value. That is a different refusal from a missing
    // member and has its own exception type. The other required members are given, so that the
    // null is the only fault.
    const std::vector<std::pair<const char*, std::string>> nulls = {
        {"a preview insert's device",
         R"js({ class : "zorva_core.preview_insert_auxiliary_device(1884)", data : { "auxiliary_device(6720)" : null,
             "grid_x(6721)" : 0, "grid_y(6722)" : 0 } })js"},
        {"a hot-swapped modulator",
         R"js({ class : "zorva_core.modulator_hot_swap_preview_session(1875)", data : {
             "device_being_hot_swapped(6634)" : null } })js"},
    };
    for (const auto& [name, json] : nulls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::NullValueNotAllowedException);
    }

    // The nested objects carry the data their own class needs, so it is their class that gets
    // refused. Module contents and modulator contents take the same members, neither adding any,
    // and differ in nothing but the class. The grid case shows that the items of a list are
    // checked against the narrowed kind as well: a module is an auxiliary device but no modulator.
    const std::vector<std::pair<const char*, std::string>> wrongClass = {
        {"device contents in a modulator",
         modulator("", contents("device_contents(151)",
                                "\"device_UUID(385)\" : " + kUUID +
                                    ", \"device_type(391)\" : 0, \"suggest_for_note_input(4846)\" : false,"
                                    " \"suggest_for_audio_input(4847)\" : true"))},
        {"module contents in a modulator", modulator("", contents("module_contents(1904)", kRequiredContents))},
        {"a module in a modulator grid",
         R"js({ class : "zorva_core.modulator_grid(1886)", data : { "preview_session(6627)" : null,
             "auxiliary_devices(6428)" : [ { class : "zorva_core.module(1902)", data : { } } ] } })js"},
        {"a native device swapped for a modulator",
         R"js({ class : "zorva_core.modulator_hot_swap_preview_session(1875)", data : {
             "device_being_hot_swapped(6634)" : { class : "zorva_core.native_device(163)", data : {
                 "device_type(895)" : 0 } } } })js"},
    };
    for (const auto& [name, json] : wrongClass) {
        SCOPED_TRACE(name);
        EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::UnexpectedObjectTypeException);
    }

    // The abstract classes' ids in data are refused, not aborted on.
    for (const char* cls :
         {"preview_session(1658)", "device_chain_preview_session(1483)", "modulator_grid_preview_session(1874)",
          "auxiliary_device(1743)", "auxiliary_device_contents(1744)", "auxiliary_device_grid(1888)"}) {
        // These are the same six classes that the death test below hands to expectNoInstances.
        // Data from outside must end in an exception that a caller can handle, while the engine
        // asking for such an instance is misuse.
        SCOPED_TRACE(cls);
        EXPECT_THROW(standin::readJSON(std::string("{ class : \"zorva_core.") + cls + "\", data : { } }",
                                       zrv::core_test::testModel()),
                     ostrel::core::CannotReadAbstractObjectException);
    }
}

// ---- grids -------------------------------------------------------------------

TEST(AuxiliaryGrid, OnlyTheOwningListOwnsAndDeletes)
{
    ZorvaCoreModule* m = core();
    const auto grid = makeAs<zrv::core::ModulatorGrid>(m->getModulatorGridClass());
    const auto first = makeAs<zrv::core::Modulator>(m->getModulatorClass());
    const auto second = makeAs<zrv::core::Modulator>(m->getModulatorClass());
    const auto insert = makeAs<zrv::core::PreviewInsertAuxiliaryDevice>(m->getPreviewInsertAuxiliaryDeviceClass());
    // Both inserts come before the listening starts, so the counts below leave them out.
    grid->insertAuxiliaryDevice(first.get(), 0);
    grid->insertAuxiliaryDevice(second.get(), 1);
    // The listener writes into this record, so the record is declared first: locals are destroyed
    // in reverse order, and it then outlives the listener.
    Announcements heard;
    Listening listening(grid.get(), heard);

    // The second modulator is now in two lists at once, at index 1 in the owning one and at index
    // 0 in the playback one. The positions are independent of each other.
    grid->insertPlaybackAuxiliaryDevice(second.get(), 0);
    grid->insertPreviewInsertAuxiliaryDevice(insert.get(), 0);
    EXPECT_EQ(heard.inserts, 2);
    EXPECT_EQ(second->getParent(), grid.get()) << "still owned by auxiliary_devices";
    EXPECT_EQ(insert->getParent(), nullptr) << "a shared list takes no ownership";
    EXPECT_EQ(grid->indexOfPlaybackAuxiliaryDevice(second.get()), 0u);
    // A search that finds nothing returns the size of the list, here 1 for the playback list and 2
    // for the owning one on the next line. A caller has to compare the result with the count
    // before using it as an index.
    EXPECT_EQ(grid->indexOfPlaybackAuxiliaryDevice(first.get()), 1u) << "absent: the count";
    EXPECT_EQ(grid->indexOfAuxiliaryDevice(makeAs<zrv::core::Modulator>(m->getModulatorClass()).get()), 2u);

    // A shared list never deletes its item, though the request says so.
    grid->removePlaybackAuxiliaryDevice(second.get(), 0, true);
    grid->removePreviewInsertAuxiliaryDevice(insert.get(), 0, true);
    // Both calls above asked for deletion with true, yet the listener hears false: the kind of
    // list decides, not the caller. The modulator therefore keeps its parent and its place in the
    // owning list.
    EXPECT_EQ(heard.removals, (std::vector<bool>{false, false}));
    EXPECT_EQ(second->getParent(), grid.get());
    EXPECT_EQ(grid->getAuxiliaryDeviceCount(), 2u);

    // The single removals above have emptied both lists already, so these calls meet the empty
    // case.
    grid->removeAllPlaybackAuxiliaryDevices();
    grid->removeAllPreviewInsertAuxiliaryDevices();
    EXPECT_EQ(heard.clears, 0) << "empty lists announce nothing";

    // The same request on the owning list is honoured: the listener hears true and the parent is
    // cleared. The object can still be asked for its parent only because the test holds a
    // reference of its own.
    grid->removeAuxiliaryDevice(first.get(), 0, true);
    EXPECT_EQ(heard.removals, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(first->getParent(), nullptr);
    grid->removeAllAuxiliaryDevices();
    // One announcement covers the whole clearing, and the modulator that was left loses its parent
    // with it.
    EXPECT_EQ(heard.clears, 1);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(grid->getAuxiliaryDeviceCount(), 0u);
}

// Four calls are made but only three are announced: first, first again, second, null. Replacing a
// session takes the parent from the old one and gives it to the new one within one call, so no
// null has to be set in between. The two sessions are of different concrete classes, as the member
// takes any kind of modulator grid session.
TEST(AuxiliaryGrid, ThePreviewSessionChangesOwnerOnlyWhenItChanges)
{
    ZorvaCoreModule* m = core();
    const auto grid = makeAs<zrv::core::ModulatorGrid>(m->getModulatorGridClass());
    const auto first =
        makeAs<zrv::core::ModulatorGridInsertPreviewSession>(m->getModulatorGridInsertPreviewSessionClass());
    const auto second = makeAs<zrv::core::ModulatorHotSwapPreviewSession>(m->getModulatorHotSwapPreviewSessionClass());
    Announcements heard;
    Listening listening(grid.get(), heard);

    grid->setPreviewSession(first.get());
    EXPECT_EQ(first->getParent(), grid.get());
    grid->setPreviewSession(first.get());
    EXPECT_EQ(heard.changes.size(), 1u) << "the same session again announces nothing";

    grid->setPreviewSession(second.get());
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), grid.get());
    EXPECT_EQ(grid->getPreviewSession(), second.get());

    grid->setPreviewSession(nullptr);
    EXPECT_EQ(second->getParent(), nullptr);
    EXPECT_EQ(grid->getPreviewSession(), nullptr);
    // Each entry is the new target and the flag heard with it. The flag is true for plain setting,
    // also when there was no session before; the release for a move below is the case that gives
    // false.
    const std::vector<std::pair<ModelObject*, bool>> expected = {
        {first.get(), true}, {second.get(), true}, {nullptr, true}};
    EXPECT_EQ(heard.changes, expected);
}

// ---- sessions ----------------------------------------------------------------

// A native device whose contents note the attach and detach notifications
// they hear.
struct Candidate {
    Candidate()
    {
        device = makeAs<zrv::core::NativeDevice>(core()->getNativeDeviceClass());
        contents = makeAs<zrv::core_test::TestDeviceContents>(
            zrv::core_test::ZorvaCoreTestModule::instance()->getTestDeviceContentsClass());
        // The contents go into the device before the device goes into a session, so they are
        // already below it when the session takes the device. This step leaves no note itself: the
        // test below expects the session's note to be the first.
        device->setDeviceContents(contents.get());
    }
    // These references keep the device and its contents alive after a session has let them go,
    // which is why the notes can still be read after the candidate was set to null.
    SmartPtr<zrv::core::NativeDevice> device;
    SmartPtr<zrv::core_test::TestDeviceContents> contents;
};

TEST(PreviewSession, TheDeviceCandidateHearsItsSession)
{
    const auto session = makeAs<zrv::core::DeviceHotSwapPreviewSession>(core()->getDeviceHotSwapPreviewSessionClass());
    // The contents sit two levels below the session, which is why the session has to ask for its
    // descendants to be notified.
    EXPECT_TRUE(session->wantsDescendantNotifications());
    Candidate candidate;
    session->setPreviewPlaybackDevice(candidate.device.get());
    EXPECT_EQ(candidate.device->getParent(), session.get());
    using Note = zrv::core_test::TestDeviceContents::Notification;
    // The note names the session, although the direct parent of the contents is the device. One
    // attach gives exactly one note.
    EXPECT_EQ(candidate.contents->notifications(), (std::vector<Note>{{session.get(), true, false}}));

    session->setPreviewPlaybackDevice(nullptr);
    // The notes pile up and are never reset here, so the list holds the attach first and the
    // detach after it.
    EXPECT_EQ(candidate.contents->notifications(),
              (std::vector<Note>{{session.get(), true, false}, {session.get(), false, true}}));

    // A modulator grid's session does not ask for its descendants'.
    const auto modulatorSession =
        makeAs<zrv::core::ModulatorHotSwapPreviewSession>(core()->getModulatorHotSwapPreviewSessionClass());
    EXPECT_FALSE(modulatorSession->wantsDescendantNotifications());
}

// Both sessions' candidates: a null candidate deletes the old one, a release
// for a move only takes it out, and a release with no candidate does nothing.
TEST(PreviewSession, ReleaseForAMoveTakesTheCandidateOutAlive)
{
    // Both sessions go through the same steps by way of their relationship definitions, which
    // share a type, instead of through setters with different names. The definitions come from the
    // abstract session classes that declare the members and are applied to objects of the concrete
    // insert sessions.
    ZorvaCoreModule* m = core();
    const auto deviceSession =
        makeAs<zrv::core::DeviceChainInsertPreviewSession>(m->getDeviceChainInsertPreviewSessionClass());
    const auto modulatorSession =
        makeAs<zrv::core::ModulatorGridInsertPreviewSession>(m->getModulatorGridInsertPreviewSessionClass());
    struct Case {
        const char* name;
        // A plain pointer that owns nothing; the references declared above the table keep the
        // sessions alive through the loop.
        ModelObject* session;
        ostrel::core::MovableOneToOneRelationshipDefinition* definition;
        ClassDefinition* candidateClass;
    };
    const std::vector<Case> cases = {
        {"device", deviceSession.get(),
         m->getDeviceChainPreviewSessionClass()->getPreviewPlaybackDeviceRelationshipDefinition(),
         m->getNativeDeviceClass()},
        {"modulator", modulatorSession.get(),
         m->getModulatorGridPreviewSessionClass()->getPreviewDeviceRelationshipDefinition(), m->getModulatorClass()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, so that the second session does not start with the first
        // one's announcements.
        Announcements heard;
        Listening listening(c.session, heard);
        c.definition->releaseForMove(c.session);
        EXPECT_TRUE(heard.changes.empty()) << "no candidate: nothing happens";

        const auto first = makeAs<ModelObject>(c.candidateClass);
        const auto second = makeAs<ModelObject>(c.candidateClass);
        c.definition->applyChange(c.session, first.get());
        c.definition->applyChange(c.session, first.get());
        EXPECT_EQ(heard.changes.size(), 1u) << "the same candidate again announces nothing";
        c.definition->applyChange(c.session, nullptr);
        EXPECT_EQ(first->getParent(), nullptr);

        // The session is empty again at this point, so this is a plain insert and not a
        // replacement.
        c.definition->applyChange(c.session, second.get());
        c.definition->releaseForMove(c.session);
        EXPECT_EQ(second->getParent(), nullptr);
        // The moving state must not outlast the release, and the member must read as empty at
        // once.
        EXPECT_FALSE(c.session->isMoving());
        EXPECT_EQ(c.definition->getTarget(c.session), nullptr);
        // Six calls give four announcements. The release without a candidate and the repeated
        // first candidate are silent. Then follow first, null with true for the ordinary clearing,
        // second, and null with false for the release. A listener can tell the last two kinds of
        // null apart by the flag alone.
        const std::vector<std::pair<ModelObject*, bool>> expected = {
            {first.get(), true}, {nullptr, true}, {second.get(), true}, {nullptr, false}};
        EXPECT_EQ(heard.changes, expected);
        // The test's own reference keeps the released candidate; it can go
        // elsewhere.
        c.definition->applyChange(c.session, second.get());
        EXPECT_EQ(second->getParent(), c.session);
    }
}

// ---- misuse inside the engine --------------------------------------------------

TEST(AuxiliaryModelDeathTest, TheAbstractClassesMakeNoInstances)
{
    // Googletest runs suites whose names end in DeathTest before the others, because death tests
    // fork and are best run before other tests have started threads.
    ZorvaCoreModule* m = core();
    zrv::core_test::expectNoInstances({m->getAuxiliaryDeviceClass(), m->getAuxiliaryDeviceContentsClass(),
                                       m->getAuxiliaryDeviceGridClass(), m->getPreviewSessionClass(),
                                       m->getDeviceChainPreviewSessionClass(),
                                       m->getModulatorGridPreviewSessionClass()});
}

// The members fixed at creation refuse every change the engine makes
// through their definitions.
TEST(AuxiliaryModelDeathTest, FixedMembersRefuseTheEnginesChanges)
{
    // Making the objects directly succeeds though they lack members that reading demands, such as
    // auxiliary_device of a preview insert. They serve only as targets for the refused changes.
    ZorvaCoreModule* m = core();
    const auto insert = makeAs<zrv::core::PreviewInsertAuxiliaryDevice>(m->getPreviewInsertAuxiliaryDeviceClass());
    const auto deviceInsert =
        makeAs<zrv::core::DeviceChainInsertPreviewSession>(m->getDeviceChainInsertPreviewSessionClass());
    const auto deviceSwap = makeAs<zrv::core::DeviceHotSwapPreviewSession>(m->getDeviceHotSwapPreviewSessionClass());
    const auto modulatorInsert =
        makeAs<zrv::core::ModulatorGridInsertPreviewSession>(m->getModulatorGridInsertPreviewSessionClass());
    const auto modulatorSwap =
        makeAs<zrv::core::ModulatorHotSwapPreviewSession>(m->getModulatorHotSwapPreviewSessionClass());
    const auto modulator = makeAs<zrv::core::Modulator>(m->getModulatorClass());

    auto* insertClass = m->getPreviewInsertAuxiliaryDeviceClass();
    // EXPECT_DEATH runs the statement in a child process and matches what it writes to stderr, so
    // the objects here stay usable for the next check. Changes can come in by setAndRecord or by
    // applyChange; grid_x is tried with the first and grid_y with the second.
    EXPECT_DEATH(insertClass->getGridXAttributeDefinition()->setAndRecord(insert.get(), 1),
                 "Illegal state: The value of the grid_x attribute cannot be changed");
    EXPECT_DEATH(insertClass->getGridYAttributeDefinition()->applyChange(insert.get(), 1),
                 "Illegal state: The value of the grid_y attribute cannot be changed");
    // The modulator is a fitting target by its class, so the refusal is due to the member being
    // fixed and not to a wrong type.
    EXPECT_DEATH(insertClass->getAuxiliaryDeviceRelationshipDefinition()->applyChange(insert.get(), modulator.get()),
                 "Illegal state: auxiliary_device is not settable");
    EXPECT_DEATH(m->getDeviceChainInsertPreviewSessionClass()->getInsertIndexAttributeDefinition()->applyChange(
                     deviceInsert.get(), 3),
                 "Illegal state: The value of the insert_index attribute cannot be changed");
    EXPECT_DEATH(m->getModulatorGridInsertPreviewSessionClass()->getGridXAttributeDefinition()->setAndRecord(
                     modulatorInsert.get(), 3),
                 "Illegal state: The value of the grid_x attribute cannot be changed");
    // Null is refused as not settable too, so the member cannot be cleared either.
    EXPECT_DEATH(
        m->getDeviceHotSwapPreviewSessionClass()->getDeviceBeingHotSwappedRelationshipDefinition()->applyChange(
            deviceSwap.get(), nullptr),
        "Illegal state: device_being_hot_swapped is not settable");
    EXPECT_DEATH(
        m->getModulatorHotSwapPreviewSessionClass()->getDeviceBeingHotSwappedRelationshipDefinition()->setAndRecord(
            modulatorSwap.get(), modulator.get()),
        "Illegal state: device_being_hot_swapped is not settable");
    // This member is not fixed like the others: applyChange on it works in the release test above.
    // Only the recorded way of setting it is refused.
    EXPECT_DEATH(m->getDeviceChainPreviewSessionClass()->getPreviewPlaybackDeviceRelationshipDefinition()->setAndRecord(
                     deviceInsert.get(), nullptr),
                 "Illegal state: preview_playback_device is not settable");
}

} // namespace
