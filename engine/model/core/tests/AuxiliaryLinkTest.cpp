// Auxiliary devices, preview sessions, page ids and layout items through the
// link: the stand-in peer serves a chain whose device holds a modulator grid
// with a modulator insert session, a module grid, a nested chain with an
// insert session, and a holder of page groups, page ids, a layout grid,
// desktop settings and a preview insert; the chain's hot-swap session holds
// a candidate device. The engine mirrors it in its own classes, applies list
// edits and a move of the candidate, reports its own changes, and refuses
// every change of a member fixed at creation on one report line each.

#include "engine/model/core/devices/DeviceChainPreviewSession.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/DocumentText.h"
#include "engine/model/core/tests/model/TestDeviceContents.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "zorva_core/AuxiliaryDeviceContentsClass.h"
#include "zorva_core/DesktopSettings.h"
#include "zorva_core/DesktopSettingsClass.h"
#include "zorva_core/DeviceChainInsertPreviewSession.h"
#include "zorva_core/DeviceHotSwapPreviewSession.h"
#include "zorva_core/KnobUiItem.h"
#include "zorva_core/LabelUiItem.h"
#include "zorva_core/Modulator.h"
#include "zorva_core/ModulatorContents.h"
#include "zorva_core/ModulatorGrid.h"
#include "zorva_core/ModulatorGridInsertPreviewSession.h"
#include "zorva_core/Module.h"
#include "zorva_core/ModuleContents.h"
#include "zorva_core/ModuleGrid.h"
#include "zorva_core/PluginRemoteControlsPageGroup.h"
#include "zorva_core/PreviewInsertAuxiliaryDevice.h"
#include "zorva_core/RemoteControlsPageId.h"
#include "zorva_core/UiGrid.h"
#include "zorva_core/XyUiItem.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"

#include "base/core/system/UUID.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::core::DeviceChain;
using zrv::core_test::link::chainMembers;
using zrv::core_test::link::DocumentText;
using zrv::core_test::link::MirrorLink;
using zrv::core_test::link::nestedChain;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// Member ids.
constexpr int32_t kDevices = 324, kPreviewPlaybackDevice = 5441, kInsertIndex = 5449, kDeviceBeingSwapped = 5443;
// Two ids print as grid_x and two as grid_y: 6626 and 6690 belong to the modulator grid's insert
// session, 6721 and 6722 to the preview insert. A request names an object id and a member id
// together, so the pair has to match the class of that object.
constexpr int32_t kGridX = 6626, kGridY = 6690, kPreviewDevice = 6628, kPlaybackAuxiliaryDevices = 6633;
constexpr int32_t kPreviewInserts = 6723, kInsertDevice = 6720, kInsertGridX = 6721, kInsertGridY = 6722;
constexpr int32_t kPageName = 7026, kPageIndex = 7027, kIsPresetPage = 7028, kText = 10313, kDesktopX = 17;
constexpr int32_t kIsVisible = 7048;

// The limits serve as expected values for the session's grid_x and grid_y, whose served text
// spells the same numbers out as -2147483648 and 2147483647.
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// A run of members without enclosing braces, to be written between begin and end of a contents
// object. The chain device's contents and the candidate's contents both take it, so the two carry
// the same device_UUID although their classes differ.
const std::string kContentsRequired =
    R"js("device_UUID(385)" : "00112233-4455-4677-8899-aabbccddeeff", "device_type(391)" : 0,
    "suggest_for_note_input(4846)" : false, "suggest_for_audio_input(4847)" : true)js";

// Writes a complete contents object for a modulator or a module at the current place in the text,
// so the caller must have written the device_contents key just before. The raw literal stops right
// after the opening quote of the creator value, and the closing quote is added after the argument:
// "Lab" gives "creator(6372)" : "Lab". The argument is pasted in unescaped and must hold no quote
// or backslash.
int32_t auxiliaryContents(DocumentText& doc, const std::string& cls, const std::string& creator)
{
    const int32_t id = doc.begin(cls);
    doc.members(R"js("device_UUID(6369)" : "ffeeddcc-bbaa-4988-8766-554433221100", "creator(6372)" : ")js" + creator +
                "\"");
    doc.end();
    return id;
}

// The chain and its objects, with the ids the requests name.
struct Document {
    // Writes the text from the outside in. An id becomes known when its object is begun, so an
    // object has to be written before the first ref that names it, and every begin and openList
    // needs its end or closeList in reverse order. The child components are written as module
    // grid, holder, slot, and the holder's objects from page group to preview insert; Mirror and
    // the tests look them up by these positions.
    Document()
    {
        chain = doc.begin("zorva_core.device_chain(138)");
        doc.key("devices(324)").openList();
        device = doc.begin("zorva_core.native_device(163)");
        doc.key("device_contents(406)");
        contents = doc.begin("zorva_core.device_contents(151)");
        doc.members(kContentsRequired);
        doc.key("child_components(173)").openList();
        moduleGrid = doc.begin("zorva_core.module_grid(1901)");
        doc.key("auxiliary_devices(6428)").openList();
        theModule = doc.begin("zorva_core.module(1902)");
        doc.key("device_contents(406)");
        auxiliaryContents(doc, "zorva_core.module_contents(1904)", "");
        doc.members(R"js("is_visible_in_device_chain(7048)" : true)js");
        doc.end();
        doc.closeList();
        doc.key("playback_auxiliary_devices(6633)").openList();
        // The playback list holds a reference to the module written a few lines above, not a
        // second module. The mirror must therefore give the same pointer from both lists.
        doc.ref(theModule);
        doc.closeList();
        doc.end();
        holder = doc.begin("zorva_core_test.test_holder(9030)");
        doc.key("objects(9031)").openList();
        pageGroup = doc.leaf("zorva_core.plugin_remote_controls_page_group(3492)");
        // This page is served with is_preset_page true and the next with false, so a refused
        // change of that member to false has to be aimed at this one to be a real change.
        emptyPage = doc.begin("zorva_core.remote_controls_page_id(1969)");
        doc.members(R"js("page_name(7026)" : "", "page_index(7027)" : -1, "is_preset_page(7028)" : true)js");
        doc.end();
        mixPage = doc.begin("zorva_core.remote_controls_page_id(1969)");
        doc.members(R"js("page_name(7026)" : "Mix", "page_index(7027)" : 2, "is_preset_page(7028)" : false)js");
        doc.end();
        uiGrid = doc.begin("zorva_core.ui_grid(3448)");
        doc.key("items(10324)").openList();
        // The knob and the two points keep no id here, as no request names them; the label does,
        // because its text is changed later.
        doc.leaf("zorva_core.knob_ui_item(3443)");
        label = doc.begin("zorva_core.label_ui_item(3444)");
        doc.members(R"js("text(10313)" : "Cutoff")js");
        doc.end();
        doc.begin("zorva_core.xy_ui_item(3447)");
        doc.key("points(10322)").openList();
        doc.leaf("zorva_core.xy_ui_item_point(3445)");
        doc.leaf("zorva_core.xy_ui_item_point(3445)");
        doc.closeList();
        doc.end();
        doc.closeList();
        doc.end();
        desktop = doc.begin("zorva_core.desktop_settings(17)");
        // The ends of the signed 64-bit range. They show that the numbers are read as integers:
        // 9223372036854775807 has no exact double, and going through one would turn it into
        // 9223372036854775808, which no longer fits.
        doc.members(R"js("x(17)" : -9223372036854775808, "y(18)" : 9223372036854775807)js");
        doc.end();
        previewInsert = doc.begin("zorva_core.preview_insert_auxiliary_device(1884)");
        // The reference crosses from the holder to a module owned by the module grid, an earlier
        // sibling in the child component list, so theModule already has its id at this point.
        doc.key("auxiliary_device(6720)").ref(theModule);
        doc.members(R"js("grid_x(6721)" : 1, "grid_y(6722)" : -1)js");
        doc.end();
        doc.closeList();
        doc.end();
        doc.begin("zorva_core.nested_device_chain_slot(587)");
        doc.key("nested_device_chain(2269)");
        // The callback writes the session from within nestedChain, which places it inside the
        // nested chain. It stores the id through the captured this, so insertSession keeps its
        // initial 0 until the callback runs.
        nestedChain(doc, "", false, [this](DocumentText& d) {
            insertSession = d.begin("zorva_core.device_chain_insert_preview_session(1486)");
            // No preview_playback_device is written for this session. The mirror then holds null
            // for it, which the move test uses as the case of a release with nothing to release.
            d.members(R"js("insert_index(5449)" : 3)js");
            d.end();
        });
        doc.end();
        doc.closeList();
        doc.end();
        doc.key("modulator_grid(6727)");
        modulatorGrid = doc.begin("zorva_core.modulator_grid(1886)");
        doc.key("auxiliary_devices(6428)").openList();
        first = doc.begin("zorva_core.modulator(1739)");
        doc.key("device_contents(406)");
        auxiliaryContents(doc, "zorva_core.modulator_contents(1735)", "Lab");
        doc.members(R"js("is_polyphonic_mode(6672)" : true)js");
        doc.end();
        // Written as a leaf, without device contents, unlike the first modulator.
        second = doc.leaf("zorva_core.modulator(1739)");
        doc.closeList();
        doc.key("playback_auxiliary_devices(6633)").openList();
        // The playback list names the second modulator alone, so playback index 0 has to resolve
        // to auxiliary index 1. A mirror that matched the two lists by position would return the
        // first modulator instead.
        doc.ref(second);
        doc.closeList();
        doc.key("preview_session(6627)");
        modulatorSession = doc.begin("zorva_core.modulator_grid_insert_preview_session(1873)");
        doc.members(R"js("grid_x(6626)" : -2147483648, "grid_y(6690)" : 2147483647)js");
        doc.key("preview_device(6628)");
        // Written in place rather than by ref, so the session owns this modulator until a request
        // moves it into the grid.
        previewModulator = doc.leaf("zorva_core.modulator(1739)");
        doc.end();
        doc.end();
        doc.members(R"js("device_type(895)" : 0)js");
        doc.end();
        doc.closeList();
        doc.key("playback_devices(5440)").openList();
        doc.ref(device);
        doc.closeList();
        doc.key("device_chain_preview_session(5442)");
        swapSession = doc.begin("zorva_core.device_hot_swap_preview_session(1485)");
        // The session refers to the device that sits in the chain's own list, while the candidate
        // below is written in place and belongs to the session. The parent checks in the first
        // test rest on this difference.
        doc.key("device_being_hot_swapped(5443)").ref(device);
        doc.key("preview_playback_device(5441)");
        candidate = doc.begin("zorva_core.native_device(163)");
        doc.key("device_contents(406)");
        // The candidate gets the test class of contents because that class records the
        // notifications it receives, which the tests read to tell attaching, detaching and
        // deleting apart.
        candidateContents = doc.begin("zorva_core_test.test_device_contents(9020)");
        doc.members(kContentsRequired);
        doc.end();
        doc.members(R"js("device_type(895)" : 1)js");
        doc.end();
        doc.end();
        chainMembers(doc);
        doc.end();
    }

    DocumentText doc;
    // The constructor body fills these in as the objects are begun. The tests use them as request
    // targets, while the engine's side is reached through Mirror by position.
    int32_t chain, device, contents, moduleGrid, theModule, holder, pageGroup, emptyPage, mixPage, uiGrid, label,
        desktop, previewInsert, insertSession = 0, modulatorGrid, first, second, modulatorSession, previewModulator,
                                swapSession, candidate, candidateContents;
};

// The objects of the served document, as the engine holds them.
struct Mirror {
    // Looks the objects up from the chain downwards. With a root of another class, or a chain
    // still without devices, it returns early and the remaining pointers stay null. Past that
    // check the casts to device, contents and slot are followed at once, so the lookup depends on
    // the served order of child components: 0 is the module grid, 1 the holder, 2 the slot.
    explicit Mirror(ModelObject* root) : chain(dynamic_cast<DeviceChain*>(root))
    {
        if (chain == nullptr || chain->getDeviceCount() == 0)
            return;
        device = dynamic_cast<zrv::core::NativeDevice*>(chain->getDevice(0));
        auto* contents = dynamic_cast<zrv::core::DeviceContents*>(device->getDeviceContents());
        moduleGrid = dynamic_cast<zrv::core::ModuleGrid*>(contents->getChildComponent(0));
        holder = dynamic_cast<zrv::core_test::TestHolder*>(contents->getChildComponent(1));
        auto* slot = dynamic_cast<zrv::core::NestedDeviceChainSlot*>(contents->getChildComponent(2));
        insertSession = dynamic_cast<zrv::core::DeviceChainInsertPreviewSession*>(
            slot->getNestedDeviceChain()->getDeviceChain()->getDeviceChainPreviewSession());
        modulatorGrid = dynamic_cast<zrv::core::ModulatorGrid*>(device->getModulatorGrid());
        // Assigned last, after the whole walk; this is also the member the fixture passes to
        // MirrorLink.
        swapSession = dynamic_cast<zrv::core::DeviceHotSwapPreviewSession*>(chain->getDeviceChainPreviewSession());
    }

    // The index is the position in the holder's list as served: 0 page group, 1 empty page, 2 mix
    // page, 3 layout grid, 4 desktop settings, 5 preview insert. An object of another class gives
    // null, so the lookup checks the class as well. Adding an object to the document anywhere but
    // at the end shifts these numbers.
    template <typename T>
    T* held(uint64_t index) const
    {
        return dynamic_cast<T*>(holder->getObject(index));
    }

    DeviceChain* chain;
    zrv::core::NativeDevice* device = nullptr;
    zrv::core::ModuleGrid* moduleGrid = nullptr;
    zrv::core_test::TestHolder* holder = nullptr;
    zrv::core::DeviceChainInsertPreviewSession* insertSession = nullptr;
    zrv::core::ModulatorGrid* modulatorGrid = nullptr;
    zrv::core::DeviceHotSwapPreviewSession* swapSession = nullptr;
};

// GoogleTest builds a new fixture object for each test, so every test starts from a freshly
// written document and may change the mirror without affecting the others.
class AuxiliaryLink : public MirrorLink<Mirror, &Mirror::swapSession> {
protected:
    // The document is a member and thus complete before SetUp runs, which lets its text be served
    // here and its ids be used in the test bodies.
    void SetUp() override { serve(mDocument.doc.text()); }

    const Document mDocument;
};

TEST_F(AuxiliaryLink, TheServedDocumentIsMirroredInItsOwnClassesAndWrittenBackUnchanged)
{
    // An ASSERT that fails inside this lambda returns from the lambda and not from the test, so
    // the text comparison after it still runs. The ASSERTs stand before the lines that dereference
    // what they check.
    onMirror([](const Mirror& m) {
        ASSERT_NE(m.modulatorGrid, nullptr);
        ASSERT_EQ(m.modulatorGrid->getAuxiliaryDeviceCount(), 2u);
        auto* first = dynamic_cast<zrv::core::Modulator*>(m.modulatorGrid->getAuxiliaryDevice(0));
        auto* second = dynamic_cast<zrv::core::Modulator*>(m.modulatorGrid->getAuxiliaryDevice(1));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(first->getIsPolyphonicMode());
        // The document says nothing about this member, so the expected true is the class's
        // default. The same goes for the contents' modified flag and, with false, for the module's
        // previewed flag.
        EXPECT_TRUE(first->getEffectiveActive());
        auto* contents = dynamic_cast<zrv::core::ModulatorContents*>(first->getDeviceContents());
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->getCreator().toStdString(), "Lab");
        EXPECT_TRUE(contents->getHasBeenModified());
        ASSERT_EQ(m.modulatorGrid->getPlaybackAuxiliaryDeviceCount(), 1u);
        // Compares pointers: the reference must resolve to the very object in the grid's list,
        // whose parent stays the grid.
        EXPECT_EQ(m.modulatorGrid->getPlaybackAuxiliaryDevice(0), second);
        EXPECT_EQ(second->getParent(), m.modulatorGrid);
        auto* session =
            dynamic_cast<zrv::core::ModulatorGridInsertPreviewSession*>(m.modulatorGrid->getPreviewSession());
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->getGridX(), kInt32Min);
        EXPECT_EQ(session->getGridY(), kInt32Max);
        EXPECT_NE(dynamic_cast<zrv::core::Modulator*>(session->getPreviewDevice()), nullptr);
        EXPECT_EQ(session->getPreviewDevice()->getParent(), session);

        ASSERT_NE(m.moduleGrid, nullptr);
        ASSERT_EQ(m.moduleGrid->getAuxiliaryDeviceCount(), 1u);
        auto* theModule = dynamic_cast<zrv::core::Module*>(m.moduleGrid->getAuxiliaryDevice(0));
        ASSERT_NE(theModule, nullptr);
        EXPECT_TRUE(theModule->getIsVisibleInDeviceChain());
        EXPECT_FALSE(theModule->getIsPreviewedInDeviceChain());
        EXPECT_NE(dynamic_cast<zrv::core::ModuleContents*>(theModule->getDeviceContents()), nullptr);
        EXPECT_EQ(m.moduleGrid->getPlaybackAuxiliaryDevice(0), theModule);

        ASSERT_NE(m.holder, nullptr);
        ASSERT_EQ(m.holder->getObjectCount(), 6u);
        EXPECT_NE(m.held<zrv::core::PluginRemoteControlsPageGroup>(0), nullptr);
        auto* emptyPage = m.held<zrv::core::RemoteControlsPageId>(1);
        ASSERT_NE(emptyPage, nullptr);
        EXPECT_EQ(emptyPage->getPageName().length(), 0);
        EXPECT_EQ(emptyPage->getPageIndex(), -1);
        EXPECT_TRUE(emptyPage->getIsPresetPage());
        auto* grid = m.held<zrv::core::UiGrid>(3);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->getItemCount(), 3u);
        EXPECT_NE(dynamic_cast<zrv::core::KnobUiItem*>(grid->getItem(0)), nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::LabelUiItem*>(grid->getItem(1)), nullptr);
        auto* xy = dynamic_cast<zrv::core::XyUiItem*>(grid->getItem(2));
        ASSERT_NE(xy, nullptr);
        EXPECT_EQ(xy->getPointCount(), 2u);
        auto* desktop = m.held<zrv::core::DesktopSettings>(4);
        ASSERT_NE(desktop, nullptr);
        EXPECT_EQ(desktop->getX(), std::numeric_limits<int64_t>::min());
        EXPECT_EQ(desktop->getY(), std::numeric_limits<int64_t>::max());
        auto* insert = m.held<zrv::core::PreviewInsertAuxiliaryDevice>(5);
        ASSERT_NE(insert, nullptr);
        // The insert in the holder has to reach the same module object as the grid's list does,
        // which shows that ids are resolved across separate branches of the tree.
        EXPECT_EQ(insert->getAuxiliaryDevice(), theModule);
        EXPECT_EQ(insert->getGridY(), -1);

        ASSERT_NE(m.insertSession, nullptr);
        EXPECT_EQ(m.insertSession->getInsertIndex(), 3);
        EXPECT_EQ(m.insertSession->getPreviewPlaybackDevice(), nullptr);
        EXPECT_EQ(m.swapSession->getDeviceBeingHotSwapped(), m.device);
        EXPECT_EQ(m.device->getParent(), m.chain) << "the session only refers to it";
        auto* candidate = dynamic_cast<zrv::core::NativeDevice*>(m.swapSession->getPreviewPlaybackDevice());
        ASSERT_NE(candidate, nullptr);
        EXPECT_EQ(candidate->getParent(), m.swapSession);
        // The candidate's contents heard that they belong to the session.
        auto* candidateContents = dynamic_cast<zrv::core_test::TestDeviceContents*>(candidate->getDeviceContents());
        ASSERT_NE(candidateContents, nullptr);
        // The flags are attached and deleted, as the move test's detached entry shows by contrast.
        // Comparing the whole vector also requires that this was the single notification: a second
        // attach, or one with another session, would fail.
        const std::vector<zrv::core_test::TestDeviceContents::Notification> attached = {{m.swapSession, true, false}};
        EXPECT_EQ(candidateContents->notifications(), attached);
    });
    // Compares the full text of both sides, which also covers members that have no expectation of
    // their own above.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// The candidate is taken out for a move and lands in the chain alive; a
// release where no candidate is held changes nothing.
TEST_F(AuxiliaryLink, TheCandidateMovesIntoTheChainWithoutBeingDeleted)
{
    // The insert session holds no device, so this release has nothing to take out. It is sent
    // first, and the requests after it show that the link still works.
    ASSERT_TRUE(mPeer->send(build::releaseForMove(mDocument.insertSession, kPreviewPlaybackDevice).get()));
    ASSERT_TRUE(mPeer->send(build::releaseForMove(mDocument.swapSession, kPreviewPlaybackDevice).get()));
    // The insert names the candidate by id, so the object must have left the session and still be
    // alive when this request is applied; hence the release comes before it. The chain holds one
    // device, so index 1 is the end of the list and the count becomes 2.
    ASSERT_TRUE(mPeer->send(build::insertWithId(mDocument.chain, kDevices, 1, mDocument.candidate).get()));
    // Requests take effect on the engine's side some time after they are sent, so the count is
    // awaited before the details are read. The insert is the last of the three requests, and its
    // effect implies that the releases were applied.
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.chain->getDeviceCount() == 2; }));
    onMirror([](const Mirror& m) {
        EXPECT_EQ(m.swapSession->getPreviewPlaybackDevice(), nullptr);
        EXPECT_EQ(m.insertSession->getPreviewPlaybackDevice(), nullptr);
        auto* moved = m.chain->getDevice(1);
        EXPECT_EQ(moved->getParent(), m.chain);
        auto* contents = dynamic_cast<zrv::core_test::TestDeviceContents*>(moved->getDeviceContents());
        ASSERT_NE(contents, nullptr);
        ASSERT_FALSE(contents->notifications().empty());
        // This has to be the last entry, so joining the chain may not add a later one. The third
        // flag being false is what separates a move from a removal that destroys the device.
        const zrv::core_test::TestDeviceContents::Notification detached{m.swapSession, false, false};
        EXPECT_EQ(contents->notifications().back(), detached) << "detached, not deleted";
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());

    // The modulator session's candidate moves into the grid the same way.
    ASSERT_TRUE(mPeer->send(build::releaseForMove(mDocument.modulatorSession, kPreviewDevice).get()));
    // 6428 is the grid's auxiliary_devices list. It already holds two modulators, so index 2
    // appends the candidate as the third.
    ASSERT_TRUE(mPeer->send(build::insertWithId(mDocument.modulatorGrid, 6428, 2, mDocument.previewModulator).get()));
    EXPECT_TRUE(waitForMirror([](const Mirror& m) { return m.modulatorGrid->getAuxiliaryDeviceCount() == 3; }));
    onMirror([](const Mirror& m) {
        auto* session =
            static_cast<zrv::core::ModulatorGridInsertPreviewSession*>(m.modulatorGrid->getPreviewSession());
        EXPECT_EQ(session->getPreviewDevice(), nullptr);
        EXPECT_EQ(m.modulatorGrid->getAuxiliaryDevice(2)->getParent(), m.modulatorGrid);
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// The shared lists refer to what another list owns.
TEST_F(AuxiliaryLink, SharedListsTakeItemsWithoutOwningThem)
{
    // Inserting at 0 pushes the second modulator, the list's one served entry, to index 1.
    // Playback index 0 then matches auxiliary index 0.
    ASSERT_TRUE(
        mPeer->send(build::insertWithId(mDocument.modulatorGrid, kPlaybackAuxiliaryDevices, 0, mDocument.first).get()));
    // The preview insert belongs to the holder and is here put into a list of the module grid as
    // well; its parent must remain the holder.
    ASSERT_TRUE(
        mPeer->send(build::insertWithId(mDocument.moduleGrid, kPreviewInserts, 0, mDocument.previewInsert).get()));
    EXPECT_TRUE(waitForMirror([](const Mirror& m) {
        return m.modulatorGrid->getPlaybackAuxiliaryDeviceCount() == 2 &&
               m.moduleGrid->getPreviewInsertAuxiliaryDeviceCount() == 1;
    }));
    onMirror([](const Mirror& m) {
        EXPECT_EQ(m.modulatorGrid->getPlaybackAuxiliaryDevice(0), m.modulatorGrid->getAuxiliaryDevice(0));
        EXPECT_EQ(m.modulatorGrid->getAuxiliaryDevice(0)->getParent(), m.modulatorGrid);
        EXPECT_EQ(m.moduleGrid->getPreviewInsertAuxiliaryDevice(0), m.holder->getObject(5));
        EXPECT_EQ(m.holder->getObject(5)->getParent(), m.holder);
    });
    // Removing the entry must not destroy the object behind it. The holder's count staying at 6
    // shows that the item survived, as it would have to for the holder's own list to remain valid.
    ASSERT_TRUE(mPeer->send(build::removeItem(mDocument.moduleGrid, kPreviewInserts, 0).get()));
    EXPECT_TRUE(
        waitForMirror([](const Mirror& m) { return m.moduleGrid->getPreviewInsertAuxiliaryDeviceCount() == 0; }));
    onMirror([](const Mirror& m) { EXPECT_EQ(m.holder->getObjectCount(), 6u) << "still held"; });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// What the engine sets is recorded and reaches the peer's mirror.
TEST_F(AuxiliaryLink, TheEnginesChangesReachThePeer)
{
    // Differs from the UUID that the document serves for these contents, so finding it in the
    // peer's text later means that the change travelled.
    const base::core::UUID uuid = base::core::UUID::fromString(String("0f0e0d0c-0b0a-4908-8706-050403020100"));
    // Two routes are used: plain setters on the objects, and setAndRecord on the attribute
    // definition taken from the class object. Both must end up at the peer.
    onMirror([&](const Mirror& m) {
        auto* core = zrv::core::ZorvaCoreModule::instance();
        auto* theModule = static_cast<zrv::core::Module*>(m.moduleGrid->getAuxiliaryDevice(0));
        theModule->setIsVisibleInDeviceChain(false);
        theModule->setIsPreviewedInDeviceChain(true);
        auto* modulator = m.modulatorGrid->getAuxiliaryDevice(1);
        modulator->setEffectiveActive(false);
        m.modulatorGrid->setHasAuxiliaryDevices(true);
        auto* contents =
            static_cast<zrv::core::ModulatorContents*>(m.modulatorGrid->getAuxiliaryDevice(0)->getDeviceContents());
        // The flag was true by default, as the first test checks, so setting it to false is a real
        // change.
        contents->setHasBeenModified(false);
        core->getAuxiliaryDeviceContentsClass()->getDeviceUUIDAttributeDefinition()->setAndRecord(contents, uuid);
        core->getAuxiliaryDeviceContentsClass()->getKeywordsAttributeDefinition()->setAndRecord(contents,
                                                                                                String("slow lfo"));
        m.held<zrv::core::UiGrid>(3)->setHasItems(true);
        core->getDesktopSettingsClass()->getYAttributeDefinition()->setAndRecord(m.held<zrv::core::DesktopSettings>(4),
                                                                                 -5);
    });
    // The peer receives the changes after a delay, so both texts are taken anew on every try until
    // they agree. On a timeout both are printed.
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }))
        << engineJSON() << "\n"
        << mPeer->mirror().json();
    // Equal texts alone would also result if the changes had been lost on both sides. Searching
    // the peer's text for the written values rules that out for the members listed here.
    const std::string peer = mPeer->mirror().json();
    for (const char* written :
         {"\"is_previewed_in_device_chain(7049)\" : true", "\"has_items(10323)\" : true", "\"y(18)\" : -5",
          "\"keywords(6374)\" : \"slow lfo\"", "\"device_UUID(6369)\" : \"0f0e0d0c-0b0a-4908-8706-050403020100\""})
        EXPECT_NE(peer.find(written), std::string::npos) << written << "\n" << peer;
}

// Every member that is fixed at creation refuses a change from the peer at
// the link's edge, on one report line each; nothing is stored and the link
// goes on.
TEST_F(AuxiliaryLink, ChangesOfFixedMembersAreRefusedAndReported)
{
    // The name identifies the case in a failure message, while the member is the word expected in
    // the report. They differ where two classes share a member name: the session and the preview
    // insert both report grid_x.
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        const char* member;
    };
    // Each new value differs from the served one, for instance page_index 5 against 2, so a change
    // that slipped through would be visible. The hot-swapped device is tried with null and with an
    // existing device of a fitting class, which shows that the refusal does not depend on the
    // value being unusable.
    const std::vector<Case> cases = {
        {"page_index", build::attribute<proto::Int32ValueChangeRequest>(mDocument.mixPage, kPageIndex, 5),
         "page_index"},
        {"page_name", build::attribute<proto::StringValueChangeRequest>(mDocument.mixPage, kPageName, String("X")),
         "page_name"},
        {"is_preset_page", build::attribute<proto::BoolValueChangeRequest>(mDocument.emptyPage, kIsPresetPage, false),
         "is_preset_page"},
        {"insert_index", build::attribute<proto::Int32ValueChangeRequest>(mDocument.insertSession, kInsertIndex, 0),
         "insert_index"},
        {"a session's grid_x", build::attribute<proto::Int32ValueChangeRequest>(mDocument.modulatorSession, kGridX, 0),
         "grid_x"},
        {"a session's grid_y", build::attribute<proto::Int32ValueChangeRequest>(mDocument.modulatorSession, kGridY, 0),
         "grid_y"},
        {"device_being_hot_swapped to null", build::pointerToNull(mDocument.swapSession, kDeviceBeingSwapped),
         "device_being_hot_swapped"},
        {"device_being_hot_swapped to the candidate",
         build::pointerToObject(mDocument.swapSession, kDeviceBeingSwapped, mDocument.candidate),
         "device_being_hot_swapped"},
        {"a preview insert's device", build::pointerToNull(mDocument.previewInsert, kInsertDevice), "auxiliary_device"},
        {"a preview insert's grid_x",
         build::attribute<proto::Int32ValueChangeRequest>(mDocument.previewInsert, kInsertGridX, 7), "grid_x"},
        {"a preview insert's grid_y",
         build::attribute<proto::Int32ValueChangeRequest>(mDocument.previewInsert, kInsertGridY, 7), "grid_y"},
    };
    // Has to exist before the first refused request is sent, since the reports are counted from
    // its text.
    const zrv::core_test::link::StderrFile reports;
    // These go out through sendUnapplied rather than send. The engine keeps its old values, so the
    // peer's own mirror must keep them too, or the comparison that closes the test would fail.
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // Changes of members that take them apply after the refused ones.
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::StringValueChangeRequest>(mDocument.label, kText, String("Res")).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::Int64ValueChangeRequest>(mDocument.desktop, kDesktopX, 9).get()));
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::BoolValueChangeRequest>(mDocument.theModule, kIsVisible, false).get()));
    // The refused requests produce no change that could be waited for. The accepted ones are sent
    // after them and serve as the marker: once x is 9 and the module is hidden, the earlier
    // requests have been dealt with and their reports can be read.
    EXPECT_TRUE(waitForMirror([](const Mirror& m) {
        return m.held<zrv::core::DesktopSettings>(4)->getX() == 9 &&
               !static_cast<zrv::core::Module*>(m.moduleGrid->getAuxiliaryDevice(0))->getIsVisibleInDeviceChain();
    }));
    const std::string text = reports.text();
    // There are 11 cases, so exactly 11 lines are expected. The search below finds the same line
    // for two cases that share a member name, and this count is what demands a line for each of
    // them.
    EXPECT_EQ(modeltests::lineCount(text), cases.size()) << text;
    for (const Case& c : cases)
        EXPECT_NE(text.find(std::string("The ") + c.member + " member is not changed by the user interface"),
                  std::string::npos)
            << c.name << "\n"
            << text;
    // A refusal is reported without ending the connection.
    EXPECT_FALSE(mClient->isClosing());
    // Reads back the served values that the refused requests aimed at, such as page_index 2 and
    // insert_index 3, next to the label text "Res", which was accepted.
    onMirror([](const Mirror& m) {
        auto* mix = m.held<zrv::core::RemoteControlsPageId>(2);
        EXPECT_EQ(mix->getPageIndex(), 2);
        EXPECT_EQ(mix->getPageName().toStdString(), "Mix");
        EXPECT_EQ(m.insertSession->getInsertIndex(), 3);
        auto* session =
            static_cast<zrv::core::ModulatorGridInsertPreviewSession*>(m.modulatorGrid->getPreviewSession());
        EXPECT_EQ(session->getGridX(), kInt32Min);
        EXPECT_EQ(m.swapSession->getDeviceBeingHotSwapped(), m.device);
        auto* insert = m.held<zrv::core::PreviewInsertAuxiliaryDevice>(5);
        EXPECT_NE(insert->getAuxiliaryDevice(), nullptr);
        EXPECT_EQ(insert->getGridX(), 1);
        auto* label = static_cast<zrv::core::LabelUiItem*>(m.held<zrv::core::UiGrid>(3)->getItem(1));
        EXPECT_EQ(label->getText().toStdString(), "Res");
    });
    // Both sides must agree again, with the three accepted changes present and the refused ones
    // absent from each.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
