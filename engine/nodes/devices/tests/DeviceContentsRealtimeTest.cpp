// A device's contents as the user interface describes them (a sine
// oscillator into the audio proxy-out port), built and played: under the
// realtime sanitizer nothing its non-blocking functions reach while the
// graph is built allocates, and its blocks neither allocate, free, lock nor
// block.
#include "engine/nodes/devices/ProxyPortNodes.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"
#include "engine/nodes/devices/tests/SineDeviceGraph.h"

#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include <gtest/gtest.h>

namespace {

using atom_bench::NodeBench;

TEST(DeviceContentsRealtime, BuildingAndPlayingASineDeviceIsRealtimeSafe)
{
    NodeBench bench;
    // Sleep off, as the end-to-end document's devices have it.
    device_contents_test::SineGraph graph(bench, true, [](NodeBench&, device_contents_test::SineGraph& g) {
        g.contents->setSleepLevelThresholdRaw(-200.0);
    });
    zrv::core::RootGenericModuleNode* node = graph.node;
    ASSERT_NE(node, nullptr);
    ASSERT_NE(dynamic_cast<zrv::core::AudioProxyPortComponentNode*>(graph.out->getNode()), nullptr);
    ASSERT_TRUE(bench.run(*node)); // the first block wires the graph
    {
        realtime_kit::RealtimeScope scope("the sine device's blocks");
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(bench.run(*node));
    }
    const auto* out = static_cast<const engine::AudioBuffer*>(node->getOutport(0)->resolveBuffer());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->samples()[8 * out->mode], 1.0f) << "the sine's peak at sample 8 of a block of whole periods";
    // The proxy-out's list edited as the audio thread applies it: the
    // module finds its proxies again and rewires.
    engine::EngineNode* proxy = graph.out->getNode();
    {
        realtime_kit::RealtimeScope scope("the proxy-out list's edits");
        node->removeFromContainer(zrv::core::GenericModuleNode::kProxyOutPorts, proxy, 0);
        EXPECT_EQ(node->getOutport(0), nullptr);
        (void)bench.run(*node);
        node->insertIntoContainer(zrv::core::GenericModuleNode::kProxyOutPorts, proxy, 0);
        ASSERT_TRUE(bench.run(*node));
    }
    ASSERT_NE(node->getOutport(0), nullptr);
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), graph.sine->getNode()->getOutport(0)->resolveBuffer());
}

} // namespace
