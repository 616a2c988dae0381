// The plug-in device contents node's outputs with real plug-ins in a graph
// on the dummy device, in the engine's process and through the host
// program: dpf's 3BandSplitter fed a 50 Hz sine of peak 10 gives its low
// band (outputs 0/1) to one output chain, held to 4, and its high band
// (outputs 4/5) to another, nearly silent; the device's output is their
// sum. dpf's 3BandEQ with a device of gain 0.25 in its output fx slot: what
// the device hears is the plug-in's output, and the node's outport is the
// device's. The output chains have no devices (an idle chain passes its
// input on); the slot's device is a native device whose contents multiply
// by the gain. The instance, the node and the graph's root are
// PluginDeviceRunRig.h's.

#include "engine/model/core/tests/PluginDeviceRunRig.h"

#include "engine/model/core/devices/DeviceChain.h"
#include "engine/model/core/devices/NativeDevice.h"
#include "engine/model/core/devices/NestedDeviceChain.h"
#include "engine/model/core/devices/NestedDeviceChainSlot.h"
#include "engine/model/core/plugin/PluginMultioutDeviceChainContainer.h"
#include "engine/model/core/plugin/PluginOutputNestedDeviceChain.h"
#include "engine/nodes/devices/DeviceNode.h"
#include "engine/nodes/devices/NestedDeviceChainNodes.h"
#include "engine/nodes/devices/PluginOutputChainNodes.h"

#include "zorva_core/DeviceEnabledValueAtom.h"
#include "zorva_core/PluginMultioutDeviceChainContainerClass.h"
#include "zorva_core/PluginOutputNestedDeviceChainClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/graph/ComponentNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using base::core::SmartPtr;
using zrv::core::PluginDeviceContentsNode;
using namespace zrv::core_test::plugin_run;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// A device chain of no devices.
SmartPtr<zrv::core::DeviceChain> emptyChain(atom_bench::NodeBench& bench)
{
    auto chain = bench.object<zrv::core::DeviceChain>(core()->getDeviceChainClass());
    chain->setPositionOfFirstInstrumentRaw(-1);
    return chain;
}

// An output chain of no devices on the plug-in's channels left and right.
struct OutputChain {
    OutputChain(atom_bench::NodeBench& bench, int32_t left, int32_t right)
        : model(
              bench.object<zrv::core::PluginOutputNestedDeviceChain>(core()->getPluginOutputNestedDeviceChainClass())),
          chain(emptyChain(bench))
    {
        model->setDeviceChainRaw(chain.get());
        model->setActiveRaw(true);
        model->setOutputIndicesRaw(std::vector<int32_t>{left, right});
    }
    // The stereo input the container copies the channels into.
    const engine::AudioOutport* input() const
    {
        return dynamic_cast<zrv::core::PluginOutputNestedDeviceChainNode&>(*model->getNode()).containerInput();
    }

    SmartPtr<zrv::core::PluginOutputNestedDeviceChain> model;
    SmartPtr<zrv::core::DeviceChain> chain;
};

// Contents that multiply the stereo input by a gain.
class GainContents final : public zrv::core::ComponentNode {
public:
    explicit GainContents(float gain) : ComponentNode(nullptr), mGain(gain) {}
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOut : nullptr;
    }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            (void)mIn.connect(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&GainContents::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        const engine::AudioBuffer& in = engine::audioOrSilence(mIn, *engine::silentOutport(2));
        engine::AudioBuffer& out = *mOut.buffer();
        const int32_t frames = std::clamp(time->frames, 0, kBlock);
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < 2; ++c)
                out.samples()[i * 2 + c] = in.samples()[i * in.mode + c % static_cast<int32_t>(in.channels)] * mGain;
        out.mode = 2;
    }

private:
    float mGain;
    engine::AudioInport mIn;
    engine::AudioOutport mOut{kBlock, 2};
};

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
        node.setOutputChainsNode(&chains);
        node.handleMessage(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, 1).get());
    }
    void graph(PluginRoot& root) override
    {
        mSine.setLevel(10.0f);
        root.probe(kLowInput, low.input());
        root.probe(kHighInput, high.input());
    }
    void graphStopped() override { container->removeAllNestedDeviceChains(); }

    OutputChain low{mBench, 0, 1};
    OutputChain high{mBench, 4, 5};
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
        nested->setDeviceChainRaw(chain.get());
        nested->setActiveRaw(true);
        slot->setNestedDeviceChainRaw(nested.get());
        node.embedOutputFxSlot(slot.get());
        enabled->setValueRaw(true);
        device->setEnabledRaw(enabled.get());
        device->setEffectiveActiveRaw(true);
        device->setHasAudioOutputRaw(true);
        chain->insertPlaybackDevice(device.get(), 0);
        engine::ArgumentsPtr contents = engine::Arguments::makeObject(new GainContents(kGain));
        device->getNode()->handleMessage(zrv::core::DeviceNode::kContentsMessage, contents.get());
        node.handleMessage(m::kMainInputChannelsMessage, engine::Arguments::makeIntPair(0, 1).get());
    }
    void graph(PluginRoot& root) override
    {
        mSine.setLevel(0.5f);
        root.probe(kPluginOutput, &mNode->audioOutport());
    }
    // The node owns the slot's node and so the chain's: they go before the
    // slot's objects, the chain's devices leaving first.
    void graphStopped() override { chain->removeAllPlaybackDevices(); }
    void TearDown() override
    {
        RealPluginOnTheDummyDevice::TearDown();
        EXPECT_EQ(slot->getNode(), nullptr) << "the node took the slot's node with it";
        // The chain's objects forget the nodes that went with it, as the
        // engine's disposal of a subtree leaves them alone.
        nested->setNode(nullptr);
        chain->setNode(nullptr);
    }

    SmartPtr<zrv::core::NestedDeviceChainSlot> slot =
        mBench.object<zrv::core::NestedDeviceChainSlot>(core()->getNestedDeviceChainSlotClass());
    SmartPtr<zrv::core::NestedDeviceChain> nested =
        mBench.object<zrv::core::NestedDeviceChain>(core()->getNestedDeviceChainClass());
    SmartPtr<zrv::core::DeviceChain> chain = emptyChain(mBench);
    SmartPtr<zrv::core::NativeDevice> device = mBench.object<zrv::core::NativeDevice>(core()->getNativeDeviceClass());
    SmartPtr<zrv::core::DeviceEnabledValueAtom> enabled =
        mBench.object<zrv::core::DeviceEnabledValueAtom>(core()->getDeviceEnabledValueAtomClass());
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
