// The launcher slots of a track leaving on the audio thread: a slot taken
// out, a slot's clip replaced and the column cleared tell the track
// sequencer without allocating, freeing, locking or blocking.
#include "engine/nodes/tracks/TrackNode.h"
#include "engine/nodes/tracks/tests/TrackRig.h"

#include "engine/nodes/timeline/MatrixSlotNodes.h"

#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/model/core/track/MatrixTrackSlots.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using base::core::SmartPtr;
using track_rig::core;
using track_rig::TrackRig;

// Each of the three slots leaves in its own way. An action naming the slot or its clip is queued
// first each time, so finding nothing pending afterwards shows that the departure itself cancelled
// it.
TEST(TrackSlotsRealtime, SlotsAndClipsLeaveTheTrackSequencerRealtimeSafe)
{
    base::core::initPoolAllocator();
    atom_bench::NodeBench bench;
    TrackRig rig(bench);
    auto slots = bench.object<zrv::core::MatrixTrackSlots>(core()->getMatrixTrackSlotsClass());
    std::vector<SmartPtr<zrv::core::MatrixSlot>> slot;
    for (uint64_t i = 0; i < 3; ++i) {
        slot.push_back(bench.object<zrv::core::MatrixSlot>(core()->getMatrixSlotClass()));
        auto clip = bench.object<zrv::core::InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
        slot.back()->setClipRaw(clip.get());
        slots->insertSlot(slot.back().get(), i);
    }
    // Set before attach(), so that the slot column has its node once the track's node is made; the
    // assertions below depend on it.
    rig.track->setMatrixSlotsRaw(slots.get());
    zrv::core::TrackNode& node = rig.attach();
    zrv::core::TrackSequencerProcessor& sequencer = *node.trackSequencer();
    auto* column = dynamic_cast<zrv::core::MatrixTrackSlotsNode*>(slots->getNode());
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->getSlotCount(), 3u);
    auto* first = column->getSlot(0);
    auto* second = column->getSlot(1);
    auto* third = column->getSlot(2);
    // Kept because the null clip message below takes this node out of the slot, and the teardown
    // step has to put the same one back.
    engine::EngineNode* secondClip = second->getClipNode();
    ASSERT_NE(secondClip, nullptr);
    // Built out here, like the block time, so that making the argument does not count against the
    // realtime scope.
    engine::ArgumentsPtr noClip = engine::Arguments::makePointer(nullptr);
    engine::BlockTimeInfo& time = bench.time().frames(bench.blockSize()).playing(true).build();
    for (int32_t block = 0; block < 4; ++block)
        (void)rig.run(&time);

    {
        realtime_kit::RealtimeScope scope("slots and clips leaving the track sequencer");
        sequencer.queueRecordIntoSlot(first);
        column->removeChild(zrv::core::MatrixTrackSlotsNode::kSlotContainer, first, 0);
        EXPECT_FALSE(sequencer.hasPendingAction());
        sequencer.queueLaunchClip(second->getClipNode());
        // A null clip argument empties the slot, while the slot itself stays in the column.
        second->handleMessage(zrv::core::MatrixSlotNode::kClipMessage, noClip.get());
        EXPECT_FALSE(sequencer.hasPendingAction());
        sequencer.queueLaunchClip(third->getClipNode());
        // The column still holds the second and third slots here, and the queued launch belongs to
        // the third.
        column->clearChildren(zrv::core::MatrixTrackSlotsNode::kSlotContainer);
        EXPECT_FALSE(sequencer.hasPendingAction());
        // These blocks stay inside the scope, so running the track with its column emptied is held
        // to the same rule.
        for (int32_t block = 0; block < 8; ++block)
            (void)rig.run(&time);
    }
    // The nodes again as the model has them, for the teardown.
    second->handleMessage(zrv::core::MatrixSlotNode::kClipMessage, engine::Arguments::makePointer(secondClip).get());
    // The column was cleared, so ascending indices put each slot back behind the one before it.
    for (uint32_t i = 0; i < 3; ++i)
        column->addChild(zrv::core::MatrixTrackSlotsNode::kSlotContainer, slot[i]->getNode(), i);
}

} // namespace
