// A device chain through the link: the stand-in peer serves a chain of two
// native devices whose contents hold a module graph, a parallel container
// of nested chains and a slot; the engine mirrors it in its own classes,
// takes wake-up calls and list edits from the peer, sends played notes back,
// and refuses what breaks the model's contracts on one report line each.

#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/GenericModule.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/DocumentText.h"
#include "engine/model/core/tests/model/TestDeviceContents.h"

#include "testing/peer/Requests.h"

#include "standin/zorva_core/DeviceChain.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/DeviceChainMixerModule.h"
#include "engine/model/core/devices/GroupModule.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/devices/ParallelNestedDeviceChainContainer.h"
#include "zorva_core/DeviceChainClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_enums/DeviceType.h"

#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core::DeviceChain;
using zrv::core_test::link::beginChain;
using zrv::core_test::link::CoreLink;
using zrv::core_test::link::DocumentText;
using zrv::core_test::link::nestedChain;
using zrv::core_test::link::waitUntil;
namespace build = standin::build;
namespace bad = standin::bad;
namespace proto = ostrel::protocol;

// Member and operation ids of the device model.
constexpr int32_t kDevices = 324, kPlaybackDevices = 5440, kPreFxSource = 4130, kEnabled = 405;
// These repeat the numbers in parentheses in the document's keys, such as child_components(173),
// and have to stay equal to them, since a request names its member by number alone.
constexpr int32_t kHelper = 5401, kChildComponents = 173, kProxyInPorts = 177, kAllocatedVoices = 179;
// The contents' device_type is member 391. The native device around them has a device_type of its
// own, 895, so the two must not be swapped.
constexpr int32_t kContentsDeviceType = 391, kSubtrackSendsCount = 1374, kNestedChain = 834, kPlayNote = 2276;
// kDoWakeUp is the id of an operation and goes to build::invoke; kNestedDeviceChains is a list
// member.
constexpr int32_t kNestedDeviceChains = 2268, kDoWakeUp = 1817;

// A chain of two native devices. The first one's contents hold a group
// module holding another, a parallel container of two nested chains and a
// slot with one, with proxy ports and components to execute; the second's
// are plain device contents.
struct Document {
    // Writes the document in one pass, from the outside in. begin and leaf return the id of the
    // object they open, and ref writes such an id again, so an object has to be written before the
    // lists and members that refer to it. Each begin needs its own end, and each openList its
    // closeList, or the keys that follow land in the wrong object.
    Document()
    {
        chain = beginChain(doc);
        doc.key("position_of_first_instrument(4129)").value("0");
        doc.key("devices(324)").openList();
        deviceA = doc.begin("zorva_core.native_device(163)");
        doc.key("device_contents(406)");
        contentsA = doc.begin("zorva_core_test.test_device_contents(9020)");
        doc.key("child_components(173)").openList();
        outer = doc.begin("zorva_core.group_module(1677)");
        doc.key("child_components(173)").openList();
        // The inner module gets no fft_order. It has to take the value from the module around it,
        // which is what the mirroring test checks.
        inner = doc.leaf("zorva_core.group_module(1677)");
        doc.closeList();
        // The children list is closed by now, so this belongs to the outer module. 11 is the
        // exponent: 2 to the power 11 is 2048.
        doc.key("fft_order(6566)").value("11");
        doc.end();
        parallel = doc.begin("zorva_core.parallel_nested_device_chain_container(586)");
        doc.key("subtrack_sends_count(1374)").value("2");
        doc.key("nested_device_chains(2268)").openList();
        nestedFirst = nestedChain(doc, "", false);
        // The members passed here override the defaults that the first chain is left with: note 36
        // instead of 60, and drums on. The tests expect a mixer on this chain, which passes true,
        // and none on the first, which passes false.
        nestedSecond = nestedChain(doc, R"js("is_for_drums(2344)" : true, "play_note(2276)" : 36)js", true);
        doc.closeList();
        doc.end();
        slot = doc.begin("zorva_core.nested_device_chain_slot(587)");
        doc.key("nested_device_chain(2269)");
        // The id is dropped because no test sends a request to this chain; it is reached through
        // the slot.
        nestedChain(doc, "", false);
        doc.key("must_have_device_chain(2270)").value("false");
        doc.end();
        doc.closeList();
        doc.key("proxy_in_ports(177)").openList();
        proxyIn = doc.begin("zorva_core.proxy_in_port_component(154)");
        // The port is an object inside the component, so two ends follow: one for the port, one
        // for the component.
        doc.key("port(301)").begin("zorva_core.audio_port(242)");
        doc.members(R"js("is_inport(500)" : true, "channel_count(372)" : 3)js");
        doc.end();
        doc.end();
        doc.closeList();
        doc.key("proxy_out_ports(178)").openList();
        proxyOut = doc.begin("zorva_core.proxy_out_port_component(50)");
        doc.key("port(301)").begin("zorva_core.note_port(61)");
        doc.members(R"js("is_inport(500)" : false)js");
        doc.end();
        doc.end();
        doc.closeList();
        doc.key("components_to_execute(6199)").openList();
        // References to two of the three children; the slot is left out. The child list owns the
        // modules, and this list must let go of one when it is deleted there.
        doc.ref(outer);
        doc.ref(parallel);
        doc.closeList();
        doc.members(R"js("sleep_level_threshold(1977)" : -80.0, "allocated_voices(179)" : 8,
            "device_UUID(385)" : "00112233-4455-4677-8899-aabbccddeeff", "device_name(386)" : "Poly",
            "device_type(391)" : 2, "suggest_for_note_input(4846)" : true, "suggest_for_audio_input(4847)" : false)js");
        // Points at the component that proxy_in_ports already owns. Deleting it from that list has
        // to set this member to null.
        doc.key("audio_proxy_in_port(6195)").ref(proxyIn);
        doc.key("audio_proxy_out_port(6196)").ref(proxyOut);
        doc.end();
        doc.members(R"js("device_type(895)" : 2, "has_note_input(2107)" : true)js");
        doc.end();
        deviceB = doc.begin("zorva_core.native_device(163)");
        doc.key("device_contents(406)");
        contentsB = doc.begin("zorva_core.device_contents(151)");
        // No allocated_voices is written here, so the second device shows the default voice count
        // of 1, against the 8 given to the first.
        doc.members(R"js("device_UUID(385)" : "ffeeddcc-bbaa-4988-8766-554433221100", "device_type(391)" : 0,
            "suggest_for_note_input(4846)" : false, "suggest_for_audio_input(4847)" : true)js");
        doc.end();
        doc.members(R"js("device_type(895)" : 0)js");
        doc.end();
        doc.closeList();
        doc.key("playback_devices(5440)").openList();
        // The same two devices again, as references to the objects written under devices. Taking
        // one out of this list therefore leaves it alive and on the chain.
        doc.ref(deviceA);
        doc.ref(deviceB);
        doc.closeList();
        doc.end();
    }

    // The ids are kept so that tests can aim requests at particular objects of the served text.
    DocumentText doc;
    int32_t chain, deviceA, contentsA, outer, inner, parallel, nestedFirst, nestedSecond, slot, proxyIn, proxyOut,
        deviceB, contentsB;
};

// Serves one Document to the engine for each test. Requests go out through mPeer, the engine's
// side is read through onChain and waitForChain, and the two sides are compared by their JSON
// text. GoogleTest builds a new fixture for each test, so edits made by one test are not seen by
// the next.
class DeviceLink : public CoreLink {
protected:
    // mDocument is a member, so it is complete before GoogleTest calls SetUp.
    void SetUp() override { serve(mDocument.doc.text()); }

    // Runs f on the engine's chain, inside one batch.
    void onChain(const std::function<void(DeviceChain*)>& f)
    {
        onEngine([&](ModelObject* root) {
            auto* chain = dynamic_cast<DeviceChain*>(root);
            // An ASSERT inside a lambda returns from the lambda alone. If the root is no
            // DeviceChain, f is skipped and the failure recorded, but the test body goes on; the
            // same holds for the ASSERTs inside f.
            ASSERT_NE(chain, nullptr);
            f(chain);
        });
    }

    // Waits until get holds for the engine's chain and returns false if it does not come true.
    // Requests from the peer take effect some time after send returns, so a test waits here before
    // it reads the result.
    template <typename Get>
    bool waitForChain(Get get)
    {
        return waitForEngine<DeviceChain>(get);
    }

    // The objects the engine sent after the login, as JSON.
    std::string receivedText() const
    {
        // The objects are joined in the order received, with nothing between them, so a position
        // in the text also tells which of two objects came first.
        std::string all;
        for (const standin::ReceivedObject& r : mPeer->received())
            all += r.json;
        return all;
    }

    size_t occurrences(const std::string& text) const
    {
        const std::string all = receivedText();
        size_t n = 0;
        // The search resumes one character after the last match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // The text that marks a change of one member: change(392) gives "property_id(82)" : 392, to be
    // looked up with occurrences.
    static std::string change(int32_t memberId) { return "\"property_id(82)\" : " + std::to_string(memberId); }

    const Document mDocument;
};

// Null when the device at index is of another class than NativeDevice.
zrv::core::NativeDevice* deviceAt(DeviceChain* chain, uint64_t index)
{
    return dynamic_cast<zrv::core::NativeDevice*>(chain->getDevice(index));
}

// Needs a native device at index 0, since the result of deviceAt is used unchecked. Null when that
// device's contents are of another class than TestDeviceContents.
zrv::core_test::TestDeviceContents* contentsA(DeviceChain* chain)
{
    return dynamic_cast<zrv::core_test::TestDeviceContents*>(deviceAt(chain, 0)->getDeviceContents());
}

TEST_F(DeviceLink, TheServedChainIsMirroredInTheEnginesClassesAndWrittenBackUnchanged)
{
    onChain([](DeviceChain* chain) {
        ASSERT_EQ(chain->getDeviceCount(), 2u);
        ASSERT_EQ(chain->getPlaybackDeviceCount(), 2u);
        // Compares pointers: the reference in playback_devices must resolve to the very object in
        // devices, not to a copy.
        EXPECT_EQ(chain->getPlaybackDevice(0), chain->getDevice(0));
        EXPECT_EQ(chain->getPositionOfFirstInstrument(), 0);
        zrv::core::NativeDevice* a = deviceAt(chain, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->getHasNoteInput());
        EXPECT_TRUE(a->getEffectiveActive());
        EXPECT_EQ(a->getDeviceType(), zrv::core_enums::DeviceType::note_to_audio());

        zrv::core_test::TestDeviceContents* contents = contentsA(chain);
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->getVoiceCount(), 8);
        EXPECT_EQ(contents->getSleepLevelThreshold(), -80.0);
        EXPECT_EQ(contents->getSleepLevelTimeout(), 0.05);
        EXPECT_EQ(contents->getDeviceName().toStdString(), "Poly");
        ASSERT_EQ(contents->getChildComponentCount(), 3u);
        auto* outer = dynamic_cast<zrv::core::GroupModule*>(contents->getChildComponent(0));
        ASSERT_NE(outer, nullptr);
        auto* inner = dynamic_cast<zrv::core::GroupModule*>(outer->getChildComponent(0));
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->findFftOrder(), 11) << "the enclosing module's k2048";
        // The outer module's 11 holds for what lies inside it. The contents are above it and
        // report 10.
        EXPECT_EQ(contents->findFftOrder(), 10);
        ASSERT_EQ(contents->getComponentToExecuteCount(), 2u);
        EXPECT_EQ(contents->getComponentToExecute(0), outer);
        EXPECT_EQ(contents->getAudioProxyInPort(), contents->getProxyInPort(0));

        auto* parallel = dynamic_cast<zrv::core::ParallelNestedDeviceChainContainer*>(contents->getChildComponent(1));
        ASSERT_NE(parallel, nullptr);
        EXPECT_EQ(parallel->getSubtrackSendsCount(), 2);
        ASSERT_EQ(parallel->getNestedDeviceChainCount(), 2u);
        zrv::core::NestedDeviceChain* first = parallel->getNestedDeviceChain(0);
        zrv::core::NestedDeviceChain* second = parallel->getNestedDeviceChain(1);
        EXPECT_EQ(first->getPlayNote(), 60);
        EXPECT_EQ(first->getMixer(), nullptr);
        EXPECT_EQ(second->getPlayNote(), 36);
        EXPECT_TRUE(second->getIsForDrums());
        EXPECT_NE(dynamic_cast<zrv::core::DeviceChainMixerModule*>(second->getMixer()), nullptr);
        // The nested chain reports -1, where the served top-level chain was given 0.
        EXPECT_EQ(second->getDeviceChain()->getPositionOfFirstInstrument(), -1);

        auto* slot = dynamic_cast<zrv::core::NestedDeviceChainSlot*>(contents->getChildComponent(2));
        ASSERT_NE(slot, nullptr);
        EXPECT_FALSE(slot->getMustHaveDeviceChain());
        ASSERT_NE(slot->getNestedDeviceChain(), nullptr);
        EXPECT_NE(slot->getNestedDeviceChain()->getDeviceChain(), nullptr);

        auto* b = dynamic_cast<zrv::core::DeviceContents*>(deviceAt(chain, 1)->getDeviceContents());
        ASSERT_NE(b, nullptr);
        // A dynamic_cast would accept a subclass as well, so the class definition is compared to
        // show that plain contents were built.
        EXPECT_EQ(b->getClassDefinition(), zrv::core::ZorvaCoreModule::instance()->getDeviceContentsClass());
        EXPECT_EQ(b->getVoiceCount(), 1);
        // Also absent from the document. The played-note test relies on this starting value when
        // it sets the flag to false to cause a change.
        EXPECT_TRUE(b->getHasBeenModified());
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

TEST_F(DeviceLink, AWakeUpFromThePeerClimbsToTheRootOnce)
{
    // The call enters two levels below the contents and must be counted there one time, not once
    // per module passed on the way.
    ASSERT_TRUE(mPeer->send(build::invoke(mDocument.inner, kDoWakeUp, {}).get()));
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) { return contentsA(chain)->wakes() == 1; }));
    ASSERT_TRUE(mPeer->send(build::invoke(mDocument.outer, kDoWakeUp, {}).get()));
    ASSERT_TRUE(mPeer->send(build::invoke(mDocument.contentsA, kDoWakeUp, {}).get()));
    // One wake-up from the inner module, one from the outer and one sent to the contents directly
    // make 3.
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) { return contentsA(chain)->wakes() == 3; }));
    // A call on a module of the other device reaches only its own root.
    ASSERT_TRUE(mPeer->send(build::invoke(mDocument.contentsB, kDoWakeUp, {}).get()));
    // The wake-up before this one has no effect on the first device to wait for, so a visible
    // change is sent after it as a marker. Once note 48 shows in place of 60, the earlier call has
    // been handled too, because requests are taken in the order sent.
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(mDocument.nestedFirst, kPlayNote, 48).get()));
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) {
        auto* parallel =
            static_cast<zrv::core::ParallelNestedDeviceChainContainer*>(contentsA(chain)->getChildComponent(1));
        return parallel->getNestedDeviceChain(0)->getPlayNote() == 48;
    }));
    // Still 3 after the marker. This also catches a wake-up counted twice, which the wait for 3
    // could have passed on its way to 4.
    onChain([](DeviceChain* chain) { EXPECT_EQ(contentsA(chain)->wakes(), 3); });
}

TEST_F(DeviceLink, ADeviceRemovedFromPlaybackStaysOnTheChain)
{
    // removeItem takes the reference out of the list, unlike the deleteItem used in the
    // weak-holder test, which destroys the object. Playback goes from A, B to B.
    ASSERT_TRUE(mPeer->send(build::removeItem(mDocument.chain, kPlaybackDevices, 0).get()));
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) { return chain->getPlaybackDeviceCount() == 1; }));
    onChain([](DeviceChain* chain) {
        ASSERT_EQ(chain->getDeviceCount(), 2u);
        EXPECT_EQ(chain->getPlaybackDevice(0), chain->getDevice(1));
        EXPECT_EQ(chain->getDevice(0)->getParent(), chain) << "still owned by the devices list";
        // A device that is not on the list gives the list's length, here 1, and not a negative
        // number.
        EXPECT_EQ(chain->indexOfPlaybackDevice(chain->getDevice(0)), 1u);
    });
    // Puts the existing device back by its id. Index 1 equals the current count, so this appends,
    // and the order becomes B, A.
    ASSERT_TRUE(mPeer->send(build::insertWithId(mDocument.chain, kPlaybackDevices, 1, mDocument.deviceA).get()));
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) {
        return chain->getPlaybackDeviceCount() == 2 && chain->getPlaybackDevice(1) == chain->getDevice(0);
    }));
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// Removing the target of a weak holder drops it from the holder: the list of
// components to execute and the proxy-port member keep no dangling pointer.
TEST_F(DeviceLink, WeakHoldersDropATargetRemovedFirst)
{
    // Both deletions hit targets that are still referred to: the input proxy by
    // audio_proxy_in_port, the outer group module by components_to_execute.
    ASSERT_TRUE(mPeer->send(build::deleteItem(mDocument.contentsA, kProxyInPorts, 0).get()));
    ASSERT_TRUE(mPeer->send(build::deleteItem(mDocument.contentsA, kChildComponents, 0).get()));
    // Waiting for the second deletion covers the first, which was sent before it.
    EXPECT_TRUE(waitForChain([](DeviceChain* chain) { return contentsA(chain)->getChildComponentCount() == 2; }));
    onChain([](DeviceChain* chain) {
        zrv::core_test::TestDeviceContents* contents = contentsA(chain);
        EXPECT_EQ(contents->getProxyInPortCount(), 0u);
        EXPECT_EQ(contents->getAudioProxyInPort(), nullptr);
        EXPECT_NE(contents->getAudioProxyOutPort(), nullptr);
        ASSERT_EQ(contents->getComponentToExecuteCount(), 1u);
        // The execute list shrinks from outer, parallel to parallel, and the children from outer,
        // parallel, slot to parallel, slot. The parallel container is now first in both.
        EXPECT_EQ(contents->getComponentToExecute(0), contents->getChildComponent(0));
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

TEST_F(DeviceLink, APlayedNoteReachesThePeerAndUnservedObjectsSendNothing)
{
    onChain([](DeviceChain* chain) {
        // Objects of no served document: nothing is recorded.
        auto* core = zrv::core::ZorvaCoreModule::instance();
        // The loose chain plays 0.25 and the served one 0.75, so the value found in the sent text
        // tells which of them sent it.
        const SmartPtr<DeviceChain> loose = modeltests::makeAs<DeviceChain>(core->getDeviceChainClass());
        loose->eventPlayedOnEngine(0.25f);
        loose->setObserveInputEvents(true);
        const SmartPtr<zrv::core::DeviceContents> contents =
            modeltests::makeAs<zrv::core::DeviceContents>(core->getDeviceContentsClass());
        contents->setTrueMono(false);
        EXPECT_FALSE(contents->getTrueMono());

        chain->eventPlayedOnEngine(0.75f);
        auto* served = static_cast<zrv::core::DeviceContents*>(deviceAt(chain, 1)->getDeviceContents());
        // The flag starts out true, so this is a real change; it is the one expected below as
        // member 392.
        served->setHasBeenModified(false);
    });
    const std::string invocation = "\"operation_id(81)\" : 967";
    // Waits for the two expected messages first. The loose objects were used earlier in the same
    // batch, so the checks for absence below are made once their messages would have had time to
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return occurrences(invocation) == 1 && occurrences(change(392)) == 1; }))
        << receivedText();
    const std::string all = receivedText();
    const size_t call = all.find(invocation);
    // The search starts at the invocation, so a 0.75 sent before it would not count.
    EXPECT_NE(all.find("\"value(38)\" : 0.75", call), std::string::npos) << all;
    EXPECT_EQ(all.find("0.25"), std::string::npos) << all;
    EXPECT_EQ(occurrences(change(10513)), 0u) << "true_mono" << all;
    EXPECT_EQ(occurrences(change(966)), 0u) << "observe_input_events" << all;
    // Polled, not compared once, because here the change travels from the engine to the peer,
    // whose mirror may need a moment to catch up.
    EXPECT_TRUE(waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

// Changes that break the model's contracts are refused at the link's edge,
// before anything is stored, and reported on one line each; the valid
// change after them applies.
TEST_F(DeviceLink, ChangesThatBreakTheContractsAreRefusedAndReported)
{
    // One refused request: a name for failure messages, the request itself, and a piece of the
    // line the engine must report for it.
    struct Case {
        const char* name;
        SmartPtr<proto::Request> request;
        const char* report;
    };
    // Several indexes sit right at the edge of a list of 2. An insert may use 0 to 2, where 2
    // appends, so 3 is the first one refused; a remove or delete may use 0 to 1, so 2 is refused.
    const std::vector<Case> cases = {
        {"allocated_voices 700", bad::valueChange(mDocument.contentsA, kAllocatedVoices, 700),
         "Invalid value 700 for attribute allocated_voices"},
        {"allocated_voices 0", bad::valueChange(mDocument.contentsA, kAllocatedVoices, 0),
         "Invalid value 0 for attribute allocated_voices"},
        {"subtrack_sends_count 300", bad::valueChange(mDocument.parallel, kSubtrackSendsCount, 300),
         "Invalid value 300 for attribute subtrack_sends_count"},
        {"insert past the count", build::insertWithId(mDocument.chain, kPlaybackDevices, 3, mDocument.deviceA),
         "Index 3 lies outside the playback_devices list of 2 items"},
        {"remove at the count", bad::indexOutOfRange(mDocument.chain, kPlaybackDevices, 2),
         "Index 2 lies outside the playback_devices list of 2 items"},
        {"delete at the count", bad::indexOutOfRange(mDocument.parallel, kNestedDeviceChains, 2, true),
         "Index 2 lies outside the nested_device_chains list of 2 items"},
        {"the contents' device_type", build::enumChange(mDocument.contentsA, kContentsDeviceType, 1),
         "The device_type member is not changed by the user interface"},
        {"the enable atom", build::pointerToNull(mDocument.deviceA, kEnabled),
         "The enabled member is not changed by the user interface"},
        {"the shared-memory helper", build::pointerToNull(mDocument.deviceB, kHelper),
         "The engine_shared_memory_helper member is not changed by the user interface"},
        {"a nested chain's device chain", build::pointerToNull(mDocument.nestedFirst, kNestedChain),
         "The device_chain member is not changed by the user interface"},
        {"the pre-effects source", build::pointerToNull(mDocument.chain, kPreFxSource),
         "The pre_fx_audio_output_source member is not changed by the user interface"},
        {"the devices list", bad::indexOutOfRange(mDocument.chain, kDevices, 5),
         "Index 5 lies outside the devices list of 2 items"},
    };
    ::testing::internal::CaptureStderr();
    // sendUnapplied leaves the peer's own mirror as it was. The engine refuses these requests, so
    // a mirror that applied them would no longer match at the end of the test.
    for (const Case& c : cases)
        ASSERT_TRUE(mPeer->sendUnapplied(c.request.get())) << c.name;
    // A valid change sent last, as a marker: once it shows, the requests before it have been dealt
    // with and their reports written. It raises the second device's voices from 1 to 4 and leaves
    // the first device's 8 for the checks below.
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(mDocument.contentsB, kAllocatedVoices, 4).get()));
    // Kept in a variable so that the capture is ended and the reports are at hand whether or not
    // the change arrived.
    const bool applied = waitForChain([](DeviceChain* chain) {
        return static_cast<zrv::core::DeviceContents*>(deviceAt(chain, 1)->getDeviceContents())->getVoiceCount() == 4;
    });
    const std::string reports = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(applied);
    size_t lines = 0;
    for (char ch : reports)
        lines += ch == '\n';
    // Twelve cases must give twelve lines, so a second line for one refusal, or other output on
    // stderr, fails here even though the texts below are found.
    EXPECT_EQ(lines, cases.size()) << reports;
    // Looks for the text anywhere in the output, so a line may carry a prefix, and the order of
    // the reports is not checked.
    for (const Case& c : cases)
        EXPECT_NE(reports.find(c.report), std::string::npos) << c.name << "\n" << reports;
    // A refused request must not cost the connection.
    EXPECT_FALSE(mClient->isClosing());
    onChain([](DeviceChain* chain) {
        zrv::core_test::TestDeviceContents* contents = contentsA(chain);
        // The voices keep the served 8, neither 700 nor 0, and the device type below keeps the
        // served value 2 although 1 was requested.
        EXPECT_EQ(contents->getAllocatedVoices(), 8);
        EXPECT_EQ(contents->getDeviceType(), zrv::core_enums::DeviceType::note_to_audio());
        auto* parallel = static_cast<zrv::core::ParallelNestedDeviceChainContainer*>(contents->getChildComponent(1));
        EXPECT_EQ(parallel->getSubtrackSendsCount(), 2);
        EXPECT_EQ(parallel->getNestedDeviceChainCount(), 2u);
        EXPECT_NE(parallel->getNestedDeviceChain(0)->getDeviceChain(), nullptr);
        EXPECT_EQ(chain->getPlaybackDeviceCount(), 2u);
        EXPECT_EQ(chain->getDeviceCount(), 2u);
    });
    // The marker change went through send, so both sides hold the 4 voices and nothing else
    // differs from the served document.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
