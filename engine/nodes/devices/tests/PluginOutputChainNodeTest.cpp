// A plug-in's output chains on the node bench, fed from the output channel
// buffers of a fake audio context: which chains are fed and run, the clamp
// and the silence rule at their inputs, the sum and its silence flag, the
// channel pair that the model sends, and the proxy port nodes' types and
// idle buffers.
#include "engine/nodes/devices/tests/PluginOutputChainRig.h"

#include "engine/nodes/devices/PluginOutputChainMessages.h"
#include "engine/nodes/devices/PluginOutputChainNodes.h"
#include "engine/nodes/devices/ProxyPortNodes.h"

#include "engine/model/core/plugin/PluginRootGenericModule.h"

#include "engine/model/core/devices/ProxyInPortComponent.h"
#include "zorva_core/PluginRootGenericModuleClass.h"
#include "zorva_core/ProxyInPortComponentClass.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace device_chain_test;
using atom_bench::NodeBench;
using zrv::core::PluginOutputNestedDeviceChainNode;

void markBuffer(engine::AudioBuffer& buffer, float value)
{
    for (int32_t i = 0; i < kFrames * 2; ++i)
        buffer.samples()[i] = value;
    buffer.mode = 2;
}

class PluginOutputChainNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator();
        engine::setCurrentEngineBlockSize(kFrames);
    }
};

// Channels 0/1 peak at +-10, channel 2 stays below 2^-23, channel 3 at 0.5.
TEST_F(PluginOutputChainNodeTest, EachChainTakesItsChannelsClampedOrSilenced)
{
    constexpr float kMark = 7.0f; // what a chain's input held before the block
    struct Case {
        const char* name;
        std::vector<int32_t> indices;
        bool fed;
        float first[2]; // the chain's input at frame 0, left and right
        float last[2];  // at the last frame
        bool constantZero;
    };
    const Case cases[] = {
        {"beyond the outputs", {4, 5}, false, {kMark, kMark}, {kMark, kMark}, false},
        {"right beyond the outputs", {3, 4}, false, {kMark, kMark}, {kMark, kMark}, false},
        {"no indices (-1)", {}, false, {kMark, kMark}, {kMark, kMark}, false},
        {"negative", {-1, 1}, false, {kMark, kMark}, {kMark, kMark}, false},
        {"a peak of 10 clamped to 4", {0, 1}, true, {4.0f, -4.0f}, {-4.0f, 4.0f}, false},
        {"the pair swapped", {1, 0}, true, {-4.0f, 4.0f}, {4.0f, -4.0f}, false},
        {"below 2^-23: a constant zero block", {2, 2}, true, {0.0f, 0.0f}, {0.0f, 0.0f}, true},
        {"a mono output on both sides", {3}, true, {0.5f, 0.5f}, {-0.5f, -0.5f}, false},
        {"loud left, quiet right: clamped, not silenced",
         {0, 2},
         true,
         {4.0f, kBelowThreshold},
         {-4.0f, -kBelowThreshold},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeBench bench;
        FakeOutputs context(4);
        context.set(0, 10.0f);
        context.set(1, -10.0f);
        context.set(2, kBelowThreshold);
        context.set(3, 0.5f);
        OutputChain chain(bench, c.indices);
        Outputs outputs(bench);
        outputs.add(chain);
        ASSERT_NE(chain.node(), nullptr);
        ASSERT_NE(chain.node()->containerInput(), nullptr);
        markBuffer(*chain.node()->containerInput()->buffer(), kMark);
        ASSERT_TRUE(outputs.run(bench, &context));

        const engine::AudioBuffer& input = chain.input();
        for (uint32_t side = 0; side < 2; ++side) {
            EXPECT_FLOAT_EQ(sampleOf(input, 0, side), c.first[side]) << "side " << side;
            EXPECT_FLOAT_EQ(sampleOf(input, kFrames - 1, side), c.last[side]) << "side " << side;
        }
        EXPECT_EQ(input.isConstant(), c.constantZero);
        EXPECT_EQ(chain.node()->audioInputActive(), c.fed && !c.constantZero);
        if (!c.fed) {
            EXPECT_FALSE(chain.node()->ran()) << "not run";
            EXPECT_TRUE(outputs.node->silent());
            EXPECT_TRUE(outputs.sum->isConstant()) << "the sum stays a constant zero block";
            EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), 0.0f);
            continue;
        }
        // The test device passes its input on (gain 1): the sum is the input.
        EXPECT_TRUE(chain.node()->ran());
        EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), c.first[0]);
        EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, kFrames - 1, 1), c.last[1]);
        if (!c.constantZero) {
            EXPECT_FALSE(outputs.node->silent());
        }
    }
}

TEST_F(PluginOutputChainNodeTest, TheChainsAreSummedAndSilenceIsReported)
{
    NodeBench bench;
    FakeOutputs context(4);
    OutputChain doubled(bench, {0, 1}, 2.0f);
    OutputChain halved(bench, {2, 3}, 0.5f);
    OutputChain unfed(bench, {6, 7}, 100.0f);
    Outputs outputs(bench);
    outputs.add(doubled);
    outputs.add(halved);
    outputs.add(unfed);
    context.set(0, 0.25f);
    context.set(1, 0.125f);
    context.set(2, 1.0f);
    context.set(3, 2.0f);
    ASSERT_TRUE(outputs.run(bench, &context));
    EXPECT_FALSE(outputs.node->silent());
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), 0.25f * 2.0f + 1.0f * 0.5f);
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 1), 0.125f * 2.0f + 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, kFrames - 1, 1), -(0.125f * 2.0f + 2.0f * 0.5f));

    // Only one chain sounds: the sum is its output alone.
    context.set(0, 0.0f);
    context.set(1, 0.0f);
    ASSERT_TRUE(outputs.run(bench, &context));
    EXPECT_FALSE(outputs.node->silent());
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), 0.5f);

    // Chain switched off: the one that sounded adds nothing, the other
    // writes zeros sample by sample (not a constant block: not silent).
    halved.model->applyActive(false);
    ASSERT_TRUE(outputs.run(bench, &context));
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), 0.0f);
    EXPECT_FALSE(outputs.node->silent());
    doubled.model->applyActive(false);
    ASSERT_TRUE(outputs.run(bench, &context));
    EXPECT_TRUE(outputs.node->silent()) << "no chain ran";
    EXPECT_TRUE(outputs.sum->isConstant());

    // Sound again.
    doubled.model->applyActive(true);
    context.set(0, 0.5f);
    ASSERT_TRUE(outputs.run(bench, &context));
    EXPECT_FALSE(outputs.node->silent());
    EXPECT_FLOAT_EQ(sampleOf(*outputs.sum, 0, 0), 1.0f);

    // Without a context no chain is fed: silence.
    ASSERT_TRUE(outputs.run(bench, nullptr));
    EXPECT_TRUE(outputs.node->silent());
    EXPECT_TRUE(outputs.sum->isConstant());
}

TEST_F(PluginOutputChainNodeTest, ThereIsNoCallbackWithoutChains)
{
    NodeBench bench;
    FakeOutputs context(2);
    OutputChain chain(bench, {0, 1});
    Outputs outputs(bench);
    EXPECT_FALSE(outputs.run(bench, &context));
    EXPECT_FALSE(outputs.node->isRunning());
    outputs.add(chain);
    context.set(0, 0.5f);
    context.set(1, 0.5f);
    EXPECT_TRUE(outputs.run(bench, &context));
    EXPECT_TRUE(outputs.node->isRunning());
    outputs.model->removeAllNestedDeviceChains();
    EXPECT_FALSE(outputs.run(bench, &context));
    EXPECT_FALSE(outputs.node->isRunning());
}

// Applied through the model (the bench applies at once), the indices reach
// the node as its channel pair; a left of -1 resets the chain.
TEST_F(PluginOutputChainNodeTest, TheModelSendsTheChannelPair)
{
    NodeBench bench;
    FakeOutputs context(8);
    for (size_t c = 0; c < 8; ++c)
        context.set(c, 0.25f);
    OutputChain chain(bench, {1, 3});
    Outputs outputs(bench);
    outputs.add(chain);
    PluginOutputNestedDeviceChainNode* node = chain.node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->leftOutput(), 1) << "made from the stored indices";
    EXPECT_EQ(node->rightOutput(), 3);

    struct Case {
        const char* name;
        std::vector<int32_t> indices;
        int32_t left;
        int32_t right;
    };
    const Case cases[] = {
        {"a pair", {2, 5}, 2, 5},
        {"one index", {6}, 6, 6},
        {"the pair reversed", {5, 2}, 5, 2},
        {"three indices: none", {1, 2, 3}, -1, -1},
        {"back to a pair", {0, 1}, 0, 1},
        {"none", {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(outputs.run(bench, &context));
        const bool ranBefore = node->ran();
        chain.model->applyOutputIndices(c.indices);
        EXPECT_EQ(chain.model->getOutputIndices(), c.indices);
        EXPECT_EQ(node->leftOutput(), c.left);
        EXPECT_EQ(node->rightOutput(), c.right);
        if (c.left == -1) {
            EXPECT_TRUE(ranBefore);
            EXPECT_FALSE(node->ran()) << "reset";
        }
        ASSERT_TRUE(outputs.run(bench, &context));
        EXPECT_EQ(node->ran(), c.left != -1);
    }

    // Message 7 with an object is the chain's mixer, as for every chain:
    // the pair stays.
    chain.model->applyOutputIndices({4, 4});
    engine::ArgumentsPtr noMixer = engine::Arguments::makeObject(nullptr);
    node->handleMessage(zrv::core::plugin_output_chain_messages::kOutputChannelsMessage, noMixer.get());
    EXPECT_EQ(node->leftOutput(), 4);
    EXPECT_EQ(node->rightOutput(), 4);
    engine::ArgumentsPtr one = engine::Arguments::makeInt(2);
    node->handleMessage(zrv::core::plugin_output_chain_messages::kOutputChannelsMessage, one.get());
    EXPECT_EQ(node->leftOutput(), 4) << "one Int32 is no pair, and no mixer";
    EXPECT_EQ(node->mixer(), nullptr);
}

TEST_F(PluginOutputChainNodeTest, ThePluginRootModuleNeverSleepsOnItsOwn)
{
    NodeBench bench;
    auto root = bench.object<zrv::core::PluginRootGenericModule>(core()->getPluginRootGenericModuleClass());
    auto* node = dynamic_cast<zrv::core::PluginRootGenericModuleNode*>(&bench.attach(*root));
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->canSleep());
    (void)bench.run(*node);
    EXPECT_EQ(node->getSleepState(), zrv::core::RootGenericModuleNode::kAwake);
}

// Audio of one or two channels makes an audio proxy, notes (and, in, note
// triggers) a notes proxy; four or eight channels, or no port, no node. An
// audio proxy whose source goes reads the shared silent buffer again.
TEST_F(PluginOutputChainNodeTest, AProxyPortNodeFollowsItsTypeAndFallsBackToSilence)
{
    NodeBench bench;
    auto component = bench.object<zrv::core::ProxyInPortComponent>(core()->getProxyInPortComponentClass());
    struct Case {
        const char* name;
        uint32_t type;
        bool in;
        bool audio;
        bool notes;
    };
    const Case cases[] = {
        {"mono in", 0, true, true, false},
        {"stereo in", 1, true, true, false},
        {"four channels in", 2, true, false, false},
        {"eight channels in", 3, true, false, false},
        {"notes in", 12, true, false, true},
        {"note triggers in", 14, true, false, true},
        {"note triggers out", 14, false, false, false},
        {"notes out", 12, false, false, true},
        {"stereo out", 1, false, true, false},
        {"no port", engine::kNoPortType, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto node = zrv::core::makeProxyPortNode(component.get(), c.type, c.in);
        EXPECT_EQ(dynamic_cast<zrv::core::AudioProxyPortComponentNode*>(node.get()) != nullptr, c.audio);
        EXPECT_EQ(dynamic_cast<zrv::core::NotesProxyPortComponentNode*>(node.get()) != nullptr, c.notes);
        if (!c.audio)
            continue;
        const uint32_t channels = c.type == 0 ? 1 : 2;
        const void* silent = engine::silentOutport(channels)->resolveBuffer();
        EXPECT_EQ(node->getOutport(0)->resolveBuffer(), silent);
        engine::AudioOutport& source = bench.audio(channels);
        node->connectInport(0, &source);
        EXPECT_EQ(node->getOutport(0)->resolveBuffer(), source.ownBuffer());
        node->connectInport(0, nullptr);
        EXPECT_EQ(node->getOutport(0)->resolveBuffer(), silent) << "the shared silent buffer at the next read";
    }
}

} // namespace
