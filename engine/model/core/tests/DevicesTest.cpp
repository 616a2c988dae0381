// The device model without the link: the member lists of devices, device
// contents and nested chains held against a table typed from the model's
// tables, the defaults and refusals of reading, the effective FFT order, the
// wake-up climb, the voice count, and the misuse that stops the engine.

#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/GenericModule.h"
#include "engine/model/core/devices/RootGenericModule.h"
#include "engine/model/core/tests/CoreModelTests.h"
#include "engine/model/core/tests/model/TestDeviceContents.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/GroupModule.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"
#include "zorva_core/AbstractDeviceClass.h"
#include "zorva_core/DeviceChainClass.h"
#include "zorva_core/DeviceClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/GenericModuleClass.h"
#include "zorva_core/GroupModuleClass.h"
#include "zorva_core/MultiListNestedDeviceChainContainerClass.h"
#include "zorva_core/MultiNestedDeviceChainContainerClass.h"
#include "zorva_core/NativeDeviceClass.h"
#include "zorva_core/NestedDeviceChainClass.h"
#include "zorva_core/NestedDeviceChainContainerClass.h"
#include "zorva_core/RootGenericModuleClass.h"
#include "zorva_core/RootGenericModuleProcessingStrategy.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/DeviceType.h"
#include "zorva_core_test/TestDeviceContentsClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/PropertyDefinition.h"
#include "ostrel/core/registry/ReferenceKind.h"
#include "ostrel/core/registry/RelationshipDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"
#include "ostrel/core/types/Type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using modeltests::makeAs;
using ostrel::core::ClassDefinition;
using ostrel::core::MemberDefinition;
using ostrel::core::ModelObject;
using zrv::core::FftOrder;
using zrv::core::ZorvaCoreModule;
using zrv::core_test::allRows;
using zrv::core_test::ownRows;
using zrv::core_test::readAs;
using zrv::core_test::Row;

// Runs testModel() for its effect alone and drops what it returns, so a test that starts with
// core() has the test model set up before the module instance is asked for.
ZorvaCoreModule* core()
{
    zrv::core_test::testModel();
    return ZorvaCoreModule::instance();
}

// ---- the member lists ------------------------------------------------------------

const std::string kDeviceType = "zorva_core_enums.device_type";

// Typed from the member tables of devices, device contents and nested chains.
const std::vector<Row> kDeviceRows = {
    {"human_friendly_path", 7582, "string", false},
    {"enabled", 405, "one strong device_enabled_value_atom", true},
    {"is_frozen", 6815, "bool", false},
    {"modulator_grid", 6727, "one strong modulator_grid", true},
    {"device_type", 895, kDeviceType, false},
    {"output_meter", 2031, "one strong device_chain_meter", true},
    {"has_note_input", 2107, "bool", true},
    {"has_note_output", 2108, "bool", true},
    {"has_audio_input", 2109, "bool", true},
    {"has_audio_output", 2110, "bool", true},
    {"suggest_for_note_input", 4848, "bool", true},
    {"suggest_for_audio_input", 4849, "bool", true},
    {"device_contents_delay", 3358, "int32", true},
    {"effective_active", 5343, "bool", false},
    {"device_output_source", 5044, "one strong engine_device_audio_source", true},
    {"device_note_output_source", 5655, "one strong engine_device_note_source", true},
    {"engine_shared_memory_helper", 5401, "one strong engine_shared_memory_helper", true},
};

// A device type and two suggest flags stand here as well as in kDeviceRows, under ids of their
// own: 391, 4846 and 4847 here, 895, 4848 and 4849 there. Equal names are therefore told apart by
// id, and for the suggest flags the last column differs too.
const std::vector<Row> kDeviceContentsRows = {
    {"allocated_voices", 179, "int32", false},
    {"true_mono", 10513, "bool", false},
    {"device_UUID", 385, "uuid", false},
    {"device_name", 386, "string", false},
    {"device_type", 391, kDeviceType, false},
    {"suggest_for_note_input", 4846, "bool", false},
    {"suggest_for_audio_input", 4847, "bool", false},
    {"has_been_modified", 392, "bool", false},
    {"audio_proxy_in_port", 6195, "one weak proxy_in_port_component", true},
    {"audio_proxy_out_port", 6196, "one weak proxy_out_port_component", true},
    {"note_proxy_in_port", 6197, "one weak proxy_in_port_component", true},
    {"note_proxy_out_port", 6198, "one weak proxy_out_port_component", true},
};

// The ids are the numbers that JSON keys carry in brackets, so row 834 is read from
// "device_chain(834)" and row 2080 from "mixer(2080)" in the documents further down.
const std::vector<Row> kNestedDeviceChainRows = {
    {"is_for_drums", 2344, "bool", true},
    {"has_dedicated_note_input", 7353, "bool", true},
    {"play_note", 2276, "int32", false},
    {"device_chain", 834, "one strong device_chain", false},
    {"mixer", 2080, "one strong device_chain_mixer_module", false},
};

// Whole vectors are compared, so a member that is added, dropped or moved fails here even when
// each remaining row is right. ownRows leaves inherited members out; allRows puts them in front.
TEST(DeviceMembers, MatchTheTablesInTheirOrder)
{
    ZorvaCoreModule* m = core();
    // Kept as one constant because the same row is expected twice: as the sole own member of the
    // abstract class, and unchanged at index 4 of what a device inherits.
    const Row contents{"device_contents", 406, "one strong component", true};
    EXPECT_EQ(ownRows(m->getAbstractDeviceClass()), std::vector<Row>{contents});
    EXPECT_EQ(ownRows(m->getDeviceClass()), kDeviceRows);
    EXPECT_EQ(ownRows(m->getDeviceContentsClass()), kDeviceContentsRows);
    EXPECT_EQ(ownRows(m->getNestedDeviceChainClass()), kNestedDeviceChainRows);

    // A native device holds the same list, its contents narrowed in place.
    std::vector<Row> native = allRows(m->getDeviceClass());
    // An ASSERT, because the next lines index into the vector. The count is 4 + 1 + 17 = 22: the
    // component's members, the contents, then the rows of kDeviceRows.
    ASSERT_EQ(native.size(), 4u + 1u + kDeviceRows.size()) << "the component's four, then the contents";
    EXPECT_EQ(native[4], contents);
    // Only the kind is rewritten. Name, id, flag and position must stay as inherited, so narrowing
    // may neither append a second contents member nor renumber the first.
    native[4].kind = "one strong device_contents";
    EXPECT_EQ(allRows(m->getNativeDeviceClass()), native);
}

TEST(DeviceMembers, TheNarrowedContentsKeepTheirOwnerClass)
{
    ZorvaCoreModule* m = core();
    auto* general = m->getAbstractDeviceClass()->getDeviceContentsRelationshipDefinition();
    // Looked up by id, since the narrowed relationship keeps 406. The result is a plain
    // MemberDefinition, which is why the target class below needs a cast.
    auto* narrowed = m->getNativeDeviceClass()->findMemberById(406);
    ASSERT_NE(narrowed, nullptr);
    // The cast only brings both pointers to one type for the comparison. Two separate definition
    // objects must exist, or narrowing the native device's target would change the abstract
    // class's target as well.
    EXPECT_NE(narrowed, static_cast<MemberDefinition*>(general));
    EXPECT_EQ(general->getTargetClass(), m->getComponentClass());
    EXPECT_EQ(dynamic_cast<ostrel::core::RelationshipDefinition*>(narrowed)->getTargetClass(),
              m->getDeviceContentsClass());
    // The owner remains the class that first declared the member, not the one that narrowed it.
    EXPECT_EQ(narrowed->getOwnerClass(), m->getAbstractDeviceClass());
    // A device holds its own copy of the general one.
    auto* inherited = dynamic_cast<ostrel::core::RelationshipDefinition*>(m->getDeviceClass()->findMemberById(406));
    // The class between the two must be untouched by the narrowing below it: still targeting any
    // component, still owned by the abstract class.
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(inherited->getTargetClass(), m->getComponentClass());
    EXPECT_EQ(inherited->getOwnerClass(), m->getAbstractDeviceClass());
}

// ---- reading -----------------------------------------------------------------

const char* const kUUID = "\"00112233-4455-4677-8899-aabbccddeeff\"";

// Device data that is not empty must end with a comma, because the contents member follows it
// directly. Contents data must not end with one, because closing braces follow. An empty first
// argument leaves a device with contents and nothing else.
std::string nativeDevice(const std::string& deviceData, const std::string& contentsData)
{
    // The four closing braces end, from the inside out, the contents' data, the contents, the
    // device's data and the device.
    return R"js({ class : "zorva_core.native_device(163)", data : { )js" + deviceData +
           R"js( "device_contents(406)" : { class : "zorva_core.device_contents(151)", data : { )js" + contentsData +
           " } } } }";
}

// There is no comma at the end, so a caller that adds a member joins it with ", " first. The audio
// flag is written as true, so a reader that ignored the text and left it false would be noticed.
const std::string kContentsRequired = std::string("\"device_UUID(385)\" : ") + kUUID +
                                      ", \"device_type(391)\" : 0, \"suggest_for_note_input(4846)\" : false,"
                                      " \"suggest_for_audio_input(4847)\" : true";

// A device chain with the members it must have.
const std::string kEmptyChain = R"js({ class : "zorva_core.device_chain(138)", data : {
    "devices(324)" : [], "playback_devices(5440)" : [], "device_chain_preview_session(5442)" : null,
    "input_meter(2030)" : { class : "zorva_core.device_chain_meter(559)", data : {
        "vu_meter(2027)" : { class : "zorva_core.vu_meter_atom(40)", data : { } },
        "note_trigger_led(2028)" : { class : "zorva_core.note_led_atom(558)", data : { } } } },
    "preview_note_player(1815)" : { class : "zorva_core.preview_note_player(513)", data : { } },
    "pre_fx_audio_output_source(4130)" : { class : "zorva_core.selectable_audio_source(574)",
        data : { "audio_bus_type(208)" : 1 } } } })js";

TEST(DeviceReading, MissingMembersTakeTheirDefaults)
{
    // The text gives the device a type of 2, which must come back as note_to_audio. The contents
    // carry a type of 0 under their own id, so mixing up the two members would show.
    const auto device = readAs<zrv::core::NativeDevice>(nativeDevice("\"device_type(895)\" : 2,", kContentsRequired));
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->getEffectiveActive());
    EXPECT_FALSE(device->getHasNoteInput());
    EXPECT_FALSE(device->getIsFrozen());
    EXPECT_EQ(device->getDeviceContentsDelay(), 0);
    EXPECT_EQ(device->getDeviceType(), zrv::core_enums::DeviceType::note_to_audio());
    // A strong relationship left out of the text reads as null and is not refused, unlike the
    // required members tested below.
    EXPECT_EQ(device->getEnabled(), nullptr);

    auto* contents = dynamic_cast<zrv::core::DeviceContents*>(device->getDeviceContents());
    ASSERT_NE(contents, nullptr);
    // Reading must also link the child back to its owner; the climbs tested further down depend on
    // such parent links.
    EXPECT_EQ(contents->getParent(), device.get());
    EXPECT_EQ(contents->getAllocatedVoices(), 1);
    // The voice count has no member of its own in the text. For contents it follows the allocated
    // voices, here their default of 1.
    EXPECT_EQ(contents->getVoiceCount(), 1);
    EXPECT_TRUE(contents->getTrueMono());
    EXPECT_TRUE(contents->getHasBeenModified());
    // Not a default: the text sets this one to true.
    EXPECT_TRUE(contents->getSuggestForAudioInput());
    EXPECT_EQ(contents->getSleepLevelThreshold(), -96.0);
    // The comparison is exact. A float 0.05 widened to double differs from the double 0.05, so the
    // getter must deliver full double precision.
    EXPECT_EQ(contents->getSleepLevelTimeout(), 0.05);
    EXPECT_EQ(contents->getFftOrder(), FftOrder::parent());
    EXPECT_EQ(contents->getProcessingStrategy(), zrv::core::RootGenericModuleProcessingStrategy::straight());
    EXPECT_EQ(contents->getComponentToExecuteCount(), 0u);
    EXPECT_EQ(contents->getAudioProxyInPort(), nullptr);

    // The mixer is written as an explicit null, which is accepted, while the device chain has to
    // be a complete object with its own required members.
    const auto nested = readAs<zrv::core::NestedDeviceChain>(
        R"js({ class : "zorva_core.nested_device_chain(585)", data : { "device_chain(834)" : )js" + kEmptyChain +
        R"js(, "mixer(2080)" : null } })js");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->getPlayNote(), 60);
    EXPECT_FALSE(nested->getIsForDrums());
    ASSERT_NE(nested->getDeviceChain(), nullptr);
    // With an empty devices list there is no instrument to point at, and -1 says so; 0 would name
    // the first place in the list.
    EXPECT_EQ(nested->getDeviceChain()->getPositionOfFirstInstrument(), -1);
    EXPECT_FALSE(nested->getDeviceChain()->getObserveInputEvents());

    // An empty data block is enough for a slot, so every value checked here comes from a default.
    // The missing nested chain reads as null even though the slot reports that it must have one.
    const auto slot = readAs<zrv::core::NestedDeviceChainSlot>(
        R"js({ class : "zorva_core.nested_device_chain_slot(587)", data : { } })js");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->getMustHaveDeviceChain());
    EXPECT_FALSE(slot->getShouldDevicesInSlotDetermineDeviceType());
    EXPECT_EQ(slot->getSubtrackSendsCount(), 0);
    EXPECT_EQ(slot->getNestedDeviceChain(), nullptr);
}

// Members that are required and have no default are refused when missing.
TEST(DeviceReading, RequiredMembersWithoutDefaultsMustBeThere)
{
    struct Case {
        const char* name;
        std::string json;
        std::string message;
    };
    // The message names the class of the object being read, not the class that declares the
    // member: device_type belongs to the general device, yet native_device is expected. In the
    // first case the contents still have their own device_type(391), which must not stand in for
    // 895. The nested chain lacks its mixer too, but the message expected is about device_chain.
    const std::vector<Case> cases = {
        {"device_type of a device", nativeDevice("", kContentsRequired),
         "Required property device_type in class zorva_core.native_device not found"},
        {"suggest_for_note_input of contents",
         nativeDevice("\"device_type(895)\" : 0,", std::string("\"device_UUID(385)\" : ") + kUUID +
                                                       ", \"device_type(391)\" : 0,"
                                                       " \"suggest_for_audio_input(4847)\" : true"),
         "Required property suggest_for_note_input in class zorva_core.device_contents not found"},
        {"device_chain of a nested chain", R"js({ class : "zorva_core.nested_device_chain(585)", data : { } })js",
         "Required property device_chain in class zorva_core.nested_device_chain not found"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure below, which would otherwise show only the shared
        // line in the loop.
        SCOPED_TRACE(c.name);
        zrv::core_test::expectMissingMember(c.json, c.message);
    }
}

// The narrow fields hold every value the range admits; a value outside it
// is refused before it could be cut to the field's width.
TEST(DeviceReading, NarrowFieldsTakeTheirWholeRange)
{
    struct Case {
        const char* member;
        int32_t value;
        bool accepted;
    };
    // Both ends of each range are tried with their neighbours: 1 to 666 for voices, 0 to 9 for
    // sends. The value 65537 shows why the check must come before the narrowing: cut to 16 bits it
    // becomes 1, which would pass as valid.
    const std::vector<Case> cases = {
        {"allocated_voices(179)", 1, true},         {"allocated_voices(179)", 666, true},
        {"allocated_voices(179)", 0, false},        {"allocated_voices(179)", 667, false},
        {"allocated_voices(179)", 700, false},      {"allocated_voices(179)", 65537, false},
        {"subtrack_sends_count(1374)", 9, true},    {"subtrack_sends_count(1374)", 0, true},
        {"subtrack_sends_count(1374)", 10, false},  {"subtrack_sends_count(1374)", -1, false},
        {"subtrack_sends_count(1374)", 300, false},
    };
    for (const Case& c : cases) {
        const std::string member = c.member;
        SCOPED_TRACE(member + " " + std::to_string(c.value));
        const bool voices = member.starts_with("allocated_voices");
        // This text serves twice, as input and later as the string searched for in the written
        // document, so its spacing has to match what the writer produces.
        const std::string field = "\"" + member + "\" : " + std::to_string(c.value);
        // Voices live in the contents, so they need a whole device around them with the required
        // members present. The sends count needs only a container holding that one member.
        const std::string json =
            voices ? nativeDevice("\"device_type(895)\" : 0,", kContentsRequired + ", " + field)
                   : R"js({ class : "zorva_core.parallel_nested_device_chain_container(586)", data : { )js" + field +
                         " } }";
        if (!c.accepted) {
            // One value out of range refuses the whole document, so there is no object left to
            // look at and the loop moves on.
            EXPECT_THROW(standin::readJSON(json, zrv::core_test::testModel()), ostrel::core::ValueOutOfRangeException);
            continue;
        }
        if (voices) {
            const auto device = readAs<zrv::core::NativeDevice>(json);
            ASSERT_NE(device, nullptr);
            // A static cast is enough, as nativeDevice always writes the contents as
            // zorva_core.device_contents.
            auto* contents = static_cast<zrv::core::DeviceContents*>(device->getDeviceContents());
            EXPECT_EQ(contents->getAllocatedVoices(), c.value);
            EXPECT_EQ(contents->getVoiceCount(), c.value);
            EXPECT_NE(standin::toJSON(device.get()).find(field), std::string::npos) << "written back";
        } else {
            const auto container = readAs<zrv::core::ParallelNestedDeviceChainContainer>(json);
            ASSERT_NE(container, nullptr);
            EXPECT_EQ(container->getSubtrackSendsCount(), c.value);
        }
    }
}

// ---- module graphs -------------------------------------------------------------

// Contents holding a group module holding another: the three levels of a
// module graph.
struct Graph {
    // The test model is set up before the test module's instance is asked for. Each level starts
    // at the parent setting, so no module has an FFT order of its own until a test applies one.
    Graph()
    {
        zrv::core_test::testModel();
        contents = makeAs<zrv::core_test::TestDeviceContents>(
            zrv::core_test::ZorvaCoreTestModule::instance()->getTestDeviceContentsClass());
        outer = makeAs<zrv::core::GroupModule>(core()->getGroupModuleClass());
        inner = makeAs<zrv::core::GroupModule>(core()->getGroupModuleClass());
        // The casts give the braced list a single element type; with three different pointer types
        // the loop's list could not be deduced.
        for (auto* module :
             {static_cast<zrv::core::GenericModule*>(contents.get()),
              static_cast<zrv::core::GenericModule*>(outer.get()), static_cast<zrv::core::GenericModule*>(inner.get())})
            module->applyFftOrder(FftOrder::parent());
        // Inserting a child sets its parent, and those links are what the FFT search and the
        // wake-up climb follow: inner to outer to contents.
        contents->insertChildComponent(outer.get(), 0);
        outer->insertChildComponent(inner.get(), 0);
    }

    // These pointers hold the modules independently of the graph, so a test can take a module out
    // of its parent and go on using it.
    SmartPtr<zrv::core_test::TestDeviceContents> contents;
    SmartPtr<zrv::core::GroupModule> outer;
    SmartPtr<zrv::core::GroupModule> inner;
};

TEST(GenericModule, TheFftOrderIsTheNearestOneSet)
{
    struct Case {
        const char* name;
        FftOrder* contents;
        FftOrder* outer;
        FftOrder* inner;
        int32_t expected;
    };
    // Expected values are exponents of two: 2048 is 2 to the 11th, 64 is 2 to the 6th, and the
    // fallback of 10 means 1024. In "two levels up" inner and outer both defer, so the 4096 on the
    // contents gives 12. In "its own first" the search stops at inner and never considers the
    // larger sizes above.
    const std::vector<Case> cases = {
        {"none set", FftOrder::parent(), FftOrder::parent(), FftOrder::parent(), 10},
        {"the enclosing module's", FftOrder::parent(), FftOrder::k2048(), FftOrder::parent(), 11},
        {"two levels up", FftOrder::k4096(), FftOrder::parent(), FftOrder::parent(), 12},
        {"its own first", FftOrder::k4096(), FftOrder::k2048(), FftOrder::k64(), 6},
        {"the largest", FftOrder::parent(), FftOrder::parent(), FftOrder::k65536(), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, so nothing applied in one case carries over to the next.
        Graph graph;
        graph.contents->applyFftOrder(c.contents);
        graph.outer->applyFftOrder(c.outer);
        graph.inner->applyFftOrder(c.inner);
        EXPECT_EQ(graph.inner->findFftOrder(), c.expected);
    }
    // A module of no graph.
    const auto alone = makeAs<zrv::core::GroupModule>(core()->getGroupModuleClass());
    // With no parent to ask, the search ends at once in the default, the same way it does when a
    // root defers too.
    EXPECT_EQ(alone->findFftOrder(), zrv::core::GenericModule::kDefaultFftOrder);
}

TEST(GenericModule, AWakeUpClimbsToTheRootOnce)
{
    Graph graph;
    graph.inner->doWakeUp();
    // The call passes through outer on its way up, yet the root counts one wake and not one per
    // level.
    EXPECT_EQ(graph.contents->wakes(), 1);
    graph.outer->doWakeUp();
    graph.contents->doWakeUp();
    // One more from outer and one from the contents themselves: 1 + 1 + 1 = 3. The starting level
    // makes no difference to the count.
    EXPECT_EQ(graph.contents->wakes(), 3);

    // Through the operation's definition, as a call from the user interface.
    SmartPtr<base::core::Object> result;
    // Takes the generic definition with an untyped result and no arguments, and must reach the
    // same climb as the direct call, raising the count from 3 to 4.
    core()->getGenericModuleClass()->getDoWakeUpOperationDefinition()->invoke(result, graph.inner.get(), {});
    EXPECT_EQ(graph.contents->wakes(), 4);

    // Detached, the group modules reach no root.
    graph.contents->removeAllChildComponents();
    // Only the link from outer to the contents is cut. Inner is still a child of outer, so its
    // next wake-up climbs one level and ends there, leaving the count at 4.
    EXPECT_EQ(graph.outer->getParent(), nullptr);
    graph.inner->doWakeUp();
    EXPECT_EQ(graph.contents->wakes(), 4);
}

// Records the removals it hears.
class RemovalListener final : public ostrel::core::ModelChangeListener {
public:
    void oneToOneChanging(ostrel::core::Relationship*, ModelObject*, bool) override {}
    void itemInserting(ostrel::core::Relationship*, ModelObject*, int32_t) override {}
    // Keeps just the deleted flag, in order of arrival. One listener added to two objects thus
    // yields a single sequence across both.
    void itemRemoving(ostrel::core::Relationship*, ModelObject*, int32_t, bool deleted) override
    {
        removals.push_back(deleted);
    }
    // Counted apart from single removals, so clearing a list in one go does not show up in
    // removals.
    void allItemsRemoving(ostrel::core::Relationship*) override { ++clears; }
    std::vector<bool> removals;
    int clears = 0;
};

// A list that only refers to its items never deletes one, though the
// request says so; the owning list does.
TEST(DeviceLists, OnlyOwningListsDeleteTheirItems)
{
    Graph graph;
    const auto chain = makeAs<zrv::core::DeviceChain>(core()->getDeviceChainClass());
    const auto device = makeAs<zrv::core::NativeDevice>(core()->getNativeDeviceClass());
    // The device goes into both lists of the chain: devices owns it, playback devices only refers
    // to it. The outer module is placed likewise, as a child component and as a component to
    // execute.
    chain->insertDevice(device.get(), 0);
    chain->insertPlaybackDevice(device.get(), 0);
    graph.contents->insertComponentToExecute(graph.outer.get(), 0);
    RemovalListener listener;
    graph.contents->addChangeListener(&listener);
    chain->addChangeListener(&listener);

    // Deletion is requested with true here and on the next line, but listeners must be told false,
    // because neither list owns the item.
    graph.contents->removeComponentToExecute(graph.outer.get(), 0, true);
    chain->removePlaybackDevice(device.get(), 0, true);
    EXPECT_EQ(listener.removals, (std::vector<bool>{false, false}));
    EXPECT_EQ(device->getParent(), chain.get()) << "still owned by the devices list";
    EXPECT_EQ(graph.outer->getParent(), graph.contents.get());

    // Both lists were emptied by the single removals above, so these calls find nothing to clear.
    graph.contents->removeAllComponentsToExecute();
    chain->removeAllPlaybackDevices();
    EXPECT_EQ(listener.clears, 0) << "empty lists announce nothing";

    // For an owning list the flag is passed on as given: true for the child component, false for
    // the device. Both calls clear the parent, whatever the flag says.
    graph.contents->removeChildComponent(graph.outer.get(), 0, true);
    chain->removeDevice(device.get(), 0, false);
    EXPECT_EQ(listener.removals, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(device->getParent(), nullptr);
    EXPECT_EQ(graph.outer->getParent(), nullptr);
    // The listener is declared last and so destroyed first. Taking it off both objects keeps them
    // from holding a pointer to it while they are torn down.
    graph.contents->removeChangeListener(&listener);
    chain->removeChangeListener(&listener);
}

TEST(RootGenericModule, TheVoiceCountIsOneUnlessContentsAllocateVoices)
{
    const auto contents = makeAs<zrv::core::DeviceContents>(core()->getDeviceContentsClass());
    // The qualified name bypasses the override and asks the base class itself, which answers 1
    // whatever the contents allocate.
    EXPECT_EQ(contents->RootGenericModule::getVoiceCount(), 1);
    contents->applyAllocatedVoices(666);
    EXPECT_EQ(contents->getVoiceCount(), 666);
    contents->applyAllocatedVoices(2);
    // Called through a base pointer, the override must still be reached: 2 and not the base's 1.
    // Code that knows only the root module relies on this.
    EXPECT_EQ(static_cast<zrv::core::RootGenericModule*>(contents.get())->getVoiceCount(), 2);
}

// Without a client that serves the object, a recording setter only stores
// and an operation for the user interface goes nowhere.
TEST(DeviceRecording, AnObjectNoClientServesOnlyStores)
{
    const auto contents = makeAs<zrv::core::DeviceContents>(core()->getDeviceContentsClass());
    // The set methods are the recording ones, in contrast to the apply methods used elsewhere in
    // these tests. The new value must be readable straight away.
    contents->setTrueMono(false);
    EXPECT_FALSE(contents->getTrueMono());
    contents->setHasBeenModified(false);
    EXPECT_FALSE(contents->getHasBeenModified());
    const auto chain = makeAs<zrv::core::DeviceChain>(core()->getDeviceChainClass());
    chain->setObserveInputEvents(true);
    EXPECT_TRUE(chain->getObserveInputEvents());
    // Nothing is checked afterwards; the call only has to return without stopping the process.
    chain->eventPlayedOnEngine(0.75f);
}

// ---- misuse inside the engine --------------------------------------------------

TEST(DeviceModelDeathTest, TheAbstractClassesMakeNoInstances)
{
    // googletest runs suites whose names end in DeathTest ahead of the others, so the suffix
    // matters.
    ZorvaCoreModule* m = core();
    zrv::core_test::expectNoInstances({
        m->getAbstractDeviceClass(),
        m->getDeviceClass(),
        m->getGenericModuleClass(),
        m->getRootGenericModuleClass(),
        m->getNestedDeviceChainContainerClass(),
        m->getMultiNestedDeviceChainContainerClass(),
        m->getMultiListNestedDeviceChainContainerClass(),
    });
}

TEST(DeviceModelDeathTest, FixedMembersRefuseTheEnginesChanges)
{
    ZorvaCoreModule* m = core();
    // One set of objects serves all the checks below. Each EXPECT_DEATH statement runs in a child
    // process, so nothing it does reaches these objects.
    const auto device = makeAs<zrv::core::NativeDevice>(m->getNativeDeviceClass());
    const auto contents = makeAs<zrv::core::DeviceContents>(m->getDeviceContentsClass());
    const auto nested = makeAs<zrv::core::NestedDeviceChain>(m->getNestedDeviceChainClass());
    const auto chain = makeAs<zrv::core::DeviceChain>(m->getDeviceChainClass());

    // The expected text is a pattern looked for in the child's error output. Attributes and
    // relationships have different wordings, and each names the member, so a refusal for another
    // reason does not match.
    EXPECT_DEATH(m->getDeviceClass()->getIsFrozenAttributeDefinition()->setAndRecord(device.get(), true),
                 "Illegal state: The value of the is_frozen attribute cannot be changed");
    // Setting null is refused as well: a fixed relationship cannot even be cleared.
    EXPECT_DEATH(m->getDeviceClass()->getEnabledRelationshipDefinition()->setAndRecord(device.get(), nullptr),
                 "Illegal state: enabled is not settable");
    EXPECT_DEATH(m->getDeviceClass()->getModulatorGridRelationshipDefinition()->applyChange(device.get(), nullptr),
                 "Illegal state: modulator_grid is not settable");
    // Applying a change is refused just like recording one, so neither route gets round a fixed
    // member.
    EXPECT_DEATH(m->getDeviceContentsClass()->getDeviceTypeAttributeDefinition()->applyChange(
                     contents.get(), zrv::core_enums::DeviceType::note_to_note()),
                 "Illegal state: The value of the device_type attribute cannot be changed");
    // The chain passed is a real one of the right class, so the refusal comes from the member
    // being fixed and not from an unsuitable value.
    EXPECT_DEATH(
        m->getNestedDeviceChainClass()->getDeviceChainRelationshipDefinition()->applyChange(nested.get(), chain.get()),
        "Illegal state: device_chain is not settable");
    EXPECT_DEATH(
        m->getDeviceChainClass()->getPreFxAudioOutputSourceRelationshipDefinition()->setAndRecord(chain.get(), nullptr),
        "Illegal state: pre_fx_audio_output_source is not settable");
    // The chain's own setObserveInputEvents stores a value, as the recording test shows; it is the
    // generic route through the definition that is closed.
    EXPECT_DEATH(m->getDeviceChainClass()->getObserveInputEventsAttributeDefinition()->setAndRecord(chain.get(), true),
                 "Illegal state: The value of the observe_input_events attribute cannot be changed");
}

} // namespace
