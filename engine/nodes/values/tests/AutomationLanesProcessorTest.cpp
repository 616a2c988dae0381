// The track's automation lanes processor over lane nodes bound in code to
// decimal value nodes, their arrangement automation and launcher clips
// carrying clip automation of the same values: the order of clip and
// arrangement events at one time, which lane each source takes, Locate,
// overlapping players and the lanes' removal.
#include "engine/nodes/values/AutomationLanesProcessor.h"
#include "engine/nodes/values/AutomationLaneNode.h"
#include "engine/nodes/values/tests/LaneRig.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
using engine::ClipEventKind;
using lane_rig::Automation;
using lane_rig::Clip;
using lane_rig::Clock;
using lane_rig::Commands;
using zrv::core::AutomationLaneNode;
using zrv::core::AutomationLaneSequencerChainBase;
using zrv::core::DecimalAutomationLaneSequencerChain;
using zrv::core::DecimalValueAtomNode;
using zrv::core::TrackAutomationLanesProcessor;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// A new chain made for the node, as the model side makes it.
std::unique_ptr<AutomationLaneSequencerChainBase> chainFor(DecimalValueAtomNode& node)
{
    return std::unique_ptr<AutomationLaneSequencerChainBase>(
        dynamic_cast<AutomationLaneSequencerChainBase*>(node.createAutomationChain()));
}

// A track's processor with one lane on a decimal value node, the lane's
// arrangement automation at 0.2, and the two inports fed by the test.
struct Track {
    explicit Track(NodeBench& bench)
        : pool((base::core::initPoolAllocator(), 0)),
          atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass()))
    {
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        atom->setValueTypeRaw(type.get());
        atom->setAllowAutomationRaw(true);
        node = dynamic_cast<DecimalValueAtomNode*>(&bench.attach(*atom));
        arrangement.decimal(0.0, 0.2);
        lane = new AutomationLaneNode(nullptr);
        lane->bind(arrangement.node.get(), node);
        processor.insertLane(lane, 0);
        processor.connectInport(0, &clips.port);
        processor.connectInport(1, &arrangementEvents.port);
        processor.refreshProcessCallback();
    }
    ~Track()
    {
        if (processor.getLaneCount() > 0)
            lane->unbindTarget();
    }

    // Message 1 with a new chain for the node; the replaced chain goes with
    // the pack, as the node manager frees it.
    void rebind()
    {
        AutomationLaneNode::LaneChainArguments pack(node, chainFor(*node));
        lane->handleMessage(zrv::core::automation_lane_messages::kValueAtomMessage, &pack);
    }

    DecimalAutomationLaneSequencerChain& chain() const
    {
        return *static_cast<DecimalAutomationLaneSequencerChain*>(lane->getChain());
    }
    // One block; the commands the lanes got in it, per lane, are read from
    // the lane outports before the chain's sequencers consumed them.
    void block(double start = 0.0, bool playing = true)
    {
        engine::ProcessCallback::invoke(processor.processCallback(), &clock.block(start, playing));
        clips.clear();
        arrangementEvents.clear();
    }
    // The kinds sent to a lane in the last block.
    std::vector<int32_t> sent(uint32_t laneIndex) const
    {
        std::vector<int32_t> kinds;
        const engine::EventBufferBase* buffer = chain().laneOutport(laneIndex).buffer();
        for (uint16_t i = 0; i < buffer->getCount(); ++i)
            kinds.push_back(static_cast<const engine::ClipEvent*>(buffer->at(i))->kind);
        return kinds;
    }
    const engine::ClipEvent& command(uint32_t laneIndex, uint16_t i) const
    {
        return *static_cast<const engine::ClipEvent*>(chain().laneOutport(laneIndex).buffer()->at(i));
    }

    int pool;
    base::core::SmartPtr<zrv::core::DecimalValueAtom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
    DecimalValueAtomNode* node = nullptr;
    Automation<> arrangement;
    AutomationLaneNode* lane = nullptr; // owned by the processor's lane list
    TrackAutomationLanesProcessor processor;
    Commands clips;
    Commands arrangementEvents;
    Clock clock;
};

constexpr int32_t kStart = static_cast<int32_t>(ClipEventKind::Start);
constexpr int32_t kStop = static_cast<int32_t>(ClipEventKind::Stop);
constexpr int32_t kLocate = static_cast<int32_t>(ClipEventKind::Locate);

TEST(AutomationLanesProcessor, PortsAndAFreshProcessor)
{
    TrackAutomationLanesProcessor processor;
    EXPECT_EQ(processor.getInportCount(), 2u);
    EXPECT_EQ(processor.getOutportCount(), 0u);
    EXPECT_NE(processor.getInport(0), nullptr);
    EXPECT_NE(processor.getInport(1), nullptr);
    EXPECT_NE(processor.getInport(0), processor.getInport(1));
    EXPECT_EQ(processor.getInport(2), nullptr);
    EXPECT_FALSE(processor.isArrangementActive());
    EXPECT_EQ(processor.getCurrentClip(), nullptr);
    EXPECT_EQ(processor.getLaneCount(), 0u);
    EXPECT_TRUE(processor.children().isEmpty());
}

TEST(AutomationLanesProcessor, TheArrangementPlaysOnLaneZeroAndAChainBuiltMeanwhileJoinsIt)
{
    NodeBench bench;
    Track t(bench);
    t.arrangementEvents.send(ClipEventKind::ArrangementStart, 10);
    t.block();
    EXPECT_TRUE(t.processor.isArrangementActive());
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.command(0, 0).target, t.arrangement.node.get());
    EXPECT_EQ(t.command(0, 0).time, 10 * 256);
    EXPECT_EQ(t.command(0, 0).fromArrangement, 1);
    EXPECT_TRUE(t.chain().isLaneCommandPlaying(0));
    EXPECT_FLOAT_EQ(t.node->getAppliedValue(), 0.2f);

    // A chain built while the arrangement plays starts on it in its first block.
    t.rebind();
    EXPECT_TRUE(t.chain().isArrangementRestart());
    t.block(1.0);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.command(0, 0).time, 0);
    EXPECT_EQ(t.command(0, 0).startPosition, lane_rig::beats(1.0));
    EXPECT_FALSE(t.chain().isArrangementRestart());

    t.arrangementEvents.send(ClipEventKind::ArrangementStop, 3);
    t.block(2.0);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStop});
    EXPECT_FALSE(t.chain().isLaneCommandPlaying(0));
    EXPECT_FALSE(t.processor.isArrangementActive());
}

TEST(AutomationLanesProcessor, ATimelineChangedWhilePlayingRestartsLaneZeroAndNoneStopsIt)
{
    NodeBench bench;
    Track t(bench);
    t.arrangementEvents.send(ClipEventKind::ArrangementStart, 0);
    t.block();
    ASSERT_FLOAT_EQ(t.node->getAppliedValue(), 0.2f);

    Automation<> other;
    other.decimal(0.0, 0.7);
    t.lane->handleMessage(zrv::core::automation_lane_messages::kTimelineMessage,
                          engine::Arguments::makeObject(other.node.get()).get());
    t.block(1.0);
    ASSERT_EQ(t.sent(0), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.command(0, 0).target, other.node.get());
    EXPECT_EQ(t.command(0, 0).startPosition, lane_rig::beats(1.0));
    EXPECT_FLOAT_EQ(t.node->getAppliedValue(), 0.7f) << "the new timeline plays";

    // No timeline: lane 0 stops on its last value and lets go of the value.
    t.lane->handleMessage(zrv::core::automation_lane_messages::kTimelineMessage,
                          engine::Arguments::makeObject(nullptr).get());
    t.block(2.0);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStop});
    EXPECT_FALSE(t.chain().isLaneCommandPlaying(0));
    EXPECT_FALSE(t.chain().isLanePlaying(0)) << "the stop reached the value";
    EXPECT_FLOAT_EQ(t.node->getAppliedValue(), 0.7f);
    t.node->applyValue(0.4f, 1);
    EXPECT_FLOAT_EQ(t.node->getAppliedValue(), 0.4f) << "the user's change takes effect";
    t.block(3.0);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{});
}

TEST(AutomationLanesProcessor, ALocateWhileStoppedEvaluatesLaneZeroOnce)
{
    NodeBench bench;
    Track t(bench);
    t.arrangementEvents.send(ClipEventKind::Locate, 0, nullptr, 0, true, 1.0, 1.0);
    t.block(1.0, false);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kLocate});
    EXPECT_FALSE(t.chain().isLaneCommandPlaying(0)) << "the playing flag is not changed";
    EXPECT_FLOAT_EQ(t.node->getAppliedValue(), 0.2f) << "the arrangement's value at the position";
}

TEST(AutomationLanesProcessor, AtOneTimeAClipStopGoesFirstAndAClipStartAfterTheArrangement)
{
    NodeBench bench;
    Track t(bench);
    const double add = 0.1;
    Clip clip(t.node, nullptr, &add, nullptr);
    // A launch point starts lane 1; then a Stop and an ArrangementStart at
    // sample 20: the stop first, so lane 1 stops and lane 0 starts.
    t.clips.send(ClipEventKind::Start, 0, clip.node.get());
    t.clips.send(ClipEventKind::LaunchPoint, 0, clip.node.get());
    t.block();
    EXPECT_EQ(t.sent(1), std::vector<int32_t>{kStart});
    t.clips.send(ClipEventKind::Stop, 20, clip.node.get());
    t.arrangementEvents.send(ClipEventKind::ArrangementStart, 20);
    t.block(1.0);
    EXPECT_EQ(t.sent(1), std::vector<int32_t>{kStop});
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.processor.getCurrentClip(), nullptr);
}

// The order in which the processor hands events on: a clip event as its
// kind, an arrangement event as 100 + its kind (room made first: the
// processor's block must not allocate).
class OrderProcessor final : public zrv::core::AutomationLanesProcessor {
public:
    void beginLanes(engine::BlockTimeInfo&) noexcept override {}
    void onClipEvent(int32_t, int64_t, zrv::core::ClipContentTimelineNode*, int64_t, int32_t kind,
                     bool) noexcept override
    {
        note(kind);
    }
    void onArrangementEvent(int32_t, int64_t, int64_t, int32_t kind) noexcept override { note(100 + kind); }
    void endLanes(engine::BlockTimeInfo&) noexcept override {}
    std::vector<int32_t> seen() const { return {order.begin(), order.begin() + count}; }

private:
    void note(int32_t entry) noexcept
    {
        if (count < order.size())
            order[count++] = entry;
    }
    std::array<int32_t, 8> order{};
    size_t count = 0;
};

TEST(AutomationLanesProcessor, EventsAtOneTimeStopTheClipBeforeAndStartItAfterTheArrangement)
{
    struct Case {
        ClipEventKind clip;
        ClipEventKind arrangement;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {ClipEventKind::Stop, ClipEventKind::ArrangementStart, {1, 105}},
        {ClipEventKind::Start, ClipEventKind::ArrangementStop, {106, 0}},
        {ClipEventKind::LaunchPoint, ClipEventKind::Locate, {108, 12}},
    };
    for (const Case& c : cases) {
        OrderProcessor processor;
        Commands clips;
        Commands arrangement;
        processor.connectInport(0, &clips.port);
        processor.connectInport(1, &arrangement.port);
        clips.send(ClipEventKind::Start, 5);
        clips.send(c.clip, 20);
        arrangement.send(c.arrangement, 20);
        arrangement.send(ClipEventKind::Locate, 30);
        Clock clock;
        processor.process(&clock.block(0.0));
        std::vector<int32_t> expected = {0};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back(108);
        EXPECT_EQ(processor.seen(), expected) << c.expected[0];
    }
}

TEST(AutomationLanesProcessor, ALaunchPointTakesLaneZeroWhateverTheArrangementDoes)
{
    NodeBench bench;
    Track t(bench);
    const double absolute = 0.6;
    const double factor = 0.5;
    Clip clip(t.node, &absolute, nullptr, &factor);
    t.arrangementEvents.send(ClipEventKind::ArrangementStart, 0);
    t.block();
    t.clips.send(ClipEventKind::LaunchPoint, 5, clip.node.get());
    t.block(1.0);
    EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.command(0, 0).target, clip.automation[0]);
    EXPECT_EQ(t.command(0, 0).timeSignature.word, 0x10000034u) << "the clip's time signature";
    EXPECT_EQ(t.sent(1), std::vector<int32_t>{});
    EXPECT_EQ(t.sent(2), std::vector<int32_t>{kStart});
    EXPECT_FLOAT_EQ(t.chain().getCombinedValue(), 0.3f);

    // An arrangement clip's Start never takes lane 0.
    Track u(bench);
    Clip arranged(u.node, &absolute, nullptr, &factor);
    u.clips.send(ClipEventKind::Start, 0, arranged.node.get(), 0, true);
    u.block();
    EXPECT_EQ(u.sent(0), std::vector<int32_t>{});
    EXPECT_EQ(u.sent(2), std::vector<int32_t>{kStart});
    EXPECT_EQ(u.command(2, 0).fromArrangement, 1);
}

TEST(AutomationLanesProcessor, ALateLaneJoinsTheCurrentClipsAutomationWhereTheClipIs)
{
    // A Start at a sample of the block, at a position in the clip: a chain
    // built after it joins at the position the clip reached by the next block.
    struct Case {
        int32_t sample;
        double start;
    };
    for (const Case c : {Case{128, 0.0}, Case{64, 0.0}, Case{200, 0.0}, Case{64, 1.5}}) {
        NodeBench bench;
        Track t(bench);
        const double absolute = 0.6;
        const double add = 0.1;
        Clip clip(t.node, &absolute, &add, nullptr);
        t.clips.send(ClipEventKind::Start, c.sample, clip.node.get(), 0, false, 0.0, c.start);
        t.block();
        const int64_t reached = lane_rig::beats(c.start) + lane_rig::kStep * (256 - c.sample);
        EXPECT_EQ(t.processor.getClipOffset(), reached) << c.sample << " " << c.start;
        t.rebind(); // a new chain, nothing playing
        t.block(1.0);
        EXPECT_EQ(t.sent(0), std::vector<int32_t>{kStart}) << "lane 0 too: the arrangement does not play";
        EXPECT_EQ(t.sent(1), std::vector<int32_t>{kStart});
        EXPECT_EQ(t.command(1, 0).startPosition, reached) << c.sample << " " << c.start;
        EXPECT_EQ(t.command(1, 0).target, clip.automation[1]);
    }
}

TEST(AutomationLanesProcessor, OverlappingClipsClearTheCurrentClipOnlyAfterBothStopped)
{
    NodeBench bench;
    Track t(bench);
    const double add = 0.1;
    Clip a(t.node, nullptr, &add, nullptr);
    Clip b(t.node, nullptr, &add, nullptr);
    t.clips.send(ClipEventKind::Start, 0, a.node.get(), 0);
    t.clips.send(ClipEventKind::Start, 10, b.node.get(), 1);
    t.clips.send(ClipEventKind::Stop, 20, a.node.get(), 0);
    t.block();
    EXPECT_EQ(t.processor.getCurrentClip(), b.node.get());
    EXPECT_EQ(t.processor.getStarts(0), 0);
    EXPECT_EQ(t.processor.getStarts(1), 1);
    EXPECT_EQ(t.processor.getClipOffset(), lane_rig::kStep * (256 - 10)) << "b's own offset, kept by a's Stop";
    t.clips.send(ClipEventKind::Stop, 0, b.node.get(), 1);
    t.block(1.0);
    EXPECT_EQ(t.processor.getCurrentClip(), nullptr);
    EXPECT_EQ(t.processor.getClipOffset(), 0);
}

TEST(AutomationLanesProcessor, WhenTheLaterOfTwoOverlappingClipsStopsTheEarlierIsCurrentAgain)
{
    NodeBench bench;
    Track t(bench);
    const double add = 0.1;
    const double other = 0.3;
    Clip a(t.node, nullptr, &add, nullptr);
    auto b = std::make_unique<Clip>(t.node, nullptr, &other, nullptr);
    t.clips.send(ClipEventKind::Start, 0, a.node.get(), 0);
    t.block();
    t.clips.send(ClipEventKind::Start, 10, b->node.get(), 1);
    t.clips.send(ClipEventKind::Stop, 20, b->node.get(), 1);
    t.block(1.0);
    EXPECT_EQ(t.processor.getCurrentClip(), a.node.get());
    EXPECT_EQ(t.processor.getClipOffset(), lane_rig::beats(2.0)) << "a's offset, two blocks in";

    // The stopped clip goes; a chain built now joins a's automation (and
    // never looks at the freed clip).
    b.reset();
    t.rebind();
    t.block(2.0);
    ASSERT_EQ(t.sent(1), std::vector<int32_t>{kStart});
    EXPECT_EQ(t.command(1, 0).target, a.automation[1]);
    EXPECT_EQ(t.command(1, 0).startPosition, lane_rig::beats(2.0));
    t.clips.send(ClipEventKind::Stop, 0, a.node.get(), 0);
    t.block(3.0);
    EXPECT_EQ(t.processor.getCurrentClip(), nullptr);
}

TEST(AutomationLanesProcessor, ALaneWhoseValueTheClipDoesNotAutomateGetsNothing)
{
    NodeBench bench;
    Track t(bench);
    Track other(bench);
    const double absolute = 0.6;
    Clip clip(other.node, &absolute, &absolute, &absolute);
    t.clips.send(ClipEventKind::Start, 0, clip.node.get());
    t.clips.send(ClipEventKind::LaunchPoint, 0, clip.node.get());
    t.clips.send(ClipEventKind::Stop, 40, clip.node.get());
    t.block();
    for (uint32_t lane = 0; lane < 3; ++lane)
        EXPECT_EQ(t.sent(lane), std::vector<int32_t>{}) << lane;
}

TEST(AutomationLanesProcessor, RemovingALaneDetachesItsChainFirst)
{
    NodeBench bench;
    Track t(bench);
    ASSERT_EQ(t.node->getAutomationChain(), t.lane->getChain());
    AutomationLaneNode* lane = t.lane;
    t.processor.removeLane(0);
    EXPECT_EQ(t.node->getAutomationChain(), nullptr);
    EXPECT_EQ(t.processor.getLaneCount(), 0u);
    delete lane; // what the lane's disposal does
}

TEST(AutomationLanesProcessor, ALaneJoiningTheProcessorInstallsItsChainThere)
{
    NodeBench bench;
    Track t(bench);
    t.processor.removeLane(0);
    delete t.lane;
    t.lane = new AutomationLaneNode(nullptr);
    // Bound where the graph is built: the running value node is left alone.
    t.lane->bind(t.arrangement.node.get(), t.node);
    EXPECT_EQ(t.node->getAutomationChain(), nullptr);
    EXPECT_TRUE(t.lane->isAttachPending());
    t.processor.insertLane(t.lane, 0);
    EXPECT_EQ(t.node->getAutomationChain(), t.lane->getChain());
    EXPECT_FALSE(t.lane->isAttachPending());

    // A lane in the list whose chain was built since gets it installed in
    // its next block.
    AutomationLaneNode* second = new AutomationLaneNode(nullptr);
    t.processor.insertLane(second, 1);
    second->bind(t.arrangement.node.get(), t.node);
    EXPECT_EQ(t.node->getAutomationChain(), t.lane->getChain());
    t.block();
    EXPECT_EQ(t.node->getAutomationChain(), second->getChain());
    t.processor.removeLane(1);
    delete second;
}

TEST(AutomationLanesProcessor, ALaneLeavingDetachesOnlyItsOwnChain)
{
    // Lane a goes after lane b took the same value (a lane recreated in one
    // edit): b's chain stays with the value.
    NodeBench bench;
    Track t(bench);
    AutomationLaneNode* a = t.lane;
    auto* b = new AutomationLaneNode(nullptr);
    b->bind(t.arrangement.node.get(), t.node);
    t.processor.insertLane(b, 1);
    ASSERT_EQ(t.node->getAutomationChain(), b->getChain());
    t.processor.removeLane(0);
    EXPECT_EQ(t.node->getAutomationChain(), b->getChain());
    a->onDispose();
    EXPECT_EQ(t.node->getAutomationChain(), b->getChain());
    delete a;
    t.lane = b;
    t.processor.clearLanes();
    EXPECT_EQ(t.node->getAutomationChain(), nullptr);
    delete b;
}

TEST(AutomationLanesProcessor, ANewChainLetsGoOfTheEventsTheOldOneLeftWithTheValueNode)
{
    // The value node did not run after the old chain's last block; the old
    // chain is freed with its pack before the node runs again.
    NodeBench bench;
    Track t(bench);
    t.arrangementEvents.send(ClipEventKind::ArrangementStart, 0);
    t.block();
    ASSERT_EQ(t.node->getPendingAutomationEvents(), &t.chain().output());
    t.rebind();
    EXPECT_EQ(t.node->getPendingAutomationEvents(), nullptr);
    t.node->process(&t.clock.block(1.0));

    t.block(2.0);
    ASSERT_EQ(t.node->getPendingAutomationEvents(), &t.chain().output());
    t.processor.removeLane(0);
    EXPECT_EQ(t.node->getPendingAutomationEvents(), nullptr) << "detached: nothing pending";
    delete t.lane;
    t.node->process(&t.clock.block(3.0));
}

} // namespace
