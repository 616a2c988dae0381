// The plug-in device contents node's outputs with real plug-ins in a graph
// on the dummy device, in the engine's process and through the host
// program: dpf's 3BandSplitter fed a 50 Hz sine of peak 10 gives its low
// band (outputs 0/1) to one output chain, held to 4, and its high band
// (outputs 4/5) to another, nearly silent; the device's output is their
// sum. dpf's 3BandEQ with a device of gain 0.25 in its output fx slot: what
// the device hears is the plug-in's output, and the node's outport is the
// device's. The chains and their devices (test contents of a known gain)
// are the device node tests' rigs; the instance, the node and the graph's
// root are PluginDeviceRunRig.h's.

#include "engine/model/core/tests/PluginDeviceRunRig.h"

#include "engine/nodes/devices/tests/DeviceChainRig.h"
#include "engine/nodes/devices/tests/NestedChainRig.h"
#include "engine/nodes/devices/tests/PluginOutputChainRig.h"

#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"

#include "zorva_core/NestedDeviceChainSlotClass.h"
#include "zorva_core/PluginMultioutDeviceChainContainerClass.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using base::core::SmartPtr;
using device_chain_test::core;
using device_chain_test::Device;
using device_chain_test::Nested;
using device_chain_test::OutputChain;
using zrv::core::PluginDeviceContentsNode;
using namespace zrv::core_test::plugin_run;

constexpr const char* kSplitter = "/usr/lib/vst/3BandSplitter-vst.so";
constexpr const char* kEqualizer = "/usr/lib/vst/3BandEQ-vst.so";
// Blocks for the plug-in's filters to settle, and to measure over.
constexpr int64_t kSettle = 40;
constexpr int64_t kMeasure = 40;

// The plug-in of plugin() loaded where the parameter says, its context on a
// new node, the node in the graph on the running dummy device, fed by a
// sine. prepare runs on the initialised node before the context is
// attached, graph before the device starts, graphStopped once it stopped,
// before the node goes.
class RealPluginOnTheDummyDevice : public ::testing::TestWithParam<Where>,
                                   protected PluginInstanceRig,
                                   protected DummyDeviceRig {
protected:
    virtual const char* plugin() const = 0;
    virtual void prepare(PluginDeviceContentsNode&) {}
    virtual void graph(PluginRoot&) {}
    virtual void graphStopped() {}

    void SetUp() override
    {
        if (!std::filesystem::exists(plugin()))
            GTEST_SKIP() << plugin() << " is not installed";
        ASSERT_NO_FATAL_FAILURE(
            loadPlugin(plugin(), GetParam().inProcess, [this](PluginDeviceContentsNode& node) { prepare(node); }));
        startDummyDevice(*mNode, &mSine);
        graph(*mRoot);
    }
    void TearDown() override
    {
        stopDummyDevice();
        graphStopped();
        releasePlugin();
    }
    bool runBlocks(int64_t n) const { return mRoot->runBlocks(n); }

    SineNode mSine{50.0};
};

class SplitterOutputChains : public RealPluginOnTheDummyDevice {
protected:
    static constexpr int32_t kLowInput = 0;
    static constexpr int32_t kHighInput = 1;

    const char* plugin() const override { return kSplitter; }
    void prepare(PluginDeviceContentsNode& node) override
    {
        auto& chains = dynamic_cast<zrv::core::PluginMultioutDeviceChainContainerNode&>(mBench.attach(*container));
        container->insertNestedDeviceChain(low.model.get(), 0);
        container->insertNestedDeviceChain(high.model.get(), 1);
        low.addDevice();
        high.addDevice();
        node.setOutputChainsNode(&chains);
        node.handleMessage(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, 1).get());
    }
    void graph(PluginRoot& root) override
    {
        mSine.setLevel(10.0f);
        // The stereo inputs the container copies the channels into.
        root.probe(kLowInput, low.node()->containerInput());
        root.probe(kHighInput, high.node()->containerInput());
    }
    void graphStopped() override { container->removeAllNestedDeviceChains(); }

    // Each over a device of gain 1, which passes its input on.
    OutputChain low{mBench, {0, 1}};
    OutputChain high{mBench, {4, 5}};
    SmartPtr<zrv::core::PluginMultioutDeviceChainContainer> container =
        mBench.object<zrv::core::PluginMultioutDeviceChainContainer>(
            core()->getPluginMultioutDeviceChainContainerClass());
};

TEST_P(SplitterOutputChains, TheLowBandReachesItsChainHeldToFourAndTheSumIsTheOutput)
{
    ASSERT_TRUE(runBlocks(kSettle));
    (void)mRoot->takeMaxPeak();
    (void)mRoot->takeProbePeak(kLowInput);
    (void)mRoot->takeProbePeak(kHighInput);
    ASSERT_TRUE(runBlocks(kMeasure));
    const float lowPeak = mRoot->takeProbePeak(kLowInput);
    const float highPeak = mRoot->takeProbePeak(kHighInput);
    const float outPeak = mRoot->takeMaxPeak();
    EXPECT_FLOAT_EQ(lowPeak, 4.0f) << "the low band of a peak of 10, held to 4";
    EXPECT_LT(highPeak, 1.0f) << "a 50 Hz sine hardly reaches the high band";
    // The chains pass their inputs on: the output is their sum.
    EXPECT_GE(outPeak, 4.0f - highPeak);
    EXPECT_LE(outPeak, 4.0f + highPeak);
    EXPECT_FALSE(mRoot->nonFinite());
}

class EqualizerOutputFxSlot : public RealPluginOnTheDummyDevice {
protected:
    static constexpr int32_t kPluginOutput = 0;
    static constexpr float kGain = 0.25f;

    const char* plugin() const override { return kEqualizer; }
    void prepare(PluginDeviceContentsNode& node) override
    {
        slot->setNestedDeviceChainRaw(fx.model.get());
        node.embedOutputFxSlot(slot.get());
        fx.add(device);
        node.handleMessage(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, 1).get());
    }
    void graph(PluginRoot& root) override
    {
        mSine.setLevel(0.5f);
        root.probe(kPluginOutput, &mNode->audioOutport());
    }
    // The node owns the slot's node and so the chain's: they go before the
    // slot's objects, the chain's devices leaving first.
    void graphStopped() override { fx.chain->removeAllPlaybackDevices(); }
    void TearDown() override
    {
        RealPluginOnTheDummyDevice::TearDown();
        EXPECT_EQ(slot->getNode(), nullptr) << "the node took the slot's node with it";
        // The chain's objects forget the nodes that went with it, as the
        // engine's disposal of a subtree leaves them alone.
        fx.model->setNode(nullptr);
        fx.chain->setNode(nullptr);
    }

    SmartPtr<zrv::core::NestedDeviceChainSlot> slot =
        mBench.object<zrv::core::NestedDeviceChainSlot>(core()->getNestedDeviceChainSlotClass());
    Nested fx{mBench};
    Device device{mBench, true, false, 0, true, kGain};
};

TEST_P(EqualizerOutputFxSlot, TheSlotsDevicePlaysThePluginsOutputAtTheNodesOutport)
{
    ASSERT_NE(mNode->outputFxSlotNode(), nullptr);
    ASSERT_TRUE(runBlocks(kSettle));
    (void)mRoot->takeMaxPeak();
    (void)mRoot->takeProbePeak(kPluginOutput);
    ASSERT_TRUE(runBlocks(kMeasure));
    const float pluginPeak = mRoot->takeProbePeak(kPluginOutput);
    const float outPeak = mRoot->takeMaxPeak();
    ASSERT_GT(pluginPeak, 0.1f) << "the equalizer passes the sine";
    EXPECT_NEAR(outPeak, kGain * pluginPeak, 0.02f * pluginPeak) << "the device's gain on the plug-in's output";
    EXPECT_FALSE(mRoot->nonFinite());
}

INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, SplitterOutputChains,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);
INSTANTIATE_TEST_SUITE_P(InAndOutOfProcess, EqualizerOutputFxSlot,
                         ::testing::Values(Where{"InProcess", true}, Where{"HostProgram", false}), whereName);

} // namespace
