// The transport component made from its model object on the node bench,
// fed by a transport of the test's own with history rings (TransportRig.h):
// the playing and pre-roll events early and late, the delayed positions and
// step, the stopped transport's nominal step, seconds, tempo, grid lines,
// the grooved position, the bar length, and the switch to double precision
// with the parent told and, in device contents, its consumer rewired.
#include "engine/model/common_atoms/sequencing/TransportComponent.h"
#include "engine/model/common_atoms/tests/TransportRig.h"

#include "engine/model/core/devices/ComponentSettings.h"
#include "engine/model/core/devices/DeviceContents.h"
#include "engine/model/core/devices/SumAtom.h"

#include "engine/nodes/devices/RootGenericModuleNode.h"

#include "engine/graph/EventRecords.h"
#include "engine/graph/ProcessorDescription.h"

#include "testing/atoms/AtomModel.h"
#include "testing/atoms/NodeBench.h"

#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"
#include "zorva_core/AudioPortClass.h"
#include "zorva_core/ChannelCount.h"
#include "zorva_core/ComponentSettingsClass.h"
#include "zorva_core/DeviceContentsClass.h"
#include "zorva_core/InportConnection.h"
#include "zorva_core/InportConnectionClass.h"
#include "zorva_core/SumAtomClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using transport_rig::beats;
using transport_rig::TransportRig;
using zrv::common_atoms::TransportComponent;
using Node = zrv::common_atoms::TransportComponentNode;

constexpr int32_t kBlock = 256;

zrv::common_atoms::ZorvaCommonAtomsModule* atoms() { return zrv::common_atoms::ZorvaCommonAtomsModule::instance(); }

// The events of a boolean output: (24.8 time, value).
std::vector<std::pair<int32_t, bool>> boolEvents(Node& node, uint32_t port)
{
    std::vector<std::pair<int32_t, bool>> out;
    const auto* buffer = static_cast<engine::EventOutport*>(node.getOutport(port))->buffer();
    for (uint16_t k = 0; k < buffer->getCount(); ++k) {
        const auto* e = static_cast<const engine::BoolEvent*>(buffer->at(k));
        out.emplace_back(e->time, e->value != 0);
    }
    return out;
}

float floatAt(Node& node, uint32_t port, int32_t i)
{
    const engine::AudioBuffer* b = static_cast<engine::AudioOutport*>(node.getOutport(port))->buffer();
    return b->samples()[b->isConstant() ? 0 : i];
}

double doubleAt(Node& node, uint32_t port, int32_t i)
{
    return static_cast<engine::Audio64Outport*>(node.getOutport(port))->buffer()->samples()[i];
}

struct ComponentRig {
    explicit ComponentRig(atom_bench::NodeBench& bench, int32_t delay = 0, bool doublePrecision = false)
        : component(bench.object<TransportComponent>(atoms()->getTransportComponentClass()))
    {
        component->setAbsoluteDelayRaw(delay);
        component->setUseDoublePrecisionBeattimeRaw(doublePrecision);
        node = dynamic_cast<Node*>(&bench.attach(*component));
    }
    void run(engine::BlockTimeInfo& time) { engine::ProcessCallback::invoke(node->processCallback(), &time); }

    base::core::SmartPtr<TransportComponent> component;
    Node* node = nullptr;
};

// A parent that hears its child's callback change.
class RecordingParent final : public engine::EngineNode {
public:
    void childCallbackChanged(engine::Processable* child) noexcept override
    {
        ++told;
        last = child;
    }
    int told = 0;
    engine::Processable* last = nullptr;
};

TEST(TransportComponent, AStartAtSampleZeroShowsAtOnceWithoutDelay)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench);
    ASSERT_NE(c.node, nullptr);
    TransportRig transport(48000.0, 120.0);
    transport.jumpAt(0, beats(3.0));
    transport.playAt(0, true);
    engine::BlockTimeInfo& time = transport.block(kBlock);
    c.run(time);
    EXPECT_EQ(boolEvents(*c.node, Node::kPlaying), (std::vector<std::pair<int32_t, bool>>{{0, true}, {0, true}}));
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kPosition, 0), 3.0f);
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kPosition, 100),
                    static_cast<float>(static_cast<double>(transport.positionAt(100)) / 4294967296.0));
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kBeatsPerSample, 10),
                    static_cast<float>(static_cast<double>(transport.beatsPerSample()) / 4294967296.0));
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kTempo, 10), 120.0f);
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kMonotonicBeats, 0), 0.0f);
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kBarLength, 0), 4.0f);

    // The next block carries the last event over with the state at its
    // start.
    c.run(transport.block(kBlock));
    EXPECT_EQ(boolEvents(*c.node, Node::kPlaying),
              (std::vector<std::pair<int32_t, bool>>{{engine::EventTime::kCarriedOver, true}}));
}

TEST(TransportComponent, ADelayOf512ShowsAStop512SamplesLateAcrossBlocks)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench, 512);
    EXPECT_EQ(c.node->delay(), 512);
    TransportRig transport(48000.0, 120.0);
    transport.playAt(0, true);
    transport.playAt(1000, false);
    int64_t stop = -1;
    std::vector<float> positions;
    for (int b = 0; b < 12; ++b) {
        const int64_t start = transport.sample();
        c.run(transport.block(kBlock));
        for (const auto& [time, value] : boolEvents(*c.node, Node::kPlaying))
            if (!value && stop < 0 && time != engine::EventTime::kCarriedOver && start + time / 256 > 0)
                stop = start + time / 256; // after the state before the first block
        for (int32_t i = 0; i < kBlock; ++i)
            positions.push_back(floatAt(*c.node, Node::kPosition, i));
    }
    EXPECT_EQ(stop, 1512);
    // The position follows 512 samples late: still moving after the stop.
    const float step = 120.0f / 60.0f / 48000.0f;
    EXPECT_NEAR(positions[1400], step * (1400 - 512), 1e-5);
    EXPECT_NEAR(positions[1511], step * (1511 - 512), 1e-5);
    EXPECT_FLOAT_EQ(positions[2000], positions[1600]) << "stopped in the delayed view too";

    // The model's delay reaches the node.
    c.component->applyAbsoluteDelay(0);
    EXPECT_EQ(c.node->delay(), 0);
}

TEST(TransportComponent, StoppedItCarriesTheNominalStepAndThePreRollMovesByTheDelay)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench, 512);
    TransportRig transport(48000.0, 90.0);
    engine::BlockTimeInfo& first = transport.block(kBlock);
    first.inPreRoll = 1;
    first.preRollEndOffset = INT32_MIN;
    c.run(first);
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kBeatsPerSample, 7),
                    static_cast<float>(static_cast<double>(transport.beatsPerSample()) / 4294967296.0))
        << "the nominal step while stopped";
    EXPECT_EQ(boolEvents(*c.node, Node::kInPreRoll), (std::vector<std::pair<int32_t, bool>>{{0, true}}));

    // The pre-roll ends at sample 100 of the next block; 512 samples late
    // its end shows at sample 100 of the third block after.
    std::vector<int64_t> ends;
    for (int b = 0; b < 4; ++b) {
        const int64_t start = transport.sample();
        engine::BlockTimeInfo& time = transport.block(kBlock);
        time.inPreRoll = 0;
        time.preRollEndOffset = 100 - b * kBlock;
        c.run(time);
        for (const auto& [at, value] : boolEvents(*c.node, Node::kInPreRoll))
            if (!value && at != engine::EventTime::kCarriedOver)
                ends.push_back(start + at / 256);
    }
    EXPECT_EQ(ends, std::vector<int64_t>{kBlock + 100 + 512});
}

TEST(TransportComponent, SecondsGridLinesGroovedPositionAndBarLength)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench, 48);
    TransportRig transport(48000.0, 120.0);
    transport.playAt(0, true);
    transport.jumpAt(0, beats(0.5));
    transport.groove(1.0, 1.0);
    transport.timeSignature(0x1C000034); // 7/8 on a sixteenth grid
    engine::BlockTimeInfo& time = transport.block(kBlock);
    time.transportSeconds = 2.0;
    engine::BeatTick ticks[2];
    ticks[0].position = beats(0.5);
    ticks[0].sampleTime = 0;
    ticks[1].position = beats(0.75);
    ticks[1].sampleTime = (int64_t{100} << 32) + 1; // rounded up to 101
    time.beatTicks = ticks;
    time.tickCount = 2;
    c.run(time);

    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kSeconds, 0), static_cast<float>(2.0 - 48.0 / 48000.0));
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kSeconds, 10), static_cast<float>(2.0 - 38.0 / 48000.0));
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kBarLength, 5), 3.5f) << "7/8";
    // The delayed position at sample 48 is the half beat: the full eighth
    // shuffle moves it back by an eighth of a quarter note.
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kPosition, 48), 0.5f);
    EXPECT_FLOAT_EQ(floatAt(*c.node, Node::kGroovedPosition, 48), 0.375f);
    const auto* lines = static_cast<engine::EventOutport*>(c.node->getOutport(Node::kGridLines))->buffer();
    ASSERT_EQ(lines->getCount(), 2u);
    const auto* a = static_cast<const engine::FloatEvent*>(lines->at(0));
    const auto* b = static_cast<const engine::FloatEvent*>(lines->at(1));
    EXPECT_EQ(a->time, 0);
    EXPECT_FLOAT_EQ(a->value, 0.5f);
    EXPECT_EQ(b->time, 101 * 256);
    EXPECT_FLOAT_EQ(b->value, 0.75f);
}

TEST(TransportComponent, DoublePrecisionReplacesTheFiveBeatOutputsAndTellsTheParent)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench);
    RecordingParent parent;
    c.node->setParent(&parent);
    const uint32_t beatPorts[] = {Node::kPosition, Node::kSeconds, Node::kGroovedPosition, Node::kMonotonicBeats,
                                  Node::kBarLength};
    std::vector<engine::Outport*> single;
    for (uint32_t port : beatPorts) {
        single.push_back(c.node->getOutport(port));
        EXPECT_EQ(c.node->getNodeOutportType(port), Node::kFloatAudio);
    }
    engine::Outport* tempo = c.node->getOutport(Node::kTempo);
    EXPECT_EQ(c.node->getNodeOutportType(10), engine::kNoPortType);
    EXPECT_EQ(c.node->getOutport(10), nullptr);

    c.component->applyUseDoublePrecisionBeattime(true);
    EXPECT_TRUE(c.node->isDoublePrecision());
    EXPECT_EQ(parent.told, 1);
    EXPECT_EQ(parent.last, c.node);
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NE(c.node->getOutport(beatPorts[k]), single[k]);
        EXPECT_EQ(c.node->getNodeOutportType(beatPorts[k]), Node::kDoubleAudio);
    }
    EXPECT_EQ(c.node->getOutport(Node::kTempo), tempo) << "the other outputs stay";
    EXPECT_EQ(c.node->getNodeOutportType(Node::kTempo), Node::kFloatAudio);

    // The double variant runs: a position past float precision.
    TransportRig transport(48000.0, 120.0);
    transport.playAt(0, true);
    transport.jumpAt(0, beats(100000.0) + 3);
    c.run(transport.block(kBlock));
    EXPECT_DOUBLE_EQ(doubleAt(*c.node, Node::kPosition, 0), static_cast<double>(beats(100000.0) + 3) / 4294967296.0);
    EXPECT_DOUBLE_EQ(doubleAt(*c.node, Node::kBarLength, 0), 4.0);

    // The same value again changes nothing; back to float tells again.
    c.component->applyUseDoublePrecisionBeattime(true);
    EXPECT_EQ(parent.told, 1);
    c.component->applyUseDoublePrecisionBeattime(false);
    EXPECT_EQ(parent.told, 2);
    EXPECT_EQ(c.node->getOutport(Node::kPosition), single[0]);
    c.node->setParent(nullptr);
}

// Device contents that run a transport component, then a mono sum atom
// whose one float input reads the component's position (port 1).
struct PositionGraph {
    PositionGraph(atom_bench::NodeBench& bench, bool doublePrecision)
        : contents(bench.object<zrv::core::DeviceContents>(core()->getDeviceContentsClass())),
          transport(bench.object<TransportComponent>(atoms()->getTransportComponentClass())),
          sum(bench.object<zrv::core::SumAtom>(core()->getSumAtomClass())),
          settings(bench.object<zrv::core::ComponentSettings>(core()->getComponentSettingsClass())),
          connection(bench.object<zrv::core::InportConnection>(core()->getInportConnectionClass()))
    {
        contents->setSleepLevelThresholdRaw(-200.0); // awake: nothing plays out
        transport->setUseDoublePrecisionBeattimeRaw(doublePrecision);
        sum->setChannelCountRaw(zrv::core::ChannelCount::mono());
        atom_bench::addInPort(*sum, core()->getAudioPortClass());
        atom_bench::addOutPort(*sum, core()->getAudioPortClass());
        sum->setSettings(settings.get());
        connection->setProcessableSourceComponentRaw(transport.get());
        connection->setEngineOutportIndexRaw(static_cast<int32_t>(Node::kPosition));
        settings->insertInportConnection(connection.get(), 0);
        contents->insertChildComponent(transport.get(), 0);
        contents->insertChildComponent(sum.get(), 1);
        contents->insertComponentToExecute(transport.get(), 0);
        contents->insertComponentToExecute(sum.get(), 1);
        root = dynamic_cast<zrv::core::RootGenericModuleNode*>(&bench.attach(*contents));
    }
    static zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }
    // One block from beat position `at` on, standing still; the sum's first
    // sample.
    float run(atom_bench::NodeBench& bench, double at) const
    {
        bench.time().beats(beats(at), 0);
        EXPECT_TRUE(bench.run(*root));
        const auto* port = static_cast<engine::AudioOutport*>(sum->getNode()->getOutport(0));
        return port->buffer()->samples()[0];
    }

    base::core::SmartPtr<zrv::core::DeviceContents> contents;
    base::core::SmartPtr<TransportComponent> transport;
    base::core::SmartPtr<zrv::core::SumAtom> sum;
    base::core::SmartPtr<zrv::core::ComponentSettings> settings;
    base::core::SmartPtr<zrv::core::InportConnection> connection;
    zrv::core::RootGenericModuleNode* root = nullptr;
};

// The switch of precision rewires the module: the float consumer of a
// component made with double precision reads the float position from the
// first block after the switch to float, and follows it.
TEST(TransportComponent, SwitchingPrecisionRewiresTheConsumersInTheModule)
{
    atom_bench::NodeBench bench;
    PositionGraph graph(bench, true);
    ASSERT_NE(graph.root, nullptr);
    (void)graph.run(bench, 2.0);
    graph.transport->applyUseDoublePrecisionBeattime(false);
    EXPECT_FLOAT_EQ(graph.run(bench, 5.0), 5.0f);
    EXPECT_FLOAT_EQ(graph.run(bench, 7.5), 7.5f);
}

// The float consumer of double beat outputs reads them through a converter
// that the module builds from the component's port description: in a
// module made with double precision, and from the first block after a
// switch to it.
TEST(TransportComponent, AFloatConsumerReadsTheDoublePositionThroughTheModule)
{
    for (const bool madeDouble : {false, true}) {
        SCOPED_TRACE(madeDouble ? "made with double precision" : "made with single precision");
        atom_bench::NodeBench bench;
        PositionGraph graph(bench, madeDouble);
        ASSERT_NE(graph.root, nullptr);
        EXPECT_FLOAT_EQ(graph.run(bench, 2.0), 2.0f);
        graph.transport->applyUseDoublePrecisionBeattime(!madeDouble);
        EXPECT_FLOAT_EQ(graph.run(bench, 5.0), 5.0f) << "after the switch";
        EXPECT_FLOAT_EQ(graph.run(bench, 7.5), 7.5f);
        graph.transport->applyUseDoublePrecisionBeattime(madeDouble);
        EXPECT_FLOAT_EQ(graph.run(bench, 3.25), 3.25f) << "and back";
    }
}

TEST(TransportComponent, DescribesItsOutportsAtTheStoredPrecision)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench);
    for (const bool doublePrecision : {false, true}) {
        c.component->setUseDoublePrecisionBeattimeRaw(doublePrecision);
        const std::unique_ptr<engine::ProcessorDescription> description = c.component->describeProcessor();
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->inportTypes.size(), 0u);
        EXPECT_EQ(description->oversamplingShift, 0);
        ASSERT_EQ(description->outportTypes.size(), uint64_t{Node::kPortCount});
        for (uint32_t i = 0; i < Node::kPortCount; ++i)
            EXPECT_EQ(description->outportTypes[i], Node::outportType(i, doublePrecision)) << i;
        EXPECT_EQ(description->outportTypes[Node::kPosition], doublePrecision ? Node::kDoubleAudio : Node::kFloatAudio);
        EXPECT_EQ(description->outportTypes[Node::kTempo], Node::kFloatAudio);
    }
}

TEST(TransportComponent, MadeWithDoublePrecisionFromTheModel)
{
    atom_bench::NodeBench bench;
    ComponentRig c(bench, 7, true);
    EXPECT_TRUE(c.node->isDoublePrecision());
    EXPECT_EQ(c.node->delay(), 7);
    EXPECT_EQ(c.node->getNodeOutportType(Node::kMonotonicBeats), Node::kDoubleAudio);
    EXPECT_EQ(c.node->getNodeOutportType(Node::kPlaying), Node::kBooleanParameter);
    EXPECT_EQ(c.node->getNodeOutportType(Node::kGridLines), Node::kFloatEvents);
}

} // namespace
