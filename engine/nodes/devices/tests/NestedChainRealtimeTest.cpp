// A parallel container of nested chains: its blocks (notes routed into the
// dedicated inputs, audio summed), the chains' messages (active, channels,
// input delays with their stores) and its child edits neither allocate,
// free, lock nor block once the nodes are built.
#include "engine/nodes/devices/tests/NestedChainRig.h"

#include "engine/nodes/devices/DeviceNode.h"

#include "testing/realtime/RealtimeKit.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;

TEST(NestedChainRealtime, TheParallelContainersBlocksMessagesAndEditsAreRealtimeSafe)
{
    base::core::initPoolAllocator();
    NodeBench bench;
    Device a(bench, true, true, 0, true, 2.0f, 0.0f);
    Device b(bench, true, true, 0, true, 0.5f, 0.0f);
    Nested one(bench, true, 0, -1);
    Nested two(bench, true, -1, 3);
    Parallel parallel(bench);
    parallel.add(one);
    parallel.add(two);
    one.add(a);
    two.add(b);
    engine::AudioOutport& in = bench.audio(2);
    engine::EventOutport& notes = bench.events(12);
    fill(in, 256, 0.25f);
    parallel.node->connectInport(0, &in);
    parallel.node->connectInport(1, &notes);
    const auto run = [&](int32_t block) {
        clearNotes(notes);
        for (int32_t i = 0; i < 8; ++i)
            pushOn(notes, (block + i) % 2, 40 + i);
        (void)bench.run(*parallel.node);
    };
    for (int32_t block = 0; block < 8; ++block)
        run(block);

    NestedDeviceChainNode* node = two.node();
    std::vector<engine::ArgumentsPtr> bools;
    for (const bool v : {false, true})
        bools.push_back(engine::Arguments::makeBool(v));
    std::vector<engine::ArgumentsPtr> channels;
    for (const int32_t c : {-1, 1, 5})
        channels.push_back(engine::Arguments::makeInt(c));
    std::vector<engine::ArgumentsPtr> delays;
    for (const int32_t d : {96, 0})
        delays.push_back(engine::ArgumentsPtr(new zrv::core::DeviceDelayArguments(d)));
    {
        realtime_kit::RealtimeScope scope("the parallel container's blocks");
        for (int32_t block = 0; block < 200; ++block) {
            const auto k = static_cast<size_t>(block);
            if (block % 20 == 5)
                node->handleMessage(NestedDeviceChainNode::kActiveMessage, bools[k / 20 % 2].get());
            if (block % 30 == 7)
                node->handleMessage(NestedDeviceChainNode::kFilterNoteChannelMessage, channels[k / 30 % 3].get());
            if (block % 30 == 9)
                node->handleMessage(NestedDeviceChainNode::kOverrideNoteChannelMessage, channels[k / 30 % 3].get());
            if (block % 100 == 50)
                node->handleMessage(NestedDeviceChainNode::kCompensationLatencyMessage, delays[k / 100 % 2].get());
            if (block == 120)
                node->handleMessage(NestedDeviceChainNode::kHasDedicatedNoteInputMessage, bools[0].get());
            if (block == 60)
                parallel.node->removeChild(ParallelNestedDeviceChainContainerNode::kChainContainer, node, 1);
            if (block == 80)
                parallel.node->addChild(ParallelNestedDeviceChainContainerNode::kChainContainer, node, 1);
            run(block);
        }
    }
    EXPECT_EQ(parallel.node->chains().size(), 2u);
    EXPECT_EQ(parallel.node->droppedNoteCount(), 0u);
}

} // namespace
