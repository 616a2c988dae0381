// A device's contents as the user interface describes them (a sine
// oscillator into the audio proxy-out port), built and played: under the
// realtime sanitizer nothing its non-blocking functions reach while the
// graph is built allocates, and its blocks neither allocate, free, lock nor
// block.
#include "engine/nodes/devices/ProxyPortNodes.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/ProxyOutPortComponent.h"
#include "engine/model/core/ports/AudioPort.h"

#include "engine/model/common_atoms/oscillators/SineOscillatorAtom.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"
#include "testing/realtime/RealtimeKit.h"

#include "zorva_common_atoms/SineOscillatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/ProxyOutPortComponentClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using atom_bench::NodeBench;
using zrv::core::ComponentSettings;
using zrv::core::InportConnection;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

TEST(DeviceContentsRealtime, BuildingAndPlayingASineDeviceIsRealtimeSafe)
{
    NodeBench bench;
    auto contents = bench.object<zrv::core::DeviceContents>(core()->getDeviceContentsClass());
    auto sine = bench.object<zrv::common_atoms::SineOscillatorAtom>(
        zrv::common_atoms::ZorvaCommonAtomsModule::instance()->getSineOscillatorAtomClass());
    auto audioOut = bench.object<zrv::core::ProxyOutPortComponent>(core()->getProxyOutPortComponentClass());
    std::vector<base::core::SmartPtr<ostrel::core::ModelObject>> held;
    const auto connect = [&](zrv::core::Component& component, zrv::core::Component* source, double value) {
        auto settings = bench.object<ComponentSettings>(core()->getComponentSettingsClass());
        auto connection = bench.object<InportConnection>(core()->getInportConnectionClass());
        connection->setProcessableSourceComponentRaw(source);
        connection->setUnconnectedValueRaw(value);
        settings->insertInportConnection(connection.get(), 0);
        component.setSettings(settings.get());
        held.push_back(settings);
        held.push_back(connection);
    };
    atom_bench::addInPort(*sine, core()->getAudioPortClass());
    atom_bench::addOutPort(*sine, core()->getAudioPortClass());
    connect(*sine, nullptr, 1500.0);
    auto audioPort = bench.object<zrv::core::Port>(core()->getAudioPortClass());
    audioOut->setPortRaw(audioPort.get());
    connect(*audioOut, sine.get(), 0.0);
    contents->insertChildComponent(sine.get(), 0);
    contents->insertProxyOutPort(audioOut.get(), 0);
    contents->insertComponentToExecute(sine.get(), 0);
    contents->insertComponentToExecute(audioOut.get(), 1);
    // Sleep off, as the end-to-end document's devices have it.
    contents->setSleepLevelThresholdRaw(-200.0);
    auto* node = dynamic_cast<zrv::core::RootGenericModuleNode*>(&bench.attach(*contents));
    ASSERT_NE(node, nullptr);
    ASSERT_NE(dynamic_cast<zrv::core::AudioProxyPortComponentNode*>(audioOut->getNode()), nullptr);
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
    engine::EngineNode* proxy = audioOut->getNode();
    {
        realtime_kit::RealtimeScope scope("the proxy-out list's edits");
        node->removeFromContainer(zrv::core::GenericModuleNode::kProxyOutPorts, proxy, 0);
        EXPECT_EQ(node->getOutport(0), nullptr);
        (void)bench.run(*node);
        node->insertIntoContainer(zrv::core::GenericModuleNode::kProxyOutPorts, proxy, 0);
        ASSERT_TRUE(bench.run(*node));
    }
    ASSERT_NE(node->getOutport(0), nullptr);
    EXPECT_EQ(node->getOutport(0)->resolveBuffer(), sine->getNode()->getOutport(0)->resolveBuffer());
}

} // namespace
