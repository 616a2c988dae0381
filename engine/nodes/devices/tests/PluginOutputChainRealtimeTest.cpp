// A plug-in's output chains: the container's blocks (loud, silent and quiet
// outputs, chains without a valid pair), the channel pair messages with
// their resets, and the sources set each block neither allocate, free, lock
// nor block once the nodes are built.
#include "engine/nodes/devices/tests/PluginOutputChainRig.h"

#include "engine/nodes/devices/PluginOutputChainMessages.h"

#include "engine/graph/Arguments.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

TEST(PluginOutputChainRealtime, TheContainersBlocksAndPairMessagesAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    engine::setCurrentEngineBlockSize(kFrames);
    NodeBench bench;
    FakeOutputs context(6);
    OutputChain one(bench, {0, 1}, 2.0f);
    OutputChain two(bench, {2}, 0.5f);
    OutputChain unfed(bench, {7, 8});
    Outputs outputs(bench);
    outputs.add(one);
    outputs.add(two);
    outputs.add(unfed);
    const float levels[] = {10.0f, 0.25f, kBelowThreshold, 0.0f};
    for (int32_t block = 0; block < 4; ++block)
        (void)outputs.run(bench, &context);

    std::vector<engine::ArgumentsPtr> pairs;
    for (const auto& [left, right] : {std::pair{-1, -1}, std::pair{4, 5}, std::pair{0, 1}, std::pair{3, 3}})
        pairs.push_back(engine::Arguments::makeIntPair(left, right));
    PluginOutputNestedDeviceChainNode* node = one.node();
    {
        realtime_kit::RealtimeScope scope("the output chains' blocks");
        for (int32_t block = 0; block < 200; ++block) {
            const auto k = static_cast<size_t>(block);
            for (size_t c = 0; c < 6; ++c)
                context.set(c, levels[(k / 10 + c) % 4]);
            if (block % 25 == 3)
                node->handleMessage(zrv::core::plugin_output_chain_messages::kOutputChannelsMessage,
                                    pairs[k / 25 % pairs.size()].get());
            (void)outputs.run(bench, block % 50 == 49 ? nullptr : &context);
        }
    }
    EXPECT_EQ(outputs.node->chains().size(), 3u);
}

} // namespace
