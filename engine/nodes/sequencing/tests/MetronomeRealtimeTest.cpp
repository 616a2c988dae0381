// The groove node read by the transport and the metronome's blocks and
// messages neither allocate, free, lock nor block once the nodes are built:
// clicks of every kind, the alignment delay, the accent, stopping and the
// pre-roll preference included.
#include "engine/nodes/sequencing/tests/GrooveRig.h"
#include "engine/nodes/sequencing/tests/MetronomeRig.h"

#include "engine/model/engine_configuration/EngineSettings.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::Arguments;
using transport_rig::TransportNode;
using zrv::core::MetronomeProcessor;

TEST(MetronomeRealtime, GrooveAndMetronomeBlocksAndMessagesAreRealtimeSafe)
{
    namespace settings = zrv::engine_configuration::settings;
    atom_bench::NodeBench bench;
    groove_rig::GrooveRig groove(bench, {true, 1, 0.5, 1, 0.5, 0.25});
    transport_rig::RigOptions options = metronome_rig::benchTransport();
    options.grooveSource = groove.node;
    metronome_rig::MetronomeRig m(bench, {true, -6.0, true, 300}, true, options);
    std::vector<engine::ArgumentsPtr> packs;
    packs.push_back(Arguments::makeInt(5000));    // delay
    packs.push_back(Arguments::makeDouble(-3.0)); // level
    packs.push_back(Arguments::makeBool(false));  // play ticks off
    packs.push_back(Arguments::makeBool(false));  // stop / disable
    packs.push_back(Arguments::makeBool(true));   // play / enable
    packs.push_back(Arguments::makeInt(1));       // pre-roll bars
    settings::alwaysPlayMetronomeDuringPreRoll.store(true);
    {
        realtime_kit::RealtimeScope scope("the groove's and the metronome's blocks");
        zrv::core::MetronomeNode& node = *m.node;
        for (int i = 0; i < 400; ++i) {
            if (i == 100)
                node.handleMessage(MetronomeProcessor::kAlignmentMessage, packs[0].get());
            if (i == 150)
                node.handleMessage(MetronomeProcessor::kLevelMessage, packs[1].get());
            if (i == 200)
                node.handleMessage(MetronomeProcessor::kPlayTicksMessage, packs[2].get());
            if (i == 250) {
                m.rig.node().handleMessage(TransportNode::kPlayOrStop, packs[3].get());
                node.handleMessage(MetronomeProcessor::kEnabledMessage, packs[3].get());
            }
            if (i == 300) {
                m.rig.node().handleMessage(TransportNode::kPreRollBars, packs[5].get());
                m.rig.node().handleMessage(TransportNode::kPlayOrStop, packs[4].get());
            }
            engine::BlockTimeInfo& time = m.rig.block(i % 3 == 0 ? 1024 : 37);
            engine::ProcessCallback::invoke(node.processCallback(), &time);
        }
    }
    settings::alwaysPlayMetronomeDuringPreRoll.store(false);
    EXPECT_EQ(m.node->processor().droppedClicks(), 0u);
}

} // namespace
