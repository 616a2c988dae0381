// The root node's blocks as a real-time test: messages, hardware events,
// inputs, shared-channel and cue-and-preview outputs, the port observers and
// the status records; and over a real track graph (groups, tracks, the
// master track's sequencers) with its messages; with no allocation, lock or
// blocking call.
#include "engine/nodes/document/tests/DocumentRootRig.h"
#include "engine/nodes/sequencing/TrackSequencer.h"
#include "engine/nodes/tracks/TrackGroupNode.h"
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/ports/PortObserver.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/AudioPortObserver.h"
#include "zorva_core/CueMixValueAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/CyclicBufferType.h"
#include "zorva_core/VolumeValueAtom.h"

#include <gtest/gtest.h>

namespace {

using namespace root_test;
using atom_bench::NodeBench;

// Builds a document that exercises many output paths at once, runs one block to settle it, then
// runs 64 blocks inside a realtime scope with messages and events between them. The signals are
// constants, so the values can be checked after the scope closes.
TEST(DocumentRootRealtime, BlocksWithMessagesAndOutputs)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    auto group = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass());
    std::vector<base::core::SmartPtr<ostrel::core::ModelObject>> keep;
    DocumentRoot rig(bench);

    // One value type serves both atoms, so mix and level share the range 0 to 1 and their 0.5 is
    // its midpoint.
    auto cueType = bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass());
    cueType->setMinRaw(0.0);
    cueType->setMaxRaw(1.0);
    auto mix = bench.object<zrv::core::CueMixValueAtom>(core()->getCueMixValueAtomClass());
    mix->setValueTypeRaw(cueType.get());
    mix->setValueRaw(0.5);
    auto level = bench.object<zrv::core::VolumeValueAtom>(core()->getVolumeValueAtomClass());
    level->setValueTypeRaw(cueType.get());
    level->setValueRaw(0.5);
    rig.document->setCueMixRaw(mix.get());
    rig.document->setCueLevelRaw(level.get());
    rig.document->setCueAudioDestinationRaw(&rig.monitoring(true, 0.25f, 0.25f));
    rig.document->setPreviewAudioDestinationRaw(&rig.monitoring(true, 0.125f, -0.125f));
    // Channel 1 is shared with the next destination, 2.0 from here and 10.0 from there, which
    // takes the blocks through the summing path. This is also the one destination marked for cue
    // and preview.
    auto& shared = rig.destination(bytes({0, 1}), 1.0f, 2.0f, true);
    rig.destination(bytes({1, 2}), 10.0f, 20.0f);
    // The device has outputs 0 to 7, so the left side lands on the last channel and 9 lies past
    // the end. The checks below want 3.0 on channel 7 and no bad access.
    rig.destination(bytes({7, 9}), 3.0f, 4.0f);
    rig.hardwareSource(AudioBusType::stereo(), bytes({1, 2}));

    auto helper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    helper->applySharedMemoryId(bench.area().allocate(52));
    rig.document->setEngineSharedMemoryHelperRaw(helper.get());
    auto load = bench.object<zrv::core::CyclicBufferAnalysisComponent>(core()->getCyclicBufferAnalysisComponentClass());
    load->setBufferTypeRaw(zrv::core::CyclicBufferType::short_());
    load->setBufferSizeRaw(32);
    auto loadHelper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    loadHelper->setShouldBeUpdatedByEngineRaw(true);
    // 68 bytes: two for each of the 32 short entries and four more. The 32 has to follow the
    // buffer size set above.
    loadHelper->applySharedMemoryId(bench.area().allocate(4 + 2 * 32));
    load->setEngineAnalysisHelperRaw(loadHelper.get());
    rig.document->setCpuLoadBufferRaw(load.get());

    auto observer = bench.object<zrv::core::PortObserver>(core()->getAudioPortObserverClass());
    auto observerHelper = bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass());
    // The record's place is kept because the last check reads the observer's result straight from
    // shared memory.
    const int32_t record = bench.area().allocate(1043);
    observerHelper->applySharedMemoryId(record);
    observer->setEngineSharedMemoryHelperRaw(observerHelper.get());
    observer->setEngineObjectRaw(&shared);
    rig.document->insertPortObserver(observer.get(), 0);

    zrv::core::ZorvaDocumentNode& root = rig.build();
    // The document has no track group set in this test, so the root gets its group node by hand
    // once it is built.
    root.setTrackGroupNode(new StandInGroupNode(*group, *rig.device));
    rig.engine.setParallel(false);
    rig.block(256); // the first block outside the scope: lazily made statics

    // The arguments are filled before the scope opens and reused in each round, which keeps their
    // setup out of what is measured.
    engine::Arguments delay;
    delay.addInt(128);
    engine::Arguments solo;
    solo.addBool(true);
    engine::Arguments quantization;
    quantization.addInt(2);
    engine::Arguments none;
    zrv::core::HardwareControllerEvent event;
    event.kind = zrv::core::HardwareControllerEvent::BEGIN_TOUCH;
    event.controllerId = 777;
    {
        realtime_kit::RealtimeScope scope("the root node's blocks");
        for (int block = 0; block < 64; ++block) {
            // True for blocks 1, 9, 17 and so on up to 57, so the messages arrive eight times with
            // plain blocks between them.
            if (block % 8 == 1) {
                root.handleMessage(zrv::core::ZorvaDocumentNode::kTotalProcessingDelayMessage, &delay);
                root.handleMessage(zrv::core::ZorvaDocumentNode::kSoloAsCueMessage, &solo);
                root.handleMessage(zrv::core::ZorvaDocumentNode::kLaunchQuantizationMessage, &quantization);
                root.handleMessage(zrv::core::ZorvaDocumentNode::kClearAllBuffersMessage, &none);
                root.handleMessage(zrv::core::ZorvaDocumentNode::kCrashMessage, &none);
            }
            // A block takes 16 events, so posting 20 leaves a backlog that grows by four a block
            // for as long as the ring has room. The blocks thus run with more events waiting than
            // they can take.
            for (int i = 0; i < 20; ++i)
                root.hardwareEvents().append(event);
            // Length repeats every three blocks and the tick every four, so long and short blocks
            // both occur with and without a tick.
            rig.block(block % 3 == 0 ? 256 : 100, block % 4 == 0);
        }
    }
    // Only the second destination's right side is routed to channel 2, so its constant arrives
    // unsummed. Frame 50 lies inside both block lengths, 100 and 256.
    EXPECT_EQ(rig.out(2, 50), 20.0f);
    EXPECT_EQ(rig.out(7, 50), 3.0f);
    EXPECT_EQ(rig.device->badAccesses, 0);
    EXPECT_EQ(root.totalProcessingDelay(), 128);
    EXPECT_NE(bench.area().load<uint16_t>(record, 16), 0) << "the observer ran";
}

TEST(DocumentRootRealtime, BlocksOfARealTrackGraphWithItsMessages)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    track_rig::Options live;
    live.liveInput = true;
    live.arm = true;
    // The track rigs come before the document's rig, so the engine lets go of its root while the
    // tracks still exist.
    track_rig::TrackRig master(bench);
    track_rig::TrackRig first(bench, live);
    track_rig::TrackRig second(bench);
    DocumentRoot rig(bench);
    auto top = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass());
    auto nested = bench.object<zrv::core::TrackGroup>(core()->getTrackGroupClass());
    top->setActiveRaw(true);
    nested->setActiveRaw(true);
    rig.document->setTrackGroupRaw(top.get());
    // The top group holds the master track, the live track and a nested group with the second
    // track, so blocks have to descend through two levels.
    top->setMasterTrackRaw(master.track.get());
    top->insertOwnedMainTrack(first.track.get(), 0);
    top->insertOwnedMainTrack(nested.get(), 1);
    nested->insertOwnedMainTrack(second.track.get(), 0);
    // 256 frames cover the longest block run below.
    mixer_test::fill(first.liveAudio, 256, 0.5f);

    zrv::core::ZorvaDocumentNode& root = rig.build();
    rig.engine.setParallel(false);
    // Nodes are looked up after the build, which is what makes them, and asserted here so that the
    // loop can use the pointers unchecked.
    auto* masterNode = dynamic_cast<zrv::core::TrackNode*>(master.track->getNode());
    auto* firstNode = dynamic_cast<zrv::core::TrackNode*>(first.track->getNode());
    auto* nestedNode = dynamic_cast<zrv::core::TrackGroupNode*>(nested->getNode());
    ASSERT_NE(masterNode, nullptr);
    ASSERT_NE(firstNode, nullptr);
    ASSERT_NE(nestedNode, nullptr);
    rig.block(256); // the first block outside the scope: lazily made statics

    engine::Arguments on;
    on.addBool(true);
    engine::Arguments off;
    off.addBool(false);
    engine::Arguments none;
    {
        realtime_kit::RealtimeScope scope("the root's blocks over a track graph");
        for (int block = 0; block < 64; ++block) {
            engine::Arguments& flag = block % 2 == 0 ? on : off;
            // The three kinds of message use remainders 1, 3 and 5, so no two kinds fall before
            // the same block and each is followed by a block of its own.
            if (block % 8 == 1) {
                root.handleMessage(zrv::core::ZorvaDocumentNode::kSoloAsCueMessage, &flag);
                root.handleMessage(zrv::core::ZorvaDocumentNode::kClearAllBuffersMessage, &none);
                masterNode->handleMessage(zrv::core::track_messages::kLaunchArrangementMessage, &none);
            }
            if (block % 8 == 3)
                nestedNode->handleMessage(zrv::core::track_group_messages::kActiveMessage, &flag);
            if (block % 8 == 5)
                firstNode->handleMessage(zrv::core::Track::kForwardedArm, &flag);
            rig.block(block % 3 == 0 ? 256 : 100);
        }
    }
    EXPECT_EQ(rig.device->badAccesses, 0);
    EXPECT_TRUE(firstNode->hasAudioInput());
    // The launch message went to the master's node itself, while the blocks were run only through
    // the root.
    EXPECT_EQ(masterNode->trackSequencer()->getState(), zrv::core::TrackSequencerState::Arrangement)
        << "the root ran the master track's sequencers";
    // Drained while the bench, the tracks and the root are all still alive.
    bench.manager().drainOnModelThread();
}

} // namespace
