// What the plug-in device contents and their parameters tell their nodes,
// on the node bench with a recording contents node and a recording host
// proxy: the IO and state messages of a load, the unload, restart and value
// list handshakes, a host death, the window flag, and a parameter's change
// reaching the device's node. The host's replies are given by calling the
// contents' reply routines, as their device actions do.
#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst2PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/tests/PluginHostDoubles.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include "base/core/threads/SmallObjectPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace atom_bench;
using namespace zrv::core_test::plugin_doubles;
namespace m = zrv::core::plugin_device_contents_messages;
using zrv::core::PluginDeviceContents;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

SmartPtr<TestProvider> gProvider;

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
        PluginDeviceContents::setNodeMaker(&makeRecordingNode);
        contents = bench.object<zrv::core::Vst2PluginDeviceContents>(core()->getVst2PluginDeviceContentsClass());
        node = dynamic_cast<RecordingContentsNode*>(&bench.attach(*contents));
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override
    {
        gProvider->proxy->clear();
        PluginDeviceContents::setNodeMaker(nullptr);
        PluginDeviceContents::setProviderChooser(nullptr);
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

    NodeBench bench;
    SmartPtr<zrv::core::Vst2PluginDeviceContents> contents;
    RecordingContentsNode* node = nullptr;
};

TEST_F(PluginDeviceNode, ALoadGivesTheNodeTheContextTheChannelPairsAndTheMpeFlags)
{
    loadAndCreate();
    EXPECT_EQ(node->ids(),
              (std::vector<int32_t>{m::kAudioContextMessage, m::kMainInputChannelsMessage, m::kSidechainChannelsMessage,
                                    m::kSupportsMpeMessage, m::kNoteExpressionsMessage}));
    ASSERT_EQ(node->received.size(), 5u);
    EXPECT_EQ(node->received[0].count, 3) << "proxy, context, note output";
    EXPECT_EQ(node->proxies[0], gProvider->proxy.get());
    EXPECT_EQ(node->received[1].first, 0);
    EXPECT_EQ(node->received[1].second, 1);
    EXPECT_EQ(node->received[2].first, 2);
    EXPECT_EQ(static_cast<int32_t>(node->received[2].second), -1) << "a missing channel";
}

TEST_F(PluginDeviceNode, UnloadAndRestartAreHandshakesWithTheNode)
{
    loadAndCreate();
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> restart = {
        makeRef<pluginhost::RequestRestartProcessingNotification>()};
    contents->runNotifications(pluginhost::PluginNotifications(1, restart));
    EXPECT_EQ(node->ids().back(), m::kPrepareRestartMessage);
    EXPECT_EQ(contents->getAudioContext(), nullptr);
    drain();
    EXPECT_TRUE(sent(pluginhost::ReadyToRestartProcessingRequest::TYPE)) << "the node's 12 asked the host";

    contents->askEngineToUnloadPlugin(9);
    EXPECT_EQ(node->ids().back(), m::kUnloadMessage);
    EXPECT_TRUE(contents->isUnloading());
    // An unload under way ignores a restart request.
    contents->runNotifications(pluginhost::PluginNotifications(1, restart));
    EXPECT_EQ(node->ids().back(), m::kUnloadMessage);
    drain();
    EXPECT_TRUE(sent(pluginhost::UnloadPluginRequest::TYPE)) << "the node's 14 sent the unload";
    EXPECT_EQ(contents->getPluginInstanceId(), -1);
}

TEST_F(PluginDeviceNode, CollectedValuesGoAsOneListAndComeBackToBeFreed)
{
    loadAndCreate();
    std::vector<SmartPtr<pluginhost::PluginHostNotification>> batch = {
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(4, 0.25f),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(2, 0.5f),
        makeRef<pluginhost::UpdateNotAutomatableParameterValueNotification>(4, 0.75f)};
    contents->runNotifications(pluginhost::PluginNotifications(1, batch));
    EXPECT_EQ(node->valueLists, 1);
    const std::vector<pluginhost::NotAutomatableParameterValues::Value> expected = {{4, 0.75f}, {2, 0.5f}};
    EXPECT_EQ(node->values, expected);
    EXPECT_EQ(contents->getPendingNotAutomatableValues(), nullptr);
    drain(); // the list is freed here; ASan holds the rest
}

TEST_F(PluginDeviceNode, AHostDeathTellsTheNodeWhichProxyDied)
{
    loadAndCreate();
    contents->askEngineToShowPluginWindow(0, true, String("EQ"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1920, 1080);
    EXPECT_EQ(node->ids().back(), m::kWindowOpenMessage);
    EXPECT_EQ(node->received.back().first, 1);
    gProvider->proxyDied(*gProvider->proxy);
    EXPECT_EQ(node->ids().back(), m::kProxyDiedMessage);
    EXPECT_EQ(reinterpret_cast<void*>(node->received.back().first), gProvider->proxy.get());
    EXPECT_FALSE(contents->isPluginLoaded());
    // Without a live instance the window stays shut and the node hears nothing.
    const size_t before = node->received.size();
    contents->askEngineToShowPluginWindow(0, true, String("EQ"), false, 0, 0, false, 0, 0, 1.0, 0, 0, 1920, 1080);
    EXPECT_EQ(node->received.size(), before);
}

TEST_F(PluginDeviceNode, AParametersNodeJoinsTheDeviceAndItsChangesReachIt)
{
    auto parameter =
        bench.object<zrv::core::Vst2PluginDeviceParameterAtom>(core()->getVst2PluginDeviceParameterAtomClass());
    parameter->setPluginParamIndexRaw(3);
    contents->insertParameter(parameter.get(), 0);
    ASSERT_EQ(node->parameters.size(), 1u);
    parameter->applyGuiValue(0.8);
    bench.run(*node->parameters[0]);
    EXPECT_EQ(node->changes, (std::vector<RecordingContentsNode::Change>{{3, 0.8f, false}}));
    // A value from the plug-in goes to the document and not back to a VST 2 plug-in.
    node->changes.clear();
    parameter->updateValueFromPluginChange(0.4);
    bench.run(*node->parameters[0]);
    EXPECT_TRUE(node->changes.empty());
    EXPECT_EQ(parameter->getGuiValue(), 0.4);
}

} // namespace
