// The plug-in device contents and their node on the node bench, with a
// recording host proxy whose audio contexts count the plug-in's calls: what a
// load gives the node, the unload, restart and value-list handshakes, a host
// death, the window flag, and a parameter's change reaching the plug-in's
// change list. The host's replies are given by calling the contents' reply
// routines, as their device actions do.
#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/tests/PluginHostDoubles.h"
#include "engine/nodes/devices/PluginDeviceContentsNode.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "pluginhost/core/PluginAudioLayout.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::core_test::plugin_doubles;
namespace m = zrv::core::plugin_device_contents_messages;
using zrv::core::PluginDeviceContents;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

SmartPtr<TestProvider> gProvider;

// The process's plug-in audio memory: one block.
uint8_t* audioMemory()
{
    static std::vector<uint8_t> memory(pluginhost::audio_layout::memorySize(1));
    return memory.data();
}

SmartPtr<engine::PluginHostProxyProvider> choose(bool, bool, bool, const String&) { return gProvider; }

SmartPtr<pluginhost::PluginIOState> layout()
{
    auto io = makeRef<pluginhost::PluginIOState>();
    io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Main"), 0, 2));
    io->mInputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Sidechain"), 2, 1));
    io->mOutputBuses.push_back(makeRef<pluginhost::PluginAudioBus>(String("Out"), 0, 2));
    io->mHasNoteOutput = true;
    return io;
}

class PluginDeviceNode : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::core::initPoolAllocator(); // packs posted from the node come from the pool
        gProvider = makeRef<TestProvider>();
        PluginDeviceContents::setProviderChooser(&choose);
        pluginhost::setPluginAudioMemory(audioMemory(), 1);
        contents = bench.object<zrv::core::Vst2PluginDeviceContents>(core()->getVst2PluginDeviceContentsClass());
        node = dynamic_cast<zrv::core::PluginDeviceContentsNode*>(&bench.attach(*contents));
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        gProvider->proxy->clear();
        PluginDeviceContents::setProviderChooser(nullptr);
        drain();
        pluginhost::setPluginAudioMemory(nullptr, 0);
    }

    // Loads and answers the creation with the layout and an empty state.
    void loadAndCreate()
    {
        contents->askEngineToLoadPlugin(1, String("/usr/lib/vst/eq.so"), true, false, String(""), String(""), true);
        ASSERT_TRUE(contents->isPluginLoaded());
        contents->onPluginInstanceCreated(1, makeRef<pluginhost::CreatePluginInstanceReply>(
                                                 false, 1, 0, makeRef<pluginhost::PluginInstanceState>(), layout()));
    }
    void drain() { bench.manager().drainOnModelThread(); }
    bool sent(int32_t type) const
    {
        for (int32_t t : gProvider->proxy->types())
            if (t == type)
                return true;
        return false;
    }

    CountingAudioContext* context() const { return dynamic_cast<CountingAudioContext*>(node->audioContext()); }

    NodeBench bench;
    SmartPtr<zrv::core::Vst2PluginDeviceContents> contents;
    zrv::core::PluginDeviceContentsNode* node = nullptr;
};

TEST_F(PluginDeviceNode, ALoadGivesTheNodeTheContextTheChannelPairsAndTheProxy)
{
    loadAndCreate();
    ASSERT_NE(context(), nullptr);
    EXPECT_EQ(node->audioContext(), contents->getAudioContext());
    EXPECT_EQ(node->hostProxy(), gProvider->proxy.get());
    EXPECT_EQ(node->inputChannels(), (std::array<int32_t, 2>{0, 1}));
    EXPECT_EQ(node->sidechainChannels(), (std::array<int32_t, 2>{2, -1})) << "a missing channel";
    // The first block starts the plug-in's processing and processes.
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(context()->starts, 1);
    EXPECT_EQ(context()->processes, 1);
}

TEST_F(PluginDeviceNode, UnloadAndRestartAreHandshakesWithTheNode)
{
    loadAndCreate();
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> restart = {
        makeRef<pluginhost::RequestRestartProcessingNotification>()};
    // Not processing yet: the node answers at once.
    contents->runNotifications(pluginhost::PluginNotifications(1, restart));
    EXPECT_EQ(node->audioContext(), nullptr);
    EXPECT_EQ(contents->getAudioContext(), nullptr);
    drain();
    EXPECT_TRUE(sent(pluginhost::ReadyToRestartProcessingRequest::TYPE)) << "the node's 12 asked the host";

    // A new context; the block starts processing; the unload stops it first.
    contents->applyIoState(layout());
    SmartPtr<CountingAudioContext> processing(context());
    ASSERT_NE(processing, nullptr);
    ASSERT_TRUE(bench.run(*node));
    ASSERT_TRUE(node->isProcessing());
    contents->askEngineToUnloadPlugin(9);
    EXPECT_EQ(processing->stops, 1) << "stopped before the answer";
    EXPECT_EQ(node->audioContext(), nullptr);
    EXPECT_TRUE(contents->isUnloading());
    // An unload under way ignores a restart request.
    contents->runNotifications(pluginhost::PluginNotifications(1, restart));
    drain();
    EXPECT_TRUE(sent(pluginhost::UnloadPluginRequest::TYPE)) << "the node's 14 sent the unload";
    EXPECT_EQ(contents->getPluginInstanceId(), -1);
}

TEST_F(PluginDeviceNode, CollectedValuesGoAsOneListToThePluginAndComeBackToBeFreed)
{
    loadAndCreate();
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> batch = {
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(4, 0.25f),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(2, 0.5f),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(4, 0.75f)};
    contents->runNotifications(pluginhost::PluginNotifications(1, batch));
    EXPECT_EQ(contents->getPendingNotAutomatableValues(), nullptr);
    ASSERT_TRUE(bench.run(*node));
    pluginhost::PluginAudioContext& c = *node->audioContext();
    ASSERT_EQ(*c.mParameterChangeCount, 2);
    EXPECT_EQ(c.mParameterChanges[0].parameterIndex, 4);
    EXPECT_FLOAT_EQ(c.mParameterChanges[0].value, 0.75f);
    EXPECT_EQ(c.mParameterChanges[1].parameterIndex, 2);
    EXPECT_EQ(c.mParameterChanges[1].offsetAndFlags, pluginhost::PluginParameterChange::NO_ECHO);
    drain(); // the list is freed here; ASan holds the rest
}

TEST_F(PluginDeviceNode, AHostDeathSilencesTheNodeUntilANewLoad)
{
    loadAndCreate();
    contents->askEngineToShowPluginWindow(0, true, String("EQ"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1920, 1080);
    EXPECT_TRUE(node->isWindowOpen());
    ASSERT_TRUE(bench.run(*node));
    gProvider->proxyDied(*gProvider->proxy);
    EXPECT_TRUE(node->isHostCrashed());
    EXPECT_EQ(node->audioContext(), nullptr);
    EXPECT_FALSE(contents->isPluginLoaded());
    bench.run(*node);
    EXPECT_TRUE(node->isDisabled());
    EXPECT_TRUE(node->audioOutport().buffer()->isConstant());
    loadAndCreate();
    EXPECT_FALSE(node->isHostCrashed());
    EXPECT_TRUE(bench.run(*node));
}

TEST_F(PluginDeviceNode, AParametersNodeJoinsTheDeviceAndItsChangesReachThePlugin)
{
    auto parameter =
        bench.object<zrv::core::Vst2PluginDeviceParameterAtom>(core()->getVst2PluginDeviceParameterAtomClass());
    parameter->setPluginParamIndexRaw(3);
    loadAndCreate();
    contents->insertParameter(parameter.get(), 0);
    ASSERT_EQ(node->parameterNodes().size(), 1u);
    parameter->applyGuiValue(0.8);
    ASSERT_TRUE(bench.run(*node));
    pluginhost::PluginAudioContext& c = *node->audioContext();
    ASSERT_EQ(*c.mParameterChangeCount, 1);
    EXPECT_EQ(c.mParameterChanges[0].parameterIndex, 3);
    EXPECT_FLOAT_EQ(c.mParameterChanges[0].value, 0.8f);
    EXPECT_EQ(c.mParameterChanges[0].offsetAndFlags, 0);
    // A value from the plug-in goes to the document and not back to a VST 2 plug-in.
    parameter->updateValueFromPluginChange(0.4);
    ASSERT_TRUE(bench.run(*node));
    EXPECT_EQ(*c.mParameterChangeCount, 0);
    EXPECT_EQ(parameter->getGuiValue(), 0.4);
}

} // namespace
