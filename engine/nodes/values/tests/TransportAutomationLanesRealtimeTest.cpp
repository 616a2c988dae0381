// The transport's automation lanes processor runs its lane's blocks (the
// lane joining, arrangement and clip automation, the lane let go of)
// without allocating, freeing or locking on the audio thread.
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/TransportAutomationLanesProcessor.h"
#include "engine/nodes/values/tests/LaneRig.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"

#include "base/core/threads/SmallObjectPool.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace atom_bench;
using engine::ClipEventKind;

// The processor is driven by hand for twelve blocks while commands and lane changes arrive at set
// block numbers. Whatever needs memory (the pool, the atom and its node, the ramp, the clip, the
// lane, the ports) is made before the realtime scope opens, so an allocation seen inside it comes
// from the block work itself.
TEST(TransportAutomationLanesRealtime, TheSingleLanesBlocksTouchNoHeap)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto decimal = bench.object<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
    auto type = bench.object<zrv::core::DecimalValueType>(core->getDecimalValueTypeClass());
    type->setMinRaw(0.0);
    type->setMaxRaw(10.0);
    decimal->setValueTypeRaw(type.get());
    auto* node = dynamic_cast<zrv::core::DecimalValueAtomNode*>(&bench.attach(*decimal));
    ASSERT_NE(node, nullptr);

    lane_rig::Automation<> ramp;
    ramp.decimal(0.0, 1.0);
    ramp.decimal(8.0, 9.0);
    const double add = 0.5;
    lane_rig::Clip clip(node, nullptr, &add, nullptr);
    auto lane = std::make_unique<zrv::core::AutomationLaneNode>(nullptr);
    lane->bind(ramp.node.get(), node);
    // The three lane outports get room for 64 events up front, because a buffer that had to grow
    // while a block writes to it would allocate inside the scope.
    for (uint32_t l = 0; l < 3; ++l)
        lane->getChain()->laneOutport(l).buffer()->reserve(64);

    zrv::core::TransportAutomationLanesProcessor processor;
    lane_rig::Commands clips;
    lane_rig::Commands arrangement;
    processor.connectInport(0, &clips.port);
    processor.connectInport(1, &arrangement.port);
    // The callback is chosen again once both inports are connected. The loop then asks the
    // processor for it in each block, so one that changes with the lane is picked up.
    processor.refreshProcessCallback();

    lane_rig::Clock clock;
    {
        const realtime_kit::RealtimeScope audio("the transport's lane blocks");
        arrangement.send(ClipEventKind::ArrangementStart, 0);
        // Blocks 0 and 1 run without a lane, 2 and 3 with the lane alone, 4 to 6 bring the clip's
        // start and stop, and from block 9 the lane is gone again.
        for (int32_t block = 0; block < 12; ++block) {
            if (block == 2)
                processor.setLane(lane.get());
            if (block == 4) {
                clips.send(ClipEventKind::Start, 10, clip.node.get());
                clips.send(ClipEventKind::LaunchPoint, 10, clip.node.get());
            }
            if (block == 6)
                clips.send(ClipEventKind::Stop, 100, clip.node.get());
            if (block == 9) {
                // The lane lets go of its target node before the processor lets go of the lane.
                lane->unbindTarget();
                processor.setLane(nullptr);
            }
            engine::ProcessCallback::invoke(processor.processCallback(), &clock.block(static_cast<double>(block)));
            // Emptied after the block has run, so a command is seen by one block: the arrangement
            // start by block 0, the clip's stop by block 6.
            clips.clear();
            arrangement.clear();
        }
    }
    EXPECT_EQ(processor.getLane(), nullptr);
    EXPECT_GT(node->getAppliedValue(), 1.0f) << "the ramp played";
    bench.manager().drainOnModelThread();
}

} // namespace
