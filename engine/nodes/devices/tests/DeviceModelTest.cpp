// The model side of device contents, component settings and the device
// atoms, their nodes made and fed by the engine's node manager on the node
// bench.
#include "engine/nodes/devices/ComponentSettingsNode.h"
#include "engine/nodes/devices/DeviceAtomProcessors.h"
#include "engine/nodes/devices/GenericModuleNode.h"
#include "engine/nodes/devices/ProxyPortNodes.h"
#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/DeviceOutputCollectorAtom.h"
#include "engine/model/core/devices/GroupModule.h"
#include "engine/model/core/devices/ProxyInPortComponent.h"
#include "engine/model/core/devices/ProxyOutPortComponent.h"
#include "engine/model/core/devices/SumAtom.h"
#include "engine/model/core/ports/AudioPort.h"

#include "engine/model/common_atoms/oscillators/SineOscillatorAtom.h"

#include "engine/nodes/devices/tests/SineDeviceGraph.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "zorva_common_atoms/SineOscillatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/DeviceOutputCollectorAtomClass.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/GroupModuleClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/NotePortClass.h"
#include "zorva_core/NoteTriggerPortClass.h"
#include "zorva_core/ProxyInPortComponentClass.h"
#include "zorva_core/ProxyOutPortComponentClass.h"
#include "zorva_core/RootGenericModuleProcessingStrategy.h"
#include "zorva_core/SumAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace atom_bench;
using device_contents_test::SineGraph;
using zrv::core::ComponentSettings;
using zrv::core::ComponentSettingsNode;
using zrv::core::DeviceContents;
using zrv::core::InportConnection;
using zrv::core::RootGenericModuleNode;
using zrv::core::ZorvaCoreModule;

ZorvaCoreModule* core() { return ZorvaCoreModule::instance(); }

// The settings' two polyphony flags as the model holds them before the graph
// is built (the model's defaults unless given).
struct Polyphony {
    bool wished = true;
    bool effective = false;
};

// Device contents executing one sum atom of `inports` unconnected inputs
// with the given unconnected values.
struct SumGraph {
    SumGraph(NodeBench& bench, const std::vector<double>& values, Polyphony polyphony = {})
        : contents(bench.object<DeviceContents>(core()->getDeviceContentsClass())),
          sum(bench.object<zrv::core::SumAtom>(core()->getSumAtomClass())),
          settings(bench.object<ComponentSettings>(core()->getComponentSettingsClass()))
    {
        settings->setIsPolyphonicRaw(polyphony.wished);
        settings->setIsEffectivelyPolyphonicRaw(polyphony.effective);
        for (size_t i = 0; i < values.size(); ++i)
            addInPort(*sum, core()->getAudioPortClass());
        addOutPort(*sum, core()->getAudioPortClass());
        sum->setSettings(settings.get());
        for (size_t i = 0; i < values.size(); ++i) {
            auto connection = bench.object<InportConnection>(core()->getInportConnectionClass());
            connection->setUnconnectedValueRaw(values[i]);
            settings->insertInportConnection(connection.get(), i);
            connections.push_back(connection);
        }
        contents->insertChildComponent(sum.get(), 0);
        contents->insertComponentToExecute(sum.get(), 0);
        node = dynamic_cast<RootGenericModuleNode*>(&bench.attach(*contents));
    }
    float output() const
    {
        auto* port = static_cast<engine::AudioOutport*>(sum->getNode()->getOutport(0));
        return port != nullptr ? port->buffer()->samples()[0] : std::nanf("");
    }
    ComponentSettingsNode& settingsNode() const { return *static_cast<ComponentSettingsNode*>(settings->getNode()); }
    zrv::core::AtomNode& sumNode() const { return *static_cast<zrv::core::AtomNode*>(sum->getNode()); }

    base::core::SmartPtr<DeviceContents> contents;
    base::core::SmartPtr<zrv::core::SumAtom> sum;
    base::core::SmartPtr<ComponentSettings> settings;
    std::vector<base::core::SmartPtr<InportConnection>> connections;
    RootGenericModuleNode* node = nullptr;
};

TEST(DeviceModel, ASumAtomAddsTheConstantsTheModelBuiltForItsInputs)
{
    NodeBench bench;
    SumGraph graph(bench, {0.25, 0.5, 0.125});
    ASSERT_NE(graph.node, nullptr);
    EXPECT_NE(dynamic_cast<zrv::core::SumProcessor*>(
                  static_cast<zrv::core::AtomNode*>(graph.sum->getNode())->getProcessor(0)),
              nullptr);
    // The node took the stock the model built when it was built; the first
    // block wires it.
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_FLOAT_EQ(graph.output(), 0.875f);
    // An input connected to nothing the module runs reads its value too; a
    // changed value is a new constant.
    graph.connections[1]->setUnconnectedValueRaw(2.0);
    graph.settings->inportConnectionChanged(graph.connections[1].get());
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_FLOAT_EQ(graph.output(), 2.375f);
}

TEST(DeviceModel, RemovingARecordMovesTheLaterOnesDownAndRewires)
{
    NodeBench bench;
    SumGraph graph(bench, {1.0, 2.0, 4.0, 8.0});
    graph.contents->requestRewire();
    ASSERT_TRUE(bench.run(*graph.node));
    ASSERT_FLOAT_EQ(graph.output(), 15.0f);
    graph.settings->removeInportConnection(graph.connections[1].get(), 1, false);
    ComponentSettingsNode& records = graph.settingsNode();
    ASSERT_EQ(records.getInportCount(), 3u);
    EXPECT_EQ(records.getInport(1).unconnectedValue, 4.0);
    EXPECT_EQ(records.getInport(2).unconnectedValue, 8.0);
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_FLOAT_EQ(graph.output(), 13.0f) << "rewired: 1 + 4 + 8, the sum's third inport removed";
}

TEST(DeviceModel, AChangedConnectionThatIsNotInTheListChangesNothing)
{
    NodeBench bench;
    SumGraph graph(bench, {1.0, 2.0});
    auto stray = bench.object<InportConnection>(core()->getInportConnectionClass());
    stray->setUnconnectedValueRaw(5.0);
    graph.settings->inportConnectionChanged(stray.get());
    ASSERT_EQ(graph.settingsNode().getInportCount(), 2u);
    EXPECT_EQ(graph.settingsNode().getInport(0).unconnectedValue, 1.0);
    EXPECT_EQ(graph.settingsNode().getInport(1).unconnectedValue, 2.0);
}

TEST(DeviceModel, AppliedSettingsReachTheContentsNode)
{
    NodeBench bench;
    SumGraph graph(bench, {0.0});
    graph.contents->applySleepLevelThreshold(-120.0);
    EXPECT_NEAR(graph.node->getThreshold(), 1e-6f, 1e-12f);
    graph.contents->applySleepLevelTimeout(2.0);
    EXPECT_EQ(graph.node->getTimeoutSamples(), 96000);
    graph.contents->applyProcessingStrategy(zrv::core::RootGenericModuleProcessingStrategy::parallel_voices());
    EXPECT_EQ(graph.node->getStrategy(), RootGenericModuleNode::kParallelVoices);
    graph.contents->applyTrueMono(false);
    EXPECT_FALSE(graph.node->isTrueMono());
    graph.settings->setIsEffectivelyPolyphonicRaw(true);
    graph.contents->applyAllocatedVoices(4);
    EXPECT_EQ(graph.node->getVoiceCount(), 4);
    EXPECT_EQ(graph.node->voices().getVoiceCount(), 4);
    // The components re-evaluated their polyphony: the sum runs four voices.
    auto* sumNode = static_cast<zrv::core::AtomNode*>(graph.sum->getNode());
    EXPECT_EQ(sumNode->getVoiceCount(), 4);
    EXPECT_EQ(sumNode->getProcessorCount(), 4u);
    ASSERT_TRUE(bench.run(*graph.node));
}

// is_effectively_polyphonic, what the user interface settled for the
// component, is the flag the engine follows; is_polyphonic is only the wish.
TEST(DeviceModel, TheSettingsNodeIsBuiltWithTheEffectivePolyphony)
{
    for (const Polyphony polyphony : {Polyphony{true, false}, Polyphony{false, true}}) {
        SCOPED_TRACE(polyphony.effective ? "wished no, effective yes" : "wished yes, effective no");
        NodeBench bench;
        SumGraph graph(bench, {0.0}, polyphony);
        EXPECT_EQ(graph.settingsNode().isPolyphonic(), polyphony.effective);
    }
}

TEST(DeviceModel, AnAppliedEffectivePolyphonyRecomputesTheVoicesAndReachesTheSettingsNode)
{
    NodeBench bench;
    SumGraph graph(bench, {0.25});
    graph.contents->applyAllocatedVoices(4);
    ASSERT_EQ(graph.sumNode().getVoiceCount(), 1) << "not polyphonic yet";

    graph.settings->applyIsEffectivelyPolyphonic(true);
    EXPECT_TRUE(graph.settings->getIsEffectivelyPolyphonic());
    EXPECT_EQ(graph.sumNode().getVoiceCount(), 4);
    EXPECT_EQ(graph.sumNode().getProcessorCount(), 4u);
    EXPECT_TRUE(graph.settingsNode().isPolyphonic());
    ASSERT_TRUE(bench.run(*graph.node));

    graph.settings->applyIsPolyphonic(false);
    EXPECT_EQ(graph.sumNode().getVoiceCount(), 4) << "the wish alone changes nothing";
    EXPECT_TRUE(graph.settingsNode().isPolyphonic());

    graph.settings->applyIsEffectivelyPolyphonic(false);
    EXPECT_EQ(graph.sumNode().getVoiceCount(), 1);
    EXPECT_EQ(graph.sumNode().getProcessorCount(), 1u);
    EXPECT_FALSE(graph.settingsNode().isPolyphonic());
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_FLOAT_EQ(graph.output(), 0.25f);
}

TEST(DeviceModel, AWakeUpClimbsFromANestedModuleToTheContentsNode)
{
    NodeBench bench;
    SumGraph graph(bench, {0.0});
    auto group = bench.object<zrv::core::GroupModule>(core()->getGroupModuleClass());
    graph.contents->insertChildComponent(group.get(), 1);
    EXPECT_NE(dynamic_cast<zrv::core::GroupModuleNode*>(group->getNode()), nullptr);
    ASSERT_EQ(graph.node->moduleContainer(zrv::core::GenericModuleNode::kChildComponents)->size(), 2u);
    EXPECT_EQ(graph.node->moduleContainer(zrv::core::GenericModuleNode::kChildComponents)->at(1), group->getNode());
    // A silent graph with a short timeout falls asleep.
    graph.contents->applySleepLevelThreshold(-120.0);
    graph.contents->applySleepLevelTimeout(0.001);
    graph.contents->requestRewire();
    for (int i = 0; i < 8 && bench.run(*graph.node); ++i) {}
    ASSERT_EQ(graph.node->getSleepState(), RootGenericModuleNode::kAsleep);
    group->doWakeUp();
    EXPECT_EQ(graph.node->getSleepState(), RootGenericModuleNode::kAwake);
    EXPECT_TRUE(bench.run(*graph.node));
    // The lists' edits reach the node's containers.
    graph.contents->removeChildComponent(group.get(), 1, false);
    EXPECT_EQ(graph.node->moduleContainer(zrv::core::GenericModuleNode::kChildComponents)->size(), 1u);
    graph.contents->removeAllComponentsToExecute();
    EXPECT_EQ(graph.node->getChildContainer(RootGenericModuleNode::kExecutionList)->size(), 0u);
}

TEST(DeviceModel, TheFftOrderComesFromTheNearestModuleThatSetsOne)
{
    NodeBench bench;
    auto contents = bench.object<DeviceContents>(core()->getDeviceContentsClass());
    auto outer = bench.object<zrv::core::GroupModule>(core()->getGroupModuleClass());
    auto inner = bench.object<zrv::core::GroupModule>(core()->getGroupModuleClass());
    contents->insertChildComponent(outer.get(), 0);
    outer->insertChildComponent(inner.get(), 0);
    for (auto* module :
         {static_cast<zrv::core::GenericModule*>(contents.get()), static_cast<zrv::core::GenericModule*>(outer.get()),
          static_cast<zrv::core::GenericModule*>(inner.get())})
        module->setFftOrderRaw(zrv::core::FftOrder::parent());
    EXPECT_EQ(inner->findFftOrder(), 10);
    contents->setFftOrderRaw(zrv::core::FftOrder::k256());
    EXPECT_EQ(inner->findFftOrder(), 8);
    outer->setFftOrderRaw(zrv::core::FftOrder::k64());
    EXPECT_EQ(inner->findFftOrder(), 6);
}

TEST(DeviceModel, TheOutputCollectorsNodeOwnsTheSumAtomsNode)
{
    NodeBench bench;
    auto collector = bench.object<zrv::core::DeviceOutputCollectorAtom>(core()->getDeviceOutputCollectorAtomClass());
    auto sum = bench.object<zrv::core::SumAtom>(core()->getSumAtomClass());
    collector->setSumAtom(sum.get());
    auto& node = static_cast<zrv::core::DeviceOutputCollectorNode&>(bench.attach(*collector));
    EXPECT_EQ(node.getSumNode(), sum->getNode());
    EXPECT_NE(node.getSumNode(), nullptr);
}

TEST(DeviceModel, TheContentsOutputIsWhatReachesTheirAudioProxyOutPort)
{
    NodeBench bench;
    SineGraph graph(bench);
    ASSERT_NE(graph.node, nullptr);
    ASSERT_NE(dynamic_cast<zrv::core::AudioProxyPortComponentNode*>(graph.out->getNode()), nullptr);
    ASSERT_TRUE(bench.run(*graph.node));
    // 1500 Hz at 48 kHz: 32 samples a period, the peak at sample 8.
    const std::vector<float> samples = graph.left(32);
    ASSERT_EQ(samples.size(), 32u);
    EXPECT_EQ(samples[0], 0.0f);
    EXPECT_EQ(samples[8], 1.0f);
    EXPECT_EQ(samples[24], -1.0f);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_NEAR(samples[static_cast<size_t>(i)], std::sin(2.0 * M_PI * i / 32.0), 2e-3) << i;
}

TEST(DeviceModel, AnAudioProxyOutPortWithNothingConnectedGivesSilence)
{
    NodeBench bench;
    SineGraph graph(bench, false);
    ASSERT_NE(graph.node, nullptr);
    (void)bench.run(*graph.node);
    for (float sample : graph.left(32))
        EXPECT_EQ(sample, 0.0f);
}

TEST(DeviceModel, AProxyPortsNodeFollowsItsPortsType)
{
    benchModel(); // the modules, before the table names their classes
    struct Case {
        const char* name;
        ostrel::core::ClassDefinition* port;
        bool in;
        bool audioNode;
        bool notesNode;
    };
    const Case cases[] = {
        {"audio out", core()->getAudioPortClass(), false, true, false},
        {"audio in", core()->getAudioPortClass(), true, true, false},
        {"notes out", core()->getNotePortClass(), false, false, true},
        {"notes in", core()->getNotePortClass(), true, false, true},
        // What it passes on are the device's note events: the wiring
        // converts them for trigger inports.
        {"note triggers in", core()->getNoteTriggerPortClass(), true, false, true},
        {"no port out", nullptr, false, false, false},
        {"no port in", nullptr, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodeBench bench;
        base::core::SmartPtr<zrv::core::ProxyInPortComponent> in;
        base::core::SmartPtr<zrv::core::ProxyOutPortComponent> out;
        zrv::core::ProxyPortComponentBase* proxy = nullptr;
        if (c.in) {
            in = bench.object<zrv::core::ProxyInPortComponent>(core()->getProxyInPortComponentClass());
            proxy = in.get();
        } else {
            out = bench.object<zrv::core::ProxyOutPortComponent>(core()->getProxyOutPortComponentClass());
            proxy = out.get();
        }
        if (c.port != nullptr) {
            auto port = bench.object<zrv::core::Port>(c.port);
            proxy->setPortRaw(port.get());
        }
        engine::EngineNode* node = proxy->provideNode();
        EXPECT_EQ(dynamic_cast<zrv::core::AudioProxyPortComponentNode*>(node) != nullptr, c.audioNode);
        EXPECT_EQ(dynamic_cast<zrv::core::NotesProxyPortComponentNode*>(node) != nullptr, c.notesNode);
        if (node == nullptr)
            continue;
        // Idle, the proxy reads silence or no events; connected, its source.
        EXPECT_EQ(node->getNodeOutportType(0), c.audioNode ? 1u : 12u);
        engine::Outport* proxyOut = node->getOutport(0);
        ASSERT_NE(proxyOut, nullptr);
        EXPECT_EQ(node->getOutport(1), nullptr);
        EXPECT_NE(proxyOut->resolveBuffer(), nullptr);
        engine::AudioOutport source(16, 2);
        engine::EventOutport events(12, 8);
        engine::Outport& from = c.audioNode ? static_cast<engine::Outport&>(source) : events;
        node->connectInport(0, &from);
        EXPECT_EQ(proxyOut->resolveBuffer(), from.ownBuffer());
        node->connectInport(0, nullptr);
        EXPECT_NE(proxyOut->resolveBuffer(), from.ownBuffer());
        EXPECT_NE(proxyOut->resolveBuffer(), nullptr);
    }
}

TEST(DeviceModel, RemovingTheProxyOutPortLeavesNoOutputPointingIntoIt)
{
    NodeBench bench;
    SineGraph graph(bench);
    ASSERT_TRUE(bench.run(*graph.node));
    // Unlisted first: the rewire still finds it among the proxy-outs.
    graph.contents->removeAllComponentsToExecute();
    (void)bench.run(*graph.node);
    graph.contents->removeProxyOutPort(graph.out.get(), 0, true);
    graph.out.reset(); // the last holder: its node is disposed of
    engine::Outport* output = graph.node->getOutport(0);
    if (output != nullptr)
        (void)output->resolveBuffer(); // read after free without the refresh
    EXPECT_EQ(output, nullptr);
    (void)bench.run(*graph.node);
    // A new one listed is the output.
    graph.out = SineGraph::proxy<zrv::core::ProxyOutPortComponent>(bench, core()->getProxyOutPortComponentClass(),
                                                                   core()->getAudioPortClass());
    graph.connect(bench, *graph.out, graph.sine.get(), 0.0);
    graph.contents->insertProxyOutPort(graph.out.get(), 0);
    graph.contents->insertComponentToExecute(graph.sine.get(), 0);
    graph.contents->insertComponentToExecute(graph.out.get(), 1);
    ASSERT_NE(graph.node->getOutport(0), nullptr);
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_EQ(graph.node->getOutport(0)->resolveBuffer(), graph.sine->getNode()->getOutport(0)->resolveBuffer());
}

TEST(DeviceModel, TheProxiesArePickedByTheirTypesNotTheirPlaces)
{
    NodeBench bench;
    zrv::core::ProxyOutPortComponent* notesOut = nullptr;
    zrv::core::ProxyInPortComponent* notesIn = nullptr;
    SineGraph graph(bench, true, [&](NodeBench& b, SineGraph& g) {
        auto madeOut = SineGraph::proxy<zrv::core::ProxyOutPortComponent>(b, core()->getProxyOutPortComponentClass(),
                                                                          core()->getNotePortClass());
        auto madeIn = SineGraph::proxy<zrv::core::ProxyInPortComponent>(b, core()->getProxyInPortComponentClass(),
                                                                        core()->getNotePortClass());
        notesOut = madeOut.get();
        notesIn = madeIn.get();
        g.contents->insertProxyOutPort(notesOut, 0); // the notes before the audio
        g.contents->insertProxyInPort(notesIn, 0);   // a notes proxy-in alone
        g.extras.push_back(madeOut);
        g.extras.push_back(madeIn);
    });
    engine::EventOutport& notes = bench.events(12);
    graph.node->connectInport(1, &notes);
    ASSERT_TRUE(bench.run(*graph.node));
    EXPECT_EQ(graph.node->getOutport(0)->resolveBuffer(), graph.sine->getNode()->getOutport(0)->resolveBuffer());
    EXPECT_EQ(graph.node->getOutport(1)->resolveBuffer(), notesOut->getNode()->getOutport(0)->resolveBuffer());
    EXPECT_EQ(notesIn->getNode()->getOutport(0)->resolveBuffer(), notes.ownBuffer()) << "the device's notes";
    EXPECT_EQ(graph.left(32).at(8), 1.0f);
}

TEST(DeviceModel, AConnectionThatWouldFeedAProxyFromItselfIsRefused)
{
    // The outport would forward to itself, or two proxies to each other:
    // its reader would never return.
    for (const bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "two proxies" : "itself");
        NodeBench bench;
        testing::internal::CaptureStderr();
        SineGraph graph(bench, true, [&](NodeBench& b, SineGraph& g) {
            if (!pair) {
                g.connect(b, *g.out, g.out.get(), 0.0);
                return;
            }
            auto other = SineGraph::proxy<zrv::core::ProxyOutPortComponent>(b, core()->getProxyOutPortComponentClass(),
                                                                            core()->getAudioPortClass());
            g.extras.push_back(other);
            g.connect(b, *other, g.out.get(), 0.0);
            g.connect(b, *g.out, other.get(), 0.0);
            g.contents->insertProxyOutPort(other.get(), 1);
            g.contents->insertComponentToExecute(other.get(), 2);
        });
        ASSERT_TRUE(bench.run(*graph.node));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("left unconnected"), std::string::npos) << log;
        for (float sample : graph.left(32))
            EXPECT_EQ(sample, 0.0f);
    }
}

} // namespace
