// The recorder, rendering, hardware-mapping, MIDI-component and preset model
// through the link: the stand-in peer serves testing/data/mapping-model.json
// from the peer side of the schema; the engine mirrors it in its own classes
// with the defaults filled and writes it back equal, refuses changes of the
// members fixed at creation, and sends the recorder's linked calls and the
// rendering flag as their coalescing says.

#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/MappingDocuments.h"

#include "testing/peer/Requests.h"

#include "engine/model/core/hardware/AbsoluteHardwareControlMappings.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "engine/model/core/hardware/RelativeHardwareControlMappings.h"
#include "engine/model/core/rendering/AudioRenderingSubTask.h"
#include "engine/model/core/rendering/RenderingSubTask.h"
#include "engine/model/core/track/PreviewTransport.h"
#include "zorva_core/BouncePoint.h"
#include "zorva_core/MidiTimecodeRate.h"
#include "zorva_core/NoteLatchMode.h"
#include "zorva_core/SampleBitDepth.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/InvokeOperationRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::core_test::link::CoreLink;
using zrv::core_test::mapping::Sample;
namespace build = standin::build;
namespace mapping = zrv::core_test::mapping;
namespace proto = ostrel::protocol;

// Member and operation ids.
constexpr int32_t kOutputFile = 4080, kStartBeatTime = 4073, kIsCurrentlyRendering = 4125, kControllerId = 10927;
constexpr int32_t kHeldObjects = 9031, kEnableStartStop = 9919;
constexpr int32_t kStartRecording = 1083, kStopRecordingInstrumentClip = 1086, kExtendRecordingClip = 2183;

class MappingLink : public CoreLink {
protected:
    void SetUp() override { serve(mapping::sampleDocument()); }

    void onSample(const std::function<void(const Sample&)>& f)
    {
        onEngine([&](ModelObject* root) {
            const Sample sample(root);
            ASSERT_TRUE(sample.complete());
            f(sample);
        });
    }

    // The recorder's calls the peer received so far, in order, as (operation
    // id, first Double argument or 0).
    std::vector<std::pair<int32_t, double>> recorderCalls()
    {
        std::vector<std::pair<int32_t, double>> calls;
        for (const SmartPtr<proto::Request>& r : mLink->received()) {
            auto* call = dynamic_cast<proto::InvokeOperationRequest*>(r.get());
            if (!call || call->getObjectIdAttribute() != mapping::kRecorder)
                continue;
            auto* first = call->getArgumentCount() > 0 ? dynamic_cast<proto::DoubleProtocolValue*>(call->getArgument(0))
                                                       : nullptr;
            calls.emplace_back(call->getOperationId(), first ? first->getValue() : 0.0);
        }
        return calls;
    }

    bool waitForRecorderCalls(size_t n)
    {
        return zrv::core_test::link::waitUntil([&] { return recorderCalls().size() >= n; });
    }
};

TEST_F(MappingLink, TheDocumentIsMirroredInItsOwnClassesAndWrittenBackWithTheDefaultsFilled)
{
    onSample([](const Sample& s) {
        EXPECT_EQ(s.recorder->getRecordedFileNameProvider(), s.provider);
        EXPECT_EQ(s.provider->getBaseName().toStdString(), "Take");
        EXPECT_EQ(s.provider->getRecordingNumber(), 3);
        ASSERT_EQ(s.task->getSubTaskCount(), 2u);
        EXPECT_NE(dynamic_cast<zrv::core::AudioRenderingSubTask*>(s.task->getSubTask(0)), nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::RenderingSubTask*>(s.task->getSubTask(1)), nullptr);
        EXPECT_EQ(s.task->getSubTask(0)->getSourceObject(), s.recorder);
        EXPECT_EQ(s.task->getBitDepth()->getValueId(), 1);
        EXPECT_FALSE(s.task->getIsCurrentlyRendering());
        EXPECT_EQ(s.operation->getBounceOptions(), s.options);
        EXPECT_EQ(s.options->getBouncePoint()->getValueId(), 3);
        ASSERT_EQ(s.controller->getHardwareControlCount(), 3u);
        auto* absolute = dynamic_cast<zrv::core::AbsoluteHardwareControlMappings*>(s.controller->getHardwareControl(1));
        ASSERT_NE(absolute, nullptr);
        EXPECT_NE(dynamic_cast<zrv::core::RelativeHardwareControlMappings*>(s.controller->getHardwareControl(2)),
                  nullptr);
        ASSERT_EQ(s.knob->getHardwareControlParameterMappingCount(), 1u);
        EXPECT_EQ(s.knob->getHardwareControlParameterMapping(0), absolute->getParameterMapping(0));
        EXPECT_EQ(s.timecode->getMidiTimecodeRate(), zrv::core::MidiTimecodeRate::fps29());
        EXPECT_EQ(s.latch->getMode()->getValueId(), 1);
        EXPECT_NE(s.player->getPreviewTrackGroup(), nullptr);
        ASSERT_NE(s.player->getPreviewTransport(), nullptr);
        EXPECT_NE(s.player->getPreviewTransport()->getTransport(), nullptr);
    });
    const std::string engine = engineJSON();
    EXPECT_EQ(engine, mPeer->mirror().json());
    for (const char* filled :
         {"\"relative_adjustment_scale(5767)\" : 1.0", "\"is_currently_rendering(4125)\" : false",
          "\"use_document_transport(2858)\" : false", "\"is_shown(10475)\" : false",
          "\"has_been_caught(10754)\" : false", "\"range_defines_on_state(6095)\" : true",
          "\"real_time(7097)\" : false", "\"dither(7114)\" : true", "\"has_attached_files(5155)\" : false",
          "\"has_attached_plugin_state_files(5386)\" : true", "\"enable_start_stop(9919)\" : true",
          "\"notes_on(10693)\" : 0", "\"use_pressure_to_velocity(10611)\" : true", "\"gate_length(10609)\" : 0.5"})
        EXPECT_NE(engine.find(filled), std::string::npos) << filled << "\n" << engine;
}

// A change of a member fixed at creation is refused at the link's edge on
// one line each; nothing is stored and the link goes on.
TEST_F(MappingLink, MembersFixedAtCreationAreRefusedAtTheEdge)
{
    const zrv::core_test::link::StderrFile reports;
    ASSERT_TRUE(mPeer->sendUnapplied(
        build::attribute<proto::StringValueChangeRequest>(mapping::kAudioSubTask, kOutputFile, String("/tmp/x.wav"))
            .get()));
    ASSERT_TRUE(mPeer->sendUnapplied(
        build::attribute<proto::DoubleValueChangeRequest>(mapping::kTask, kStartBeatTime, 0.0).get()));
    // A change that the model takes applies after the refused ones.
    ASSERT_TRUE(
        mPeer->send(build::attribute<proto::Int32ValueChangeRequest>(mapping::kController, kControllerId, 5).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        const Sample s(root);
        return s.complete() && s.controller->getHardwareControllerId() == 5;
    }));
    const std::string text = reports.text();
    EXPECT_EQ(modeltests::lineCount(text), 2u) << text;
    for (const char* line : {"The output_file member is not changed by the user interface",
                             "The start_beat_time member is not changed by the user interface"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_FALSE(mClient->isClosing());
    onSample([](const Sample& s) {
        auto* audio = dynamic_cast<zrv::core::AudioRenderingSubTask*>(s.task->getSubTask(0));
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->getOutputFile().toStdString(), "/tmp/bounce.wav");
        EXPECT_EQ(s.task->getStartBeatTime(), 4.0);
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

// A stop of the instrument clip first sends the waiting extension, with the
// latest end; extensions alone wait for the batch's ordered requests and
// arrive as the latest one.
TEST_F(MappingLink, TheRecordersExtensionArrivesOnceAndBeforeTheStopThatLinksIt)
{
    onSample([](const Sample& s) {
        s.recorder->extendRecordingClip(8.0);
        s.recorder->extendRecordingClip(9.5);
        s.recorder->stopRecordingInstrumentClip();
    });
    ASSERT_TRUE(waitForRecorderCalls(2));
    onSample([](const Sample& s) {
        s.recorder->extendRecordingClip(10.0);
        s.recorder->startRecording(12.0);
        s.recorder->extendRecordingClip(11.0);
    });
    ASSERT_TRUE(waitForRecorderCalls(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::vector<std::pair<int32_t, double>> expected = {{kExtendRecordingClip, 9.5},
                                                              {kStopRecordingInstrumentClip, 0.0},
                                                              {kStartRecording, 12.0},
                                                              {kExtendRecordingClip, 11.0}};
    EXPECT_EQ(recorderCalls(), expected);
}

// The rendering flag is not reducible: every change the engine writes
// arrives, in order.
TEST_F(MappingLink, EveryRenderingFlagChangeArrivesInOrder)
{
    onSample([](const Sample& s) {
        s.task->setIsCurrentlyRendering(true);
        s.task->setIsCurrentlyRendering(false);
        s.task->setIsCurrentlyRendering(true);
    });
    std::vector<bool> flags;
    for (const SmartPtr<proto::BoolValueChangeRequest>& change : received<proto::BoolValueChangeRequest>(3))
        if (change->getObjectIdAttribute() == mapping::kTask && change->getPropertyId() == kIsCurrentlyRendering)
            flags.push_back(change->getValue());
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(modeltests::waitUntil([&] { return engineJSON() == mPeer->mirror().json(); }));
}

// A recorder that has left its document finds no client: its senders drop
// their calls, the linked stop included.
TEST_F(MappingLink, ARecorderThatLeftItsDocumentDropsItsCalls)
{
    SmartPtr<zrv::core::TrackRecorder> gone;
    onSample([&](const Sample& s) { gone = SmartPtr<zrv::core::TrackRecorder>(s.recorder); });
    // The rendering task first: its sub-tasks name the recorder.
    ASSERT_TRUE(mPeer->send(build::removeItem(mapping::kHolder, kHeldObjects, 3).get()));
    ASSERT_TRUE(mPeer->send(build::removeItem(mapping::kHolder, kHeldObjects, 1).get()));
    EXPECT_TRUE(mLink->waitForEngine([](ModelObject* root) {
        return dynamic_cast<zrv::core_test::TestHolder*>(root)->getObjectCount() == Sample::kObjects - 2;
    }));
    onEngine([&](ModelObject* root) {
        gone->startRecording(1.0);
        gone->extendRecordingClip(2.0);
        gone->stopRecordingInstrumentClip();
        // A change of an attached object after them arrives alone.
        auto* master = dynamic_cast<zrv::core::MidiClockMasterComponent*>(
            dynamic_cast<zrv::core_test::TestHolder*>(root)->getObject(13));
        ASSERT_NE(master, nullptr);
        master->setEnableStartStop(false);
    });
    const auto changes = received<proto::BoolValueChangeRequest>(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->getPropertyId(), kEnableStartStop);
    EXPECT_TRUE(recorderCalls().empty());
    onEngine([&](ModelObject*) { gone = nullptr; });
}

} // namespace
