// Once built, the lanes processor routes arrangement and clip events to its
// lanes, the chains run their blocks (delayed and not) and report to the
// model, and the lane node swaps its chain for the one a message brings and
// follows a changed or gone timeline, without allocating, freeing or locking
// on the audio thread.
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/AutomationLanesProcessor.h"
#include "engine/nodes/values/tests/LaneRig.h"

#include "engine/model/core/BooleanValueAtom.h"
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
using zrv::core::AutomationLaneNode;

// Makes the nodes, chains, arguments and buffer room first, then runs sixteen blocks inside a
// realtime scope and checks what they left once that scope has closed. A new step that needs heap
// memory has to prepare it above the scope.
TEST(AutomationLanesRealtime, RoutingChainsAndChainSwapsTouchNoHeap)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    zrv::core::ZorvaCoreModule* core = zrv::core::ZorvaCoreModule::instance();
    auto decimal = bench.object<zrv::core::DecimalValueAtom>(core->getDecimalValueAtomClass());
    auto type = bench.object<zrv::core::DecimalValueType>(core->getDecimalValueTypeClass());
    type->setMinRaw(0.0);
    type->setMaxRaw(10.0);
    decimal->setValueTypeRaw(type.get());
    // Only the decimal atom is given a delay here, so one lane's chain runs delayed beside one
    // that was given none.
    decimal->setAutomationPlaybackTimeAlignmentDelayRaw(300);
    auto boolean = bench.object<zrv::core::BooleanValueAtom>(core->getBooleanValueAtomClass());
    auto* decimalNode = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*decimal));
    auto* booleanNode = dynamic_cast<zrv::core::ValueAtomNode*>(&bench.attach(*boolean));
    // dynamic_cast gives null for a node of another type, and the clip and bind below take these
    // pointers as they are.
    ASSERT_NE(decimalNode, nullptr);
    ASSERT_NE(booleanNode, nullptr);

    // With the clock's default of 256 frames a block lasts one beat, so ramp's events fall at the
    // starts of blocks 0 and 2, and those of toggles at the starts of blocks 0 and 1.
    lane_rig::Automation<> ramp;
    ramp.decimal(0.0, 1.0);
    ramp.decimal(2.0, 9.0);
    lane_rig::Automation<zrv::core::BoolAutomationEventTimelineNode> toggles;
    toggles.boolean(0.0, true);
    toggles.boolean(1.0, false);
    const double add = 0.1;
    const double factor = 0.5;
    // The null absolute value leaves row 1 of the clip's content empty; 0.1 goes in row 2 and 0.5
    // in row 3.
    lane_rig::Clip clip(decimalNode, nullptr, &add, &factor);

    zrv::core::TrackAutomationLanesProcessor processor;
    auto* decimalLane = new AutomationLaneNode(nullptr);
    decimalLane->bind(ramp.node.get(), decimalNode);
    auto* booleanLane = new AutomationLaneNode(nullptr);
    booleanLane->bind(toggles.node.get(), booleanNode);
    processor.insertLane(decimalLane, 0);
    processor.insertLane(booleanLane, 1);
    lane_rig::Commands clips;
    lane_rig::Commands arrangement;
    processor.connectInport(0, &clips.port);
    processor.connectInport(1, &arrangement.port);
    processor.refreshProcessCallback();
    // Room for the commands of the whole run, made before it.
    for (uint32_t lane = 0; lane < 3; ++lane)
        decimalLane->getChain()->laneOutport(lane).buffer()->reserve(64);

    // The chain a message will bring, made where the message is prepared.
    auto pack = std::make_unique<AutomationLaneNode::LaneChainArguments>(
        booleanNode,
        std::unique_ptr<zrv::core::AutomationLaneSequencerChainBase>(
            dynamic_cast<zrv::core::AutomationLaneSequencerChainBase*>(booleanNode->createAutomationChain())));
    // Taken before the run, since the message in block 10 trades this chain for the one in pack.
    // The old chain is then owned by pack and freed with it, after the scope.
    zrv::core::AutomationLaneSequencerChainBase* replaced = booleanLane->getChain();
    // A timeline change while playing and a timeline gone, as message 0 brings them.
    lane_rig::Automation<> steady;
    steady.decimal(0.0, 4.0);
    engine::ArgumentsPtr changed = engine::Arguments::makeObject(steady.node.get());
    engine::ArgumentsPtr gone = engine::Arguments::makeObject(nullptr);

    lane_rig::Clock clock;
    {
        // The sends and the handleMessage calls below are measured too, not only the process
        // callback.
        const realtime_kit::RealtimeScope audio("lane routing and chain blocks");
        arrangement.send(ClipEventKind::ArrangementStart, 0);
        for (int32_t block = 0; block < 16; ++block) {
            if (block == 4) {
                clips.send(ClipEventKind::Start, 10, clip.node.get());
                clips.send(ClipEventKind::LaunchPoint, 10, clip.node.get());
            }
            if (block == 8)
                clips.send(ClipEventKind::Stop, 100, clip.node.get());
            if (block == 6)
                decimalLane->handleMessage(zrv::core::automation_lane_messages::kTimelineMessage, changed.get());
            // The order counts: the chain comes in block 10 and the timeline goes in block 11, so
            // the null source checked at the end is that of the new chain.
            if (block == 10)
                booleanLane->handleMessage(zrv::core::automation_lane_messages::kValueAtomMessage, pack.get());
            if (block == 11)
                booleanLane->handleMessage(zrv::core::automation_lane_messages::kTimelineMessage, gone.get());
            if (block == 12)
                arrangement.send(ClipEventKind::ArrangementStop, 50);
            if (block == 14)
                arrangement.send(ClipEventKind::Locate, 0, nullptr, 0, true, 1.0, 1.0);
            // Blocks 0 to 11 play: block 3 starts at beat 3 and its sample 128 is at 3.5. From
            // block 12 on, the samples of a block all stay on its starting beat.
            engine::ProcessCallback::invoke(processor.processCallback(),
                                            &clock.block(static_cast<double>(block), block < 12));
            // The port keeps its commands until cleared, so without this the Start sent in block 4
            // would still be there in block 5.
            clips.clear();
            arrangement.clear();
        }
    }
    EXPECT_EQ(pack->chain.get(), replaced) << "the replaced chain went back in the pack";
    EXPECT_NE(booleanLane->getChain(), replaced);
    EXPECT_EQ(decimalLane->getChain()->getArrangementSource(), steady.node.get());
    EXPECT_EQ(booleanLane->getChain()->getArrangementSource(), nullptr);
    bench.manager().drainOnModelThread();
}

} // namespace
