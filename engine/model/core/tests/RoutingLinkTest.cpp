// The routing model through the link: the stand-in peer serves
// testing/data/routing-model.json (one object of each concrete routing and
// preset class, optional members left out) from the peer side of the
// schema; the engine mirrors it in its own classes with the defaults
// filled, the sources made as their selectable superclass on both sides,
// writes it back equal, and takes the peer's changes of the switches and of
// a destination's sources, refusing a MIDI channel out of range at the edge.

#include "engine/model/core/tests/CoreLinkFixture.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/routing/AudioOutRoutingComponent.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DestinationIoBus.h"
#include "engine/model/core/routing/DestinationSelector.h"
#include "engine/model/core/routing/DeviceMidiNoteDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/PluginAudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/SourceSelector.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "zorva_core/AudioBusType.h"
#include "zorva_core/DeviceAudioSource.h"
#include "zorva_core/DeviceAudioSourceInDocumentPreset.h"
#include "zorva_core/SelectableAudioSourceClass.h"
#include "zorva_core/SelectableNoteSourceClass.h"
#include "zorva_core/TrackPreFaderAudioSource.h"
#include "zorva_core/ZorvaCoreModule.h"
#include "zorva_core_test/TestHolder.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using ostrel::core::ModelObject;
using zrv::core_test::TestHolder;
using zrv::core_test::link::CoreLink;
namespace build = standin::build;
namespace proto = ostrel::protocol;

// Places in the holder's list and object ids of the served document.
constexpr uint64_t kDevice = 0, kPreFader = 1, kTrackSource = 4, kDeviceSource = 10, kEngineDeviceSource = 6;
constexpr uint64_t kRelatedNotes = 19, kScript = 22, kTrackDestination = 27, kHardware = 30;
constexpr uint64_t kDeviceMidi = 34, kSelector = 35, kDestinationSelector = 36, kAudioOut = 43, kRouter = 45;
constexpr uint64_t kInDocumentPreset = 50;
// Change requests name an object by its id, not by its place in the list: the router is at place
// 45 with id 64, the destination selector at place 36 with id 48.
constexpr int32_t kRouterId = 64, kDestinationSelectorId = 48;
// Member ids.
constexpr int32_t kMonoPreview = 4670, kSoloAsCue = 4669, kMidiChannel = 5075;

std::string routingModel() { return zrv::core_test::link::fileText(VANTOR_DOCUMENTS_DIR "/routing-model.json"); }

// Serves the document anew for each test, so the changes made in one do not reach another.
class RoutingLink : public CoreLink {
protected:
    void SetUp() override { serve(routingModel()); }

    // Runs f on the engine's root, where the model may be read. The asserts sit inside the lambda,
    // so a failing one skips f and marks the test as failed but does not leave the calling test.
    // As f is captured by reference, it has to run before onHolder() returns.
    void onHolder(const std::function<void(TestHolder*)>& f)
    {
        onEngine([&](ModelObject* root) {
            auto* holder = dynamic_cast<TestHolder*>(root);
            ASSERT_NE(holder, nullptr);
            // The constants above are places in this list. If the document gains or loses an
            // object, this fails before a wrong place is read.
            ASSERT_EQ(holder->getObjectCount(), 63u);
            f(holder);
        });
    }

    // Null when the object at that place is not a T, so one call both reaches the object and
    // checks its class. Subclasses pass too; where the exact class matters, the class definition
    // is compared as well.
    template <typename T>
    static T* held(TestHolder* holder, uint64_t index)
    {
        return dynamic_cast<T*>(holder->getObject(index));
    }
};

TEST_F(RoutingLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    onHolder([](TestHolder* h) {
        auto* c = zrv::core::ZorvaCoreModule::instance();
        auto* trackSource = held<zrv::core::SelectableAudioSource>(h, kTrackSource);
        ASSERT_NE(trackSource, nullptr);
        // The cast above would accept a subclass, but the class definition shows that the
        // document's track source was made as exactly the superclass.
        EXPECT_EQ(trackSource->getClassDefinition(), c->getSelectableAudioSourceClass());
        EXPECT_EQ(trackSource->getAudioBusType(), zrv::core::AudioBusType::mono());
        auto* relatedNotes = held<zrv::core::SelectableNoteSource>(h, kRelatedNotes);
        ASSERT_NE(relatedNotes, nullptr);
        EXPECT_EQ(relatedNotes->getClassDefinition(), c->getSelectableNoteSourceClass());
        EXPECT_NE(held<zrv::core::TrackPreFaderAudioSource>(h, kPreFader), nullptr);
        auto* deviceSource = held<zrv::core::DeviceAudioSource>(h, kDeviceSource);
        ASSERT_NE(deviceSource, nullptr);
        // Compared by address: a reference in the document must lead to the very object in the
        // holder's list and not to an equal copy.
        EXPECT_EQ(deviceSource->getEngineSource(), h->getObject(kEngineDeviceSource));

        auto* destination = held<zrv::core::TrackAudioDestination>(h, kTrackDestination);
        ASSERT_NE(destination, nullptr);
        ASSERT_EQ(destination->getSourceCount(), 2u);
        // The sources keep the order of the document, and the second is the object that was made
        // as its superclass.
        EXPECT_EQ(destination->getSource(0), h->getObject(kPreFader));
        EXPECT_EQ(destination->getSource(1), trackSource);
        // One of the values the document leaves out, as are the cue switch, the delay settings and
        // the script's input flag checked below.
        EXPECT_EQ(destination->getUnconnectedValue(), 0.0);
        auto* hardware = held<zrv::core::EngineHardwareAudioDestination>(h, kHardware);
        ASSERT_NE(hardware, nullptr);
        EXPECT_FALSE(hardware->getShouldBeUsedForCueAndPreview());
        EXPECT_EQ(hardware->getChannelRouting(), (std::vector<int8_t>{0, 1}));
        EXPECT_NE(held<zrv::core::DeviceMidiNoteDestination>(h, kDeviceMidi), nullptr);

        auto* selector = held<zrv::core::SourceSelector>(h, kSelector);
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->getEngineSource(), h->getObject(kPreFader));
        EXPECT_EQ(selector->getCompensationDelay(), 0);
        EXPECT_TRUE(selector->getShouldCompensateDelay());
        auto* destinations = held<zrv::core::DestinationSelector>(h, kDestinationSelector);
        ASSERT_NE(destinations, nullptr);
        EXPECT_EQ(destinations->getEngineDestination(), hardware);
        // This value comes from the document. The test of the refused change relies on it still
        // being 3 afterwards.
        EXPECT_EQ(destinations->getMidiChannel(), 3);
        EXPECT_TRUE(held<zrv::core::ControlScriptNoteSource>(h, kScript)->getIncludeInAllInputs());

        auto* out = held<zrv::core::AudioOutRoutingComponent>(h, kAudioOut);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::SelectableAudioSource*>(out->getSourceToPull()), nullptr);
        // The destination is a child of the component, so its parent must lead back to it.
        EXPECT_EQ(out->getDestination()->getParent(), out);
        auto* router = held<zrv::core::MonitoringRouter>(h, kRouter);
        ASSERT_NE(router, nullptr);
        // Both switches start as false, so the next test can see the peer's changes arrive.
        EXPECT_FALSE(router->getMonoPreview());
        EXPECT_FALSE(router->getSoloAsCue());
        EXPECT_NE(dynamic_cast<zrv::core::SendAudioSource*>(router->getSourceToPull()), nullptr);
        auto* preset = held<zrv::core::DeviceAudioSourceInDocumentPreset>(h, kInDocumentPreset);
        ASSERT_NE(preset, nullptr);
        // The preset refers to the device in the list and keeps the way to the source inside it as
        // a path.
        EXPECT_EQ(preset->getTopLevelDevice(), h->getObject(kDevice));
        EXPECT_EQ(preset->getPathToSourceInDevice().toStdString(), "in/doc");
    });
    const std::string engine = engineJSON();
    // The two sides fill in defaults and replace classes independently, so equal text shows that
    // they agree. It would not show a mistake made on both, hence the searches that follow.
    EXPECT_EQ(engine, mPeer->mirror().json());
    EXPECT_EQ(engine.find("track_audio_source(1078)"), std::string::npos) << "written as its superclass";
    // The special class name must be gone from the text as well, since the note source is written
    // under its superclass.
    EXPECT_EQ(engine.find("device_related_note_source(1556)"), std::string::npos);
    // Members left out of the served document must appear with their defaults. The midi_channel
    // here is member 5072; the destination selector's own is 5075 and holds 3.
    for (const char* filled :
         {"\"compensation_delay(6399)\" : 0", "\"should_compensate_delay(7160)\" : true", "\"midi_channel(5072)\" : 0",
          "\"include_in_all_inputs(10624)\" : true", "\"unconnected_value(7193)\" : 0.0",
          "\"should_be_used_for_cue_and_preview(4524)\" : false", "\"solo_as_cue(4669)\" : false",
          "\"mono_preview(4670)\" : false", "\"has_source(10083)\" : false", "\"script_name(7436)\" : \"\"",
          "\"absolute_delay_for_recording_compensation(4950)\" : 0"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// The router's switches arrive through their applies; a destination
// selector's MIDI channel out of range is refused at the edge on one line,
// and the link goes on.
TEST_F(RoutingLink, ThePeersChangesApplyAndAChannelOutOfRangeIsRefused)
{
    // Must exist before the first request goes out, or the report of the refusal would be missed.
    const zrv::core_test::link::StderrFile reports;
    // Sent without changing the peer's own mirror, because the engine will refuse it. Otherwise
    // the mirror would hold 16 and the engine 3, and the comparison at the end would fail. With
    // channels counted from 0, 16 is the first value past the sixteen of MIDI.
    ASSERT_TRUE(mPeer->sendUnapplied(
        build::attribute<proto::Int32ValueChangeRequest>(kDestinationSelectorId, kMidiChannel, 16).get()));
    // These valid changes follow the refused one on the same link, so their arrival shows that the
    // refusal did not stop it.
    ASSERT_TRUE(mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kRouterId, kMonoPreview, true).get()));
    ASSERT_TRUE(mPeer->send(build::attribute<proto::BoolValueChangeRequest>(kRouterId, kSoloAsCue, true).get()));
    // Waits until both switches are on. A missing holder or router counts as not yet, so the wait
    // runs on to its limit instead of reading through null.
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        auto* holder = dynamic_cast<TestHolder*>(root);
        auto* router = holder ? dynamic_cast<zrv::core::MonitoringRouter*>(holder->getObject(kRouter)) : nullptr;
        return router && router->getMonoPreview() && router->getSoloAsCue();
    }));
    // Read only after the wait: the refused request was sent first, so it has been dealt with once
    // the later switches are on.
    const std::string text = reports.text();
    EXPECT_EQ(modeltests::lineCount(text), 1u) << text;
    // The one line has to name the refused value.
    EXPECT_NE(text.find("16"), std::string::npos) << text;
    EXPECT_FALSE(mClient->isClosing());
    onHolder([](TestHolder* h) {
        EXPECT_EQ(held<zrv::core::DestinationSelector>(h, kDestinationSelector)->getMidiChannel(), 3);
    });
    // The switches reached both sides and the refused channel neither, so the texts are equal
    // again.
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
