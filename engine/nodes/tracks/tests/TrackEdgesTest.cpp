// What a track node lets go of when the model changes under it: launcher
// slots and clips the track sequencer holds, prerequisite tracks that are
// deleted or get their node later, prerequisite cycles refused (their
// tracks' blocks finish on the parallel executor); a constant input's right
// channel as signal; the resync a reactivated track asks of its sequencer.
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/ParallelComponentExecutor.h"

#include "base/core/threads/Semaphore.h"
#include "base/core/threads/SmallObjectPool.h"
#include "base/core/threads/Thread.h"
#include "base/core/threads/ThreadPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using atom_bench::NodeBench;
using base::core::SmartPtr;
using track_rig::core;
using track_rig::TrackRig;
using zrv::core::TrackNode;

class TrackEdgesTest : public ::testing::Test {
protected:
    void SetUp() override { base::core::initPoolAllocator(); }
};

// The dependencies the node hands to the executor.
std::vector<engine::EngineNode*> dependenciesOf(TrackNode& node)
{
    int32_t count = 0;
    engine::EngineNode* const* items = node.getDependencies(count);
    return items != nullptr ? std::vector<engine::EngineNode*>(items, items + count)
                            : std::vector<engine::EngineNode*>{};
}

// ---- launcher slots

// A column of three slots, each with a clip, on a track.
struct Column {
    explicit Column(NodeBench& bench, TrackRig& rig)
        : slots(bench.object<zrv::core::MatrixTrackSlots>(core()->getMatrixTrackSlotsClass()))
    {
        for (uint64_t i = 0; i < 3; ++i) {
            slot.push_back(bench.object<zrv::core::MatrixSlot>(core()->getMatrixSlotClass()));
            clip.push_back(bench.object<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass()));
            slot.back()->setClipRaw(clip.back().get());
            slots->insertSlot(slot.back().get(), i);
        }
        rig.track->setMatrixSlotsRaw(slots.get());
    }
    zrv::core::MatrixSlotNode* slotNode(size_t i) const
    {
        return dynamic_cast<zrv::core::MatrixSlotNode*>(slot[i]->getNode());
    }

    SmartPtr<zrv::core::MatrixTrackSlots> slots;
    std::vector<SmartPtr<zrv::core::MatrixSlot>> slot;
    std::vector<SmartPtr<zrv::core::InstrumentNoteClipEvent>> clip;
};

// A queued record into a slot, or a queued launch of its clip, goes with the
// slot (one removal, or all at once) and with a clip replaced in its slot;
// blocks after the nodes are deleted read none of them.
TEST_F(TrackEdgesTest, ASlotOrClipThatLeavesIsForgottenByTheTrackSequencer)
{
    NodeBench bench;
    TrackRig rig(bench);
    Column column(bench, rig);
    TrackNode& node = rig.attach();
    zrv::core::TrackSequencerProcessor& sequencer = *node.trackSequencer();
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(column.slotNode(i), nullptr);
        ASSERT_EQ(column.slotNode(i)->getClipNode(), column.clip[i]->getNode());
    }

    sequencer.queueRecordIntoSlot(column.slotNode(0));
    column.slots->removeSlot(column.slot[0].get(), 0, true);
    EXPECT_FALSE(sequencer.hasPendingAction()) << "a record into a removed slot";

    sequencer.queueLaunchClip(column.clip[1]->getNode());
    auto other = bench.object<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    column.slot[1]->setClip(other.get());
    EXPECT_FALSE(sequencer.hasPendingAction()) << "a launch of the clip its slot let go of";
    sequencer.queueLaunchClip(other->getNode());
    column.slot[1]->setClip(other.get());
    EXPECT_TRUE(sequencer.hasPendingAction()) << "the same clip again replaces nothing";

    sequencer.queueLaunchClip(column.clip[2]->getNode());
    column.slots->removeAllSlots();
    EXPECT_FALSE(sequencer.hasPendingAction()) << "a launch of a clip whose slot went with all the others";

    // The slot nodes (and the clip nodes they hold) are deleted; the blocks
    // after it touch none of them. The slots own their clips.
    column.clip.clear();
    other.reset();
    column.slot.clear();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(rig.run(&bench.time().frames(bench.blockSize()).playing(true).build()));
        bench.manager().drainOnModelThread();
    }
    EXPECT_EQ(sequencer.getCurrentClip(), nullptr);
}

// ---- prerequisite tracks

// A deleted prerequisite track leaves the node's dependencies; one without a
// node when listed is added once its node is made.
TEST_F(TrackEdgesTest, DeletedPrerequisitesLeaveAndLateOnesJoin)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();

    auto doomed = std::make_unique<TrackRig>(bench);
    doomed->attach();
    rig.track->insertPrerequisiteTrack(doomed->track.get(), 0);
    ASSERT_EQ(node.getPrerequisiteCount(), 1u);
    doomed.reset();
    bench.manager().drainOnModelThread();
    EXPECT_EQ(rig.track->getPrerequisiteTrackCount(), 0u);
    EXPECT_EQ(node.getPrerequisiteCount(), 0u) << "a deleted track's node is no dependency";

    TrackRig late(bench);
    rig.track->insertPrerequisiteTrack(late.track.get(), 0);
    EXPECT_EQ(node.getPrerequisiteCount(), 0u);
    TrackNode& lateNode = late.attach();
    EXPECT_EQ(dependenciesOf(node), std::vector<engine::EngineNode*>{&lateNode}) << "added when its node is made";
    rig.track->removePrerequisiteTrack(late.track.get(), 0, false);
    EXPECT_TRUE(dependenciesOf(node).empty());

    // Listed and removed again before its node exists: nothing waits.
    TrackRig never(bench);
    rig.track->insertPrerequisiteTrack(never.track.get(), 0);
    rig.track->removePrerequisiteTrack(never.track.get(), 0, false);
    never.attach();
    EXPECT_TRUE(dependenciesOf(node).empty());
}

// Edges that would close a cycle (two tracks, three, a track on itself) are
// refused while the lists keep them; the blocks of all three tracks finish
// on the parallel executor.
TEST_F(TrackEdgesTest, PrerequisiteCyclesAreRefusedAndTheirBlocksFinishInParallel)
{
    NodeBench bench;
    TrackRig a(bench);
    TrackRig b(bench);
    TrackRig c(bench);
    TrackNode& nodeA = a.attach();
    TrackNode& nodeB = b.attach();
    TrackNode& nodeC = c.attach();

    a.track->insertPrerequisiteTrack(b.track.get(), 0);
    b.track->insertPrerequisiteTrack(a.track.get(), 0); // A -> B -> A
    EXPECT_EQ(dependenciesOf(nodeA), std::vector<engine::EngineNode*>{&nodeB});
    EXPECT_TRUE(dependenciesOf(nodeB).empty());
    EXPECT_EQ(b.track->getPrerequisiteTrackCount(), 1u) << "the list mirrors the peer";

    b.track->removePrerequisiteTrack(a.track.get(), 0, false);
    b.track->insertPrerequisiteTrack(c.track.get(), 0);
    c.track->insertPrerequisiteTrack(a.track.get(), 0); // A -> B -> C -> A
    c.track->insertPrerequisiteTrack(c.track.get(), 1); // C -> C
    EXPECT_EQ(dependenciesOf(nodeB), std::vector<engine::EngineNode*>{&nodeC});
    EXPECT_TRUE(dependenciesOf(nodeC).empty());
    EXPECT_EQ(c.track->getPrerequisiteTrackCount(), 2u);

    base::core::ThreadPool pool{base::core::String("audio"), 2, base::core::getThreadScheduling()};
    base::core::Semaphore done;
    engine::BlockTimeInfo& time = bench.time().frames(bench.blockSize()).build();
    for (int block = 0; block < 3; ++block) {
        zrv::core::ParallelComponentExecutor executor(pool, done);
        for (TrackNode* node : {&nodeA, &nodeB, &nodeC})
            ASSERT_TRUE(executor.add(node, &time));
        executor.plan();
        EXPECT_EQ(executor.getLeftOutCount(), 0) << "the refused edges close no cycle";
        executor.run();
    }
    pool.waitUntilIdle();

    // Removing a refused entry edits nothing on the node.
    c.track->removePrerequisiteTrack(a.track.get(), 0, false);
    EXPECT_EQ(dependenciesOf(nodeB), std::vector<engine::EngineNode*>{&nodeC});
    EXPECT_EQ(dependenciesOf(nodeA), std::vector<engine::EngineNode*>{&nodeB});
}

// ---- signal presence

// A constant live input that is silent on the left only is still signal.
TEST_F(TrackEdgesTest, AConstantInputSilentOnTheLeftIsSignal)
{
    NodeBench bench;
    track_rig::Options options;
    options.liveInput = true;
    options.arm = true;
    TrackRig rig(bench, options);
    TrackNode& node = rig.attach();
    device_chain_test::Device device(bench, true, false);
    rig.add(device);
    const float frame[2] = {0.0f, 0.5f};
    engine::AudioBuffer::setConstantFrame(*rig.liveAudio.buffer(), frame);
    ASSERT_TRUE(rig.run());
    ASSERT_TRUE(rig.run());
    ASSERT_TRUE(rig.monitor().currentOutput());
    EXPECT_TRUE(device.contents->audioActive);
    EXPECT_TRUE(node.mixerNode()->hasSignal());
}

// ---- activation

// Switching a track, or the groups above it, back on makes its sequencer
// resync with the transport at the next block.
TEST_F(TrackEdgesTest, ReactivationResyncsTheTrackSequencer)
{
    NodeBench bench;
    TrackRig rig(bench);
    TrackNode& node = rig.attach();
    zrv::core::TrackSequencerProcessor& sequencer = *node.trackSequencer();
    ASSERT_TRUE(rig.run());
    ASSERT_FALSE(sequencer.isResyncRequested());

    rig.track->applyActive(false);
    rig.track->applyActive(true);
    EXPECT_TRUE(sequencer.isResyncRequested()) << "message 18";
    ASSERT_TRUE(rig.run());
    EXPECT_FALSE(sequencer.isResyncRequested()) << "the block took it";

    node.setParentsActive(false);
    node.setParentsActive(true);
    EXPECT_TRUE(sequencer.isResyncRequested()) << "the groups above";
}

} // namespace
