// The event sequencers' blocks, commands, loop wraps, ramps and
// re-evaluations neither allocate, free, lock nor block once they are built.
#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/sequencing/FloatAutomation.h"
#include "engine/nodes/sequencing/tests/SequencerRig.h"

#include "engine/io/audio/Engine.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using namespace sequencer_rig;

// Plays a looped float clip and a plain enum timeline for 200 blocks of 128 samples, with
// commands, one edit and a follower of the curve, inside a single realtime scope. Nodes,
// processors and the edit's argument are built before the scope opens, because building them may
// allocate.
TEST(EventSequencerRealtime, PlayingStoppingLoopingAndEditsAreRealtimeSafe)
{
    engine::buildCurveTable();
    BlockClock clock(128);
    auto markers = loopSource(0.0, 0.5);
    auto* events = new zrv::core::FloatAutomationEventTimelineNode(nullptr, nullptr, nullptr);
    events->initialize();
    // The events lie 1/64 beat apart, so the last one, at 39/64, is past the loop's end at 0.5.
    // The values cycle from -0.5 to 0.5.
    for (int i = 0; i < 40; ++i)
        events->addChild(0, new zrv::core::DecimalValueEventNode(nullptr, {i / 64.0, 0.0}, i % 3, 0.25 * (i % 5 - 2)),
                         events->getRowSize(0));
    zrv::core::ClipAutomationTimelineNode::Links links;
    links.events = events;
    links.clipCueMarkers = markers.get();
    zrv::core::ClipAutomationTimelineNode clip(nullptr, links);
    TimelineRig<zrv::core::EnumAutomationEventTimelineNode> steps;
    for (int i = 0; i < 20; ++i)
        steps.integer(i / 32.0, i);

    Commands commands;
    zrv::core::FloatAutomationEventSequencerProcessor curve;
    zrv::core::EnumAutomationEventSequencerProcessor enumerated;
    commands.connect(curve);
    commands.connect(enumerated);
    zrv::core::FloatAutomationInterpolator follower;
    const engine::ArgumentsPtr value = engine::Arguments::makeDouble(0.5);
    auto* edited = static_cast<zrv::core::EventNode*>(events->getChild(0, 3));
    {
        realtime_kit::RealtimeScope scope("the sequencers' blocks");
        int64_t start = 0;
        for (int block = 0; block < 200; ++block, start += 128 * clock.step) {
            // Cleared first, so a start sent in block 0 is not taken again in block 1. In each
            // round of 50, block 40 stops and block 45 locates.
            commands.clear();
            if (block % 50 == 0) {
                commands.start(&clip, 0.0, 5 << 8);
                commands.start(steps.node.get(), 0.0, 5 << 8);
            }
            if (block % 50 == 40)
                commands.stop(7 << 8);
            if (block % 50 == 45)
                commands.send(engine::ClipEventKind::Locate, 0, 0.2, 0.0, steps.node.get());
            // The message is handled inside the scope, so the edit itself is held to the realtime
            // rule too.
            if (block == 20)
                edited->handleMessage(zrv::core::DecimalValueEventNode::kValueMessage, value.get());
            engine::BlockTimeInfo& time = clock.block(start);
            curve.process(&time);
            enumerated.process(&time);
            follower.beginBlock();
            for (int32_t s = 0; s < 128; ++s) {
                // Repeated until it returns false, so several events at one sample are taken
                // before the follower advances.
                while (follower.consume(&curve.output(), s)) {}
                follower.advance(1);
            }
        }
    }
    EXPECT_GT(curve.output().getCapacity(), 0);
}

} // namespace
