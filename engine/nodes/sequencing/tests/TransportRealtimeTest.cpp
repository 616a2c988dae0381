// The transport node's block steps, its messages and its reports neither
// allocate, free, lock nor block once the node is built.
#include "engine/nodes/sequencing/tests/TransportRig.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace transport_rig;
using engine::Arguments;

TEST(TransportRealtime, BlocksMessagesAndReportsAreRealtimeSafe)
{
    RigOptions options;
    options.withGroove = true;
    options.withCrossfade = true;
    TransportRig rig(options);
    rig.node().setLoopRegion(&rig.loop);
    rig.loop.start = kBeat / 50;
    rig.loop.length = kBeat / 50;
    rig.groove.values = {true, 0, 0.3f, 1, 0.5f, 0.25f};
    double published[2] = {};
    rig.record.record = published;
    rig.timeSignature.addEvent(10, engine::TimeSignatureEntry{0, kSevenEight, 0, 0, false});
    // Packs made before the scope: making them is the model thread's work.
    std::vector<engine::ArgumentsPtr> packs;
    packs.push_back(Arguments::makeBool(true));  // play
    packs.push_back(Arguments::makeBool(true));  // record
    packs.push_back(Arguments::makeInt(1));      // pre-roll bars
    packs.push_back(Arguments::makeDouble(3.0)); // queued position
    packs.back()->addBool(true);
    packs.push_back(Arguments::makeBool(false)); // stop
    rig.block(1024);
    {
        realtime_kit::RealtimeScope scope("the transport's blocks");
        rig.node().handleMessage(TransportNode::kPreRollBars, packs[2].get());
        rig.node().handleMessage(TransportNode::kRecord, packs[1].get());
        rig.node().handleMessage(TransportNode::kPlayOrStop, packs[0].get());
        for (int i = 0; i < 50; ++i) {
            if (i == 10)
                rig.node().handleMessage(TransportNode::kQueuedPosition, packs[3].get());
            if (i == 10)
                rig.node().handleMessage(TransportNode::kSyncToLink, nullptr);
            rig.block(i % 2 == 0 ? 1024 : 37);
        }
        rig.node().handleMessage(TransportNode::kPlayOrStop, packs[4].get());
        rig.block(256);
    }
    EXPECT_FALSE(rig.reports().empty()) << "the started and stopped reports went through the queue";
}

} // namespace
