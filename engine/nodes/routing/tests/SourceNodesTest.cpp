// The audio sources and the selectable note source made from their model
// objects: output pointers, messages, the send source's muting mixers, the
// hardware source's routing and meter, and the recording compensation.
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/track/DocumentServices.h"
#include "engine/model/core/track/TrackMixerModule.h"

#include "engine/nodes/analysis/AnalysisRecords.h"
#include "engine/nodes/routing/tests/RoutingTestSupport.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/io/audio/Engine.h"

#include "testing/atoms/NodeBench.h"

#include <gtest/gtest.h>

namespace {

using namespace routing_test;
using atom_bench::NodeBench;
using zrv::core::AudioBusType;

// The values set with the Raw setters before attach() show what the node takes over when it is
// built. The apply call at the end shows that a later change reaches the node that already exists.
TEST(SelectableAudioSource, FollowsItsOutputsForwardAndTakesItsDelay)
{
    NodeBench bench;
    auto model = object<zrv::core::SelectableAudioSource>(core()->getSelectableAudioSourceClass());
    model->setAudioBusTypeRaw(AudioBusType::mono());
    model->setAbsoluteDelayForRecordingCompensationRaw(12);
    auto* node = dynamic_cast<zrv::core::SelectableAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getChannelCount(), 1);
    EXPECT_FALSE(node->isExternalInput(nullptr));
    EXPECT_EQ(node->getAudioBuffer(), nullptr) << "no producer yet";
    // Both arguments are ignored by this kind of source: the model's absolute delay of 12 comes
    // back whatever 7 and 9 are.
    EXPECT_EQ(node->getRecordingCompensationDelay(7, 9), 12);

    engine::AudioOutport& target = bench.audio(1, 1024);
    engine::ProxyAudioOutport proxy;
    // The source is given the proxy, not the target. The buffer query must follow the forward to
    // the target's buffer, while getOutport(0) still returns the proxy itself.
    proxy.setForward(&target);
    node->setOutput(&proxy);
    EXPECT_EQ(node->getAudioBuffer(), target.buffer());
    EXPECT_EQ(node->getOutport(0), &proxy);

    // A negative delay is a valid value and must come back unclamped.
    model->applyAbsoluteDelayForRecordingCompensation(-40);
    EXPECT_EQ(node->getRecordingCompensationDelay(7, 9), -40);
}

// A track mixer's node as the send source sees it.
class FakeMixer final : public engine::EngineNode, public zrv::core::TrackMuteState {
public:
    bool isMuteResultSet() const noexcept VANTOR_NONBLOCKING override { return muted; }
    // A plain flag that the tests flip directly, with no message to the send, so a change is seen
    // only if the send asks again.
    bool muted = false;
};

// One muted mixer in the list is enough to silence the send. The test reaches the audible state in
// two ways, by removing the muted mixer and by clearing the list, and mutes a listed mixer in
// between.
TEST(SendAudioSource, IsSilentWhileAListedMixerIsMuted)
{
    NodeBench bench;
    auto model = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
    model->setAudioBusTypeRaw(AudioBusType::stereo());
    auto* node = dynamic_cast<zrv::core::SendAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    engine::AudioOutport& signal = bench.audio(2, 1024);
    fill(signal, {0.5f, 0.5f}, 256, 0.0f);
    node->setOutput(&signal);

    // The mixers are locals declared after the node's model, so they are destroyed before it. The
    // node's list is cleared further down, while both still exist.
    FakeMixer a, b;
    b.muted = true;
    node->addChild(zrv::core::send_audio_source_messages::kMixerContainer, &a, 0);
    node->addChild(zrv::core::send_audio_source_messages::kMixerContainer, &b, 1);
    const engine::AudioBuffer* muted = node->getAudioBuffer();
    ASSERT_NE(muted, nullptr);
    // Silence means handing out the shared silent port's buffer instead of the signal's. The
    // signal itself is not zeroed, so comparing pointers is enough.
    EXPECT_EQ(muted, engine::AudioOutport::silentPort(2)->buffer());
    node->removeChild(zrv::core::send_audio_source_messages::kMixerContainer, &b, 1);
    EXPECT_EQ(node->getAudioBuffer(), signal.buffer()) << "the muted mixer left the list";
    // The remaining mixer is muted without telling the node. The silent buffer in the next check
    // shows that the mute state is asked at each query and not stored when the mixer is added.
    a.muted = true;
    EXPECT_EQ(node->getAudioBuffer(), engine::AudioOutport::silentPort(2)->buffer());
    node->clearChildren(zrv::core::send_audio_source_messages::kMixerContainer);
    EXPECT_EQ(node->getAudioBuffer(), signal.buffer());
    EXPECT_EQ(node->getChildContainer(0), &node->mixers()) << "the node manager plans the list's room";
    EXPECT_EQ(node->getChildContainer(1), nullptr);
}

// A track mixer's node of its own model object, as the node manager deletes
// it.
class MixerNode final : public zrv::core::EngineObjectNode, public zrv::core::TrackMuteState {
public:
    // Passes the mixer's model object on as the node's owner, unlike FakeMixer, which is a node
    // without a model.
    MixerNode(engine::NodeOwner* mixer, bool muted_) noexcept : EngineObjectNode(mixer), muted(muted_) {}
    bool isMuteResultSet() const noexcept VANTOR_NONBLOCKING override { return muted; }
    bool muted;
};

// The weak list drops a destroyed mixer: its node leaves the send's
// container by its index before it is freed, and the send never asks it
// again whether it is muted.
TEST(SendAudioSource, ADestroyedMixerLeavesTheNodesListBeforeItsNodeGoes)
{
    // Runs once for each position. Dropping index 0 moves the survivor down to 0, while dropping
    // index 1 leaves it where it was, so a wrong index would show in one of the two runs.
    for (const uint64_t gone : {uint64_t{0}, uint64_t{1}}) {
        SCOPED_TRACE(gone);
        NodeBench bench;
        auto model = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
        model->setAudioBusTypeRaw(AudioBusType::stereo());
        auto* node = dynamic_cast<zrv::core::SendAudioSourceNode*>(&bench.attach(*model));
        ASSERT_NE(node, nullptr);
        engine::AudioOutport& signal = bench.audio(2, 1024);
        node->setOutput(&signal);
        base::core::SmartPtr<zrv::core::TrackMixerModule> mixers[2];
        for (uint64_t i = 0; i < 2; ++i) {
            mixers[i] = object<zrv::core::TrackMixerModule>(core()->getTrackMixerModuleClass());
            // The node is set before the mixer is inserted, so that it is this MixerNode that
            // enters the send's list.
            mixers[i]->setNode(new MixerNode(mixers[i].get(), i == gone)); // the muted one goes
            model->insertTrackMixersToMuteFrom(mixers[i].get(), i);
        }
        // The survivor's node is remembered before the other mixer goes: with gone = 0 it is the
        // one at index 1.
        engine::EngineNode* kept = mixers[1 - gone]->getNode();
        ASSERT_EQ(node->mixers().size(), 2u);
        EXPECT_EQ(node->getAudioBuffer(), engine::AudioOutport::silentPort(2)->buffer());

        mixers[gone] = nullptr; // its last reference: disposed, destroyed, deleted
        // The node manager finishes the removal and deletes the node here, so the checks of the
        // node's list have to come after this call.
        bench.manager().drainOnModelThread();
        EXPECT_EQ(node->getAudioBuffer(), signal.buffer()) << "the muted mixer left with its object";
        // The model's weak list and the node's list are kept apart, so both are checked for having
        // shrunk to one entry.
        EXPECT_EQ(model->getTrackMixersToMuteFromCount(), 1u);
        ASSERT_EQ(node->mixers().size(), 1u);
        // The size alone would not show that the right entry went. Comparing the pointer does.
        EXPECT_EQ(node->mixers().at(0), kept);
    }
}

// With one mixer listed, 1 is the first index past the end and -1 lies below the start. Both must
// leave the list as it is.
TEST(SendAudioSource, AForgottenIndexPastTheListIsIgnored)
{
    NodeBench bench;
    auto model = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
    auto* node = dynamic_cast<zrv::core::SendAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    FakeMixer mixer;
    node->addChild(zrv::core::send_audio_source_messages::kMixerContainer, &mixer, 0);
    for (const int32_t index : {1, -1})
        node->handleMessage(zrv::core::send_audio_source_messages::kMixerForgottenMessage,
                            engine::Arguments::makeInt(index).get());
    EXPECT_EQ(node->mixers().size(), 1u);
    // The same message with a valid index does remove the mixer, which shows that the earlier ones
    // were ignored for their index and not because the message has no effect.
    node->handleMessage(zrv::core::send_audio_source_messages::kMixerForgottenMessage,
                        engine::Arguments::makeInt(0).get());
    EXPECT_EQ(node->mixers().size(), 0u);
}

TEST(SendAudioSourceDeathTest, AnotherContainerIsAnUnknownChildType)
{
    // In this style the child process starts the test binary afresh instead of continuing from a
    // fork, which suits a process that may have other threads. The bench is built inside the
    // statement, so the parent does not set one up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            NodeBench bench;
            auto model = object<zrv::core::SendAudioSource>(core()->getSendAudioSourceClass());
            auto* node = dynamic_cast<zrv::core::SendAudioSourceNode*>(&bench.attach(*model));
            FakeMixer mixer;
            node->addChild(1, &mixer, 0);
        },
        "Illegal state: Unknown child type");
}

// Covers the path from routing bytes to meter: the node parses the bytes, the device fills the
// node's own buffer, and the meter writes its reading into shared memory, where the test picks it
// up.
TEST(HardwareAudioSource, TakesItsRoutingAndMetersItsBuffer)
{
    NodeBench bench;
    auto model = object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
    auto meter = bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass());
    zrv::core::EngineSharedMemoryHelper* helper = bench.helper(*meter);
    const int32_t record = bench.area().allocate(24);
    // The meter needs a record to write to. Its id is set before the source's node is built, and
    // the same id is used for the final read.
    helper->setSharedMemoryIdRaw(record);
    model->setAudioBusTypeRaw(AudioBusType::mono());
    model->setChannelRoutingRaw(bytes({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    model->setVuMeterRaw(meter.get());
    auto* node = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isExternalInput(nullptr));
    // Only the first eight of the twelve bytes are kept, that is channels 3 to 10.
    EXPECT_EQ(node->routing().count, 8) << "12 routing bytes";
    EXPECT_EQ(node->routing().channels[0], 3);
    EXPECT_EQ(node->busType(), 0);
    EXPECT_EQ(node->getAudioBuffer(), node->ownOutport().buffer());
    // The bus is mono, yet the buffer has two channels, so code that steps through the samples
    // must use the buffer's channel count and not the bus type.
    EXPECT_EQ(node->getAudioBuffer()->channels, 2u) << "always stereo";
    // The source runs the meter object's own node, not a copy, which is why the meter's disposal
    // has to be noticed in the next test.
    ASSERT_EQ(node->meter(), meter->getNode());
    EXPECT_FALSE(node->meter()->processCallback().isEmpty()) << "connected and wanted";

    ChannelDevice device(8, 2);
    engine::BlockTimeInfo& time = bench.time().frames(256).analysis(true).build();
    // The read comes before runMeter, since the meter measures what is in the node's buffer at
    // that moment.
    zrv::core::readHardwareInput(*node, device, 256, 0);
    node->runMeter(&time);
    // Channel 3 carries 3000 to 3255 over the block, far above 1, so the threshold tells a metered
    // signal from an empty record.
    EXPECT_GT(bench.area().loadFloat(record, 0), 1.0f) << "the meter saw channel 3's signal";
}

TEST(HardwareAudioSource, LetsGoOfAMeterDisposedOnItsOwn)
{
    NodeBench bench;
    auto model = object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
    auto meter = bench.object<zrv::core::VuMeterAtom>(core()->getVuMeterAtomClass());
    model->setAudioBusTypeRaw(AudioBusType::stereo());
    model->setVuMeterRaw(meter.get());
    auto* node = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->meter(), meter->getNode());
    // The meter leaves while the source stays: its node is disposed and
    // deleted by the node manager, and the source no longer runs it (nor
    // deletes it again when it goes).
    model->setVuMeterRaw(nullptr);
    // The model has already let go of the meter, so this gives up the test's own reference. The
    // node manager then deletes the node during the drain.
    meter = nullptr;
    bench.manager().drainOnModelThread();
    EXPECT_EQ(node->meter(), nullptr);
    engine::BlockTimeInfo& time = bench.time().frames(256).analysis(true).build();
    // Without a meter this call has to do nothing. It is made to show that no pointer to the
    // deleted node is still in use.
    node->runMeter(&time);
}

// One row of the table below: the conditions of a query and the delay it should give. The text in
// what names the row when its expectation fails.
struct Compensation {
    const char* what;
    bool running;
    bool compensate;
    std::vector<int8_t> routing;
    // Copied into the device before each query. With -1, no channel reports that its input latency
    // includes the output's.
    int32_t includesOutputOf;
    int32_t expected;
};

// The result falls back to x when the engine is stopped, the document does not compensate or no
// listed channel exists. Otherwise the first existing channel decides: channel 2 gives 102 + 3 =
// 105. If its latency includes the output's, x and the output latency are added: 105 + 10 + 50 =
// 165. With channels 9 and 4, the missing 9 is passed over and channel 4 gives 104 + 3 = 107.
TEST(HardwareAudioSource, RecordingCompensationByTheDevicesLatencies)
{
    ChannelDevice device(8, 2);
    // x = 10, y = 3; input latency 100 + channel, output latency 50.
    const Compensation cases[] = {
        {"engine not running", false, true, bytes({2}), -1, 10},
        {"the document does not compensate", true, false, bytes({2}), -1, 10},
        {"no channels", true, true, {}, -1, 10},
        {"input latency of the first channel plus y", true, true, bytes({2, 5}), -1, 105},
        {"and x plus the output latency", true, true, bytes({2}), 2, 165},
        {"a channel the device lacks is skipped", true, true, bytes({9, 4}), -1, 107},
        {"only channels the device lacks", true, true, bytes({9}), -1, 10},
    };
    for (const Compensation& c : cases) {
        // The device is shared by all the rows, so this is set every time, or the row with 2 would
        // affect those after it.
        device.includesOutputLatencyOf = c.includesOutputOf;
        const zrv::core::ChannelRouting routing = zrv::core::parseChannelRouting(c.routing, "test");
        EXPECT_EQ(zrv::core::hardwareRecordingCompensation(&device, c.running, c.compensate, routing, 10, 3),
                  c.expected)
            << c.what;
    }
    EXPECT_EQ(zrv::core::hardwareRecordingCompensation(nullptr, true, true, {}, 10, 3), 10) << "no device";
}

// The node asks the process-wide setting at every query: one built before
// the document changes it follows the change.
TEST(HardwareAudioSource, RecordingCompensationFollowsTheProcessWideSetting)
{
    NodeBench bench;
    // The setting is process-wide, so it is put into a known state before the node is built. The
    // test also ends with it off.
    zrv::core::publishCompensateLatencyForAudioRecording(false);
    auto model = object<zrv::core::EngineHardwareAudioSource>(core()->getEngineHardwareAudioSourceClass());
    model->setAudioBusTypeRaw(AudioBusType::mono());
    model->setChannelRoutingRaw(bytes({2}));
    auto* node = dynamic_cast<zrv::core::EngineHardwareAudioSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    // The engine gets a raw pointer. The device is declared first, so it outlives the engine when
    // the test ends.
    base::core::SmartPtr<ChannelDevice> device(new ChannelDevice(8, 2));
    PlainEngine engine(device.get());
    // A stopped engine gives x whatever the setting is, so without this line the first check would
    // pass for the wrong reason. The flag is static and is therefore reset at the end.
    engine::Engine::setRunning(true);
    EXPECT_EQ(node->getRecordingCompensationDelay(10, 3), 10) << "off when the node was built";
    zrv::core::publishCompensateLatencyForAudioRecording(true);
    // Channel 2 has an input latency of 102, and y adds 3. The node was built while the setting
    // was off, so it cannot have stored it.
    EXPECT_EQ(node->getRecordingCompensationDelay(10, 3), 105) << "channel 2's input latency plus y";
    zrv::core::publishCompensateLatencyForAudioRecording(false);
    EXPECT_EQ(node->getRecordingCompensationDelay(10, 3), 10);
    engine::Engine::setRunning(false);
}

// Channel and delay are first taken over when the node is built, then changed through the apply
// calls on the live node. The delay query ignores its argument: 5 is passed and the model's value
// comes back.
TEST(SelectableNoteSource, TakesItsChannelAndDelay)
{
    NodeBench bench;
    auto model = object<zrv::core::SelectableNoteSource>(core()->getSelectableNoteSourceClass());
    model->setMidiChannelRaw(4);
    model->setAbsoluteDelayForRecordingCompensationRaw(30);
    auto* node = dynamic_cast<zrv::core::SelectableNoteSourceNode*>(&bench.attach(*model));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->midiChannel(), 4);
    EXPECT_EQ(node->getRecordingCompensationDelay(5), 30);
    EXPECT_FALSE(node->isExternalInput(nullptr));
    model->applyMidiChannel(11);
    model->applyAbsoluteDelayForRecordingCompensation(8);
    EXPECT_EQ(node->midiChannel(), 11);
    EXPECT_EQ(node->getRecordingCompensationDelay(5), 8);
    // No outport was ever set on this node, so there is no buffer to hand out and callers must
    // expect null.
    EXPECT_EQ(node->getNoteBuffer(), nullptr);
}

} // namespace
