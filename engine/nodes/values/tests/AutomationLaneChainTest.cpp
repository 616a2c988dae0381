// The automation lane chains and their per-block run on the node bench:
// the lanes each kind builds, the delays of the one-lane interpolator and
// of its full ring, the float lanes' combination through the whole chain,
// the keep-alive countdown, the reports to the model and the recorder, and
// a time-signature chain over a test double of its interpolator.
#include "engine/nodes/values/AutomationLaneChains.h"
#include "engine/nodes/values/tests/LaneRig.h"
#include "engine/nodes/values/tests/ValueTestAtoms.h"
#include "engine/nodes/values/tests/ValueTestRecorders.h"

#include "engine/model/core/BooleanValueAtom.h"
#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/MidiParameterAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "ostrel/core/registry/OperationDefinition.h"

#include "testing/atoms/NodeBench.h"

#include "base/core/object/Boxed.h"
#include "base/core/threads/SmallObjectPool.h"

#include "zorva_core/MidiParameterType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrv::core {
// Declared ahead of its definition so that the trait can be specialised before the float chain
// template is first instantiated for this node.
class FakePluginParameterNode;
template <>
struct FloatChainKind<FakePluginParameterNode> {
    static constexpr int32_t value = 1;
};

// A plug-in parameter node as the chain sees it: a float value in [0, 1]
// with an output base and an automation-playing byte.
class FakePluginParameterNode final : public ValueAtomNodeImpl<float> {
public:
    using ValueAtomNodeImpl<float>::ValueAtomNodeImpl;
    double getNormalizedValue() const noexcept override { return static_cast<double>(mValue); }
    // The normalised value and the value are the same number here, so nothing is scaled; the
    // change goes through applyValue as one made by the user.
    void setNormalizedValue(double x, engine::NodeOwner*) noexcept override
    {
        applyValue(static_cast<float>(x), kOriginUser);
    }
    // -1 lies outside the node's 0..1 range, so it cannot be mistaken for a value already
    // reported.
    void resetReportedAutomationValue() noexcept override { mLastReported = -1.0f; }
    float getOutputBaseValue() const noexcept { return mOutputBase; }
    void setOutputBaseValue(float v) noexcept { mOutputBase = v; }
    void setAutomationPlaying(bool on) noexcept { automationPlaying = on; }
    bool automationPlaying = false;

protected:
    // Makes the output base follow a value that takes effect. The two may still differ afterwards:
    // with an additive lane playing, the chain test ends with 0.9 applied and an output base of
    // 1.0.
    void valueTakesEffect(float v) noexcept override { mOutputBase = v; }

private:
    float mOutputBase = 0.0f;
};

// A time-signature node as its chain sees it.
class FakeTimeSignatureNode final : public ValueAtomNodeImpl<engine::TimeSignatureEntry> {
public:
    using ValueAtomNodeImpl<engine::TimeSignatureEntry>::ValueAtomNodeImpl;
    // These overrides exist only to make the class concrete. The chain is judged by the applied
    // entry and the pending events, so no normalised form of a signature is needed.
    double getNormalizedValue() const noexcept override { return 0.0; }
    void setNormalizedValue(double, engine::NodeOwner*) noexcept override {}
    void resetReportedAutomationValue() noexcept override {}

protected:
    void valueTakesEffect(engine::TimeSignatureEntry) noexcept override {}
};
} // namespace zrv::core

namespace {

using namespace atom_bench;
using lane_rig::Automation;
using lane_rig::Clock;
using zrv::core::DecimalValueAtomNode;
using zrv::core::FloatAutomationEvent;
namespace msg = zrv::core::value_messages;

zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

class PoolEnvironment final : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test runs, so the pool is ready before any test
    // builds an object.
    void SetUp() override { base::core::initPoolAllocator(); }
};
// Initialising this variable is what registers the environment, ahead of the test run. GoogleTest
// takes ownership of the object, so it must not be deleted here; the pointer itself is not read.
[[maybe_unused]] ::testing::Environment* const poolEnvironment =
    ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// The invocations the atoms send, by name.
class SentRecorder final : public value_tests::InstalledChangeRecorder {
public:
    // Keeps the operation names in the order they were sent. lastDouble changes only when the
    // first argument is a boxed Double, so after other invocations it still holds the earlier
    // number.
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>& arguments, bool) override
    {
        sent.push_back(operation->getName().toStdString());
        if (!arguments.empty())
            if (const auto* d = dynamic_cast<const base::core::Double*>(arguments[0].get()))
                lastDouble = d->getValue();
    }
    // Counts exact matches since the list was last cleared; tests clear `sent` between phases to
    // count each one separately.
    size_t count(const std::string& name) const
    {
        size_t n = 0;
        for (const std::string& s : sent)
            n += s == name ? 1 : 0;
        return n;
    }
    std::vector<std::string> sent;
    double lastDouble = 0.0;
};

using value_tests::DecimalAtom;

// A float event timeline holding one value at beat 0.
struct Constant {
    // The timeline is owned here and a lane gets only a raw pointer to it, so a Constant has to
    // live through every block that plays it.
    explicit Constant(double value) : events(new zrv::core::FloatAutomationEventTimelineNode(nullptr, nullptr, nullptr))
    {
        events->initialize();
        events->addChild(0, new zrv::core::DecimalValueEventNode(nullptr, {0.0, 0.0}, value, 0.0), 0);
    }
    std::unique_ptr<zrv::core::FloatAutomationEventTimelineNode> events;
};

// Leaves the event's time at its default; a test that wants a start inside the block sets time
// itself, in 1/256 of a sample. The target is not owned.
engine::ClipEvent start(engine::EngineNode* target)
{
    engine::ClipEvent c;
    c.kind = static_cast<int32_t>(engine::ClipEventKind::Start);
    c.target = target;
    return c;
}

// Takes ownership of the chain the node creates. A chain of a type other than the one asked for
// gives an empty pointer, so check the result before using it where the type is what is being
// tested.
template <typename Chain>
std::unique_ptr<Chain> chainFor(zrv::core::ValueAtomNode& node)
{
    std::unique_ptr<Chain> chain(dynamic_cast<Chain*>(node.createAutomationChain()));
    return chain;
}

// Builds the chains through the nodes' own factory, checks the wiring of the decimal chain without
// running it, then plays one block through the boolean chain to see clip events turn into value
// events.
TEST(AutomationLaneChain, EachKindBuildsItsLanes)
{
    NodeBench bench;
    DecimalAtom decimal(bench, 0.0, 1.0, 0.0);
    auto chain = chainFor<zrv::core::DecimalAutomationLaneSequencerChain>(*decimal.node);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->getKind(), 0);
    ASSERT_EQ(chain->getLaneCount(), 3u);
    // Lane 0 carries the base value and has nothing to fall back on. The other two default to the
    // numbers that change nothing: 0 for the lane that is added and 1 for the lane that
    // multiplies.
    EXPECT_FALSE(chain->sequencer(0).hasDefault());
    EXPECT_TRUE(chain->sequencer(1).hasDefault());
    EXPECT_EQ(chain->sequencer(1).getDefaultValue(), 0.0f);
    EXPECT_TRUE(chain->sequencer(2).hasDefault());
    EXPECT_EQ(chain->sequencer(2).getDefaultValue(), 1.0f);
    for (uint32_t lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(chain->laneOutport(lane).buffer()->getCapacity(), 64) << lane;
        // Each sequencer reads the chain's own outport for its lane, which is how a clip event
        // given to sendToLane reaches it.
        EXPECT_EQ(chain->sequencer(lane).getInport(0)->source(), &chain->laneOutport(lane)) << lane;
        EXPECT_EQ(chain->getLaneEvents(lane)->getRecordSize(), sizeof(FloatAutomationEvent)) << lane;
    }
    EXPECT_TRUE(chain->isArrangementRestart());
    EXPECT_EQ(chain->getArrangementSource(), nullptr);

    auto atom = bench.object<zrv::core::BooleanValueAtom>(core()->getBooleanValueAtomClass());
    auto& node = dynamic_cast<zrv::core::BooleanValueAtomNode&>(bench.attach(*atom));
    auto boolean = chainFor<zrv::core::BooleanAutomationLaneSequencerChain>(node);
    ASSERT_NE(boolean, nullptr);
    EXPECT_EQ(boolean->getKind(), 3);
    EXPECT_EQ(boolean->getLaneCount(), 1u);
    // An index at or past the lane count answers null; the boolean chain has lane 0 only.
    EXPECT_EQ(boolean->getSequencer(1), nullptr);

    // Clip events in, bool automation events out.
    Automation<zrv::core::BoolAutomationEventTimelineNode> automation;
    automation.boolean(0.0, true);
    // The same timeline serves as arrangement source and as the clip's target. The source is
    // required even though the lane is started by hand, because a chain without one runs nothing.
    boolean->setArrangementSource(automation.node.get());
    boolean->sendToLane(0, start(automation.node.get()));
    node.attachAutomationChain(boolean.get());
    Clock clock;
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*boolean, clock.block(0.0), node);
    const engine::EventBufferBase* events = boolean->getLaneEvents(0);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->getRecordSize(), sizeof(engine::AutomationEvent<bool>));
    ASSERT_GE(events->getCount(), 1);
    // The last event of the block is the state the lane ends on, and so the one the node's applied
    // value must agree with.
    EXPECT_TRUE(static_cast<const engine::AutomationEvent<bool>*>(events->at(events->getCount() - 1))->value);
    EXPECT_TRUE(boolean->isLanePlaying(0));
    EXPECT_TRUE(node.getAppliedValue());
    // The chain is destroyed at the end of this scope, before the bench and its node, so the node
    // has to let go of it first.
    node.detachAutomationChain();
}

TEST(AutomationLaneChain, ADelayChangeReachesTheChainAndEveryLane)
{
    NodeBench bench;
    DecimalAtom a(bench, 0.0, 1.0, 0.0);
    // Set while no chain exists yet, so the 120 checked below has to come from the node when the
    // chain is created or attached, not from a later change.
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(120);
    auto chain = chainFor<zrv::core::DecimalAutomationLaneSequencerChain>(*a.node);
    a.node->attachAutomationChain(chain.get());
    EXPECT_EQ(chain->getTimeAlignmentDelay(), 120);
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(480);
    EXPECT_EQ(chain->getTimeAlignmentDelay(), 480);
    // Checks the interpolators one by one, because a lane left on the old delay would fall out of
    // step with the others when their values are combined.
    for (uint32_t lane = 0; lane < 3; ++lane)
        EXPECT_EQ(chain->interpolator(lane).getTimeAlignmentDelay(), 480) << lane;
    a.node->detachAutomationChain();
}

using IntEvent = engine::AutomationEvent<int32_t>;

// An event leaves at sample + delay counted from block 0, split into a block and a sample. With
// 256 frames, delay 600 and sample 0: 600 = 2 x 256 + 88, so block 2, sample 88.
struct DelayCase {
    int32_t delay;
    int32_t sample;   // of the input event, in block 0
    int32_t block;    // the block it leaves in
    int32_t leavesAt; // sample there
};

TEST(SimpleAutomationInterpolator, EventsLeaveDelayedAcrossBlocks)
{
    // The last case is the edge: 1791 is one below the longest delay allowed at 256 frames, and
    // 1791 + 255 = 2046 = 7 x 256 + 254.
    const DelayCase cases[] = {
        {0, 10, 0, 10}, {100, 10, 0, 110}, {250, 10, 1, 4}, {600, 0, 2, 88}, {1791, 255, 7, 254},
    };
    constexpr int32_t frames = 256;
    for (const DelayCase& c : cases) {
        zrv::core::SimpleAutomationInterpolator<IntEvent> in;
        in.setTimeAlignmentDelay(c.delay);
        engine::EventBuffer<IntEvent> input(8);
        engine::EventBuffer<IntEvent> none(8);
        // Event times count 1/256 of a sample, so sample 10 is time 2560. The factor is unrelated
        // to the block length, which happens to be 256 as well.
        input.push({c.sample * 256, 7, true});
        // Runs one block past the expected one, to show that the event leaves once and that the
        // output is empty again on the next feed.
        for (int32_t block = 0; block <= c.block + 1; ++block) {
            in.feed(block == 0 ? &input : &none, frames);
            const auto& out = in.output();
            if (block == c.block) {
                ASSERT_EQ(out.getCount(), 1) << c.delay << " block " << block;
                EXPECT_EQ(out.eventAt(0)->time, c.leavesAt * 256) << c.delay;
                EXPECT_EQ(in.getValue(), 7);
                EXPECT_TRUE(in.isPlaying());
            } else {
                EXPECT_EQ(out.getCount(), 0) << c.delay << " block " << block;
            }
        }
    }

    // Two events at one sample leave in order.
    zrv::core::SimpleAutomationInterpolator<IntEvent> in;
    engine::EventBuffer<IntEvent> input(8);
    input.push({5 * 256, 1, true});
    // One time unit later but still within sample 5: both events must come out, neither merged
    // with nor overtaking the other.
    input.push({5 * 256 + 1, 2, true});
    in.feed(&input, frames);
    ASSERT_EQ(in.output().getCount(), 2);
    EXPECT_EQ(in.output().eventAt(0)->value, 1);
    EXPECT_EQ(in.output().eventAt(1)->value, 2);
    EXPECT_EQ(in.getValue(), 2);
}

TEST(SimpleAutomationInterpolator, AFullRingDropsWhatDoesNotFitAndLosesNothingItHolds)
{
    constexpr int32_t frames = 256;
    // The longest delay leaves room for one whole block: 2048 - 256 = 1792, so even sample 255
    // falls due at 2047, still inside 2048. Negative delays become 0.
    EXPECT_EQ(zrv::core::clampChainDelay(100000, frames), 2048 - frames);
    EXPECT_EQ(zrv::core::clampChainDelay(-5, frames), 0);

    zrv::core::SimpleAutomationInterpolator<IntEvent> in;
    in.setTimeAlignmentDelay(100000); // held to 1792
    engine::EventBuffer<IntEvent> input(4096);
    for (int32_t i = 0; i < 3000; ++i)
        input.push({(i % frames) * 256, i, true});
    // The drop counter is not a member of this interpolator and may already be above zero, so only
    // its growth across the feed is compared.
    const uint64_t before = zrv::core::droppedRingEntries();
    in.feed(&input, frames);
    // Of 3000 events 2047 are kept and 953 dropped. One short of 2048 is the most that can be held
    // if a full ring is to be told from an empty one.
    EXPECT_EQ(in.getPendingCount(), 2047u) << "a full ring must not read as empty";
    EXPECT_EQ(zrv::core::droppedRingEntries() - before, 3000u - 2047u);
    // The held ones leave in their order; all fall due in one block. An
    // output that cannot grow (no engine event reserve) holds 32: its last
    // event then takes the latest value.
    engine::EventBuffer<IntEvent> none(4);
    std::vector<int32_t> seen;
    // With delay 1792 the events fall due seven blocks after the one that fed them, which is the
    // pass with block == 6. The limit of 12 only keeps a ring that never empties from looping for
    // ever.
    for (int32_t block = 0; block < 12 && in.getPendingCount() > 0; ++block) {
        in.feed(&none, frames);
        for (uint16_t i = 0; i < in.output().getCount(); ++i)
            seen.push_back(in.output().eventAt(i)->value);
    }
    EXPECT_EQ(in.getPendingCount(), 0u);
    ASSERT_GE(seen.size(), size_t{zrv::core::SimpleAutomationInterpolator<IntEvent>::kOutputCapacity});
    // Leaves out the last entry, which may have been overwritten. With an output held to 32
    // events, entries 0 to 30 are the values 0 to 30 and the 32nd is 2046; with an output that
    // grew, the same checks hold over all 2047.
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_EQ(seen[i], static_cast<int32_t>(i));
    EXPECT_EQ(seen.back(), 2046) << "the block ends on the last value held";
    EXPECT_EQ(in.getValue(), 2046);
}

// A float chain over a node, its lanes started on constant timelines.
template <typename Node>
struct FloatRun {
    using Chain = zrv::core::FloatAutomationLaneSequencerChain<Node>;

    // Gives the chain an empty arrangement timeline before attaching it, since without a source no
    // block would do anything. The arrangement member is declared before the chain, so it also
    // outlives it.
    explicit FloatRun(Node& n) : node(n), chain(zrv::core::makeAutomationChain<Chain>())
    {
        chain->setArrangementSource(arrangement.node.get());
        node.attachAutomationChain(chain.get());
    }
    // Runs before the members are destroyed, so the node never points at a dead chain. The node
    // must outlive the FloatRun.
    ~FloatRun() { node.detachAutomationChain(); }
    void startLane(uint32_t lane, Constant& timeline) { chain->sendToLane(lane, start(timeline.events.get())); }
    // Clears the lane outports after the block; otherwise a start sent once would still be lying
    // there and be read again by the next block.
    void block(bool playing = true)
    {
        zrv::core::AutomationLaneSequencerChainBase::processBlock(*chain, clock.block(0.0, playing), node);
        for (uint32_t lane = 0; lane < 3; ++lane)
            chain->laneOutport(lane).buffer()->clear();
    }
    // The value the output ends on in this block. Needs at least one event: with a count of 0 the
    // index would wrap to 65535.
    float last() const
    {
        return chain->output().eventAt(static_cast<uint16_t>(chain->output().getCount() - 1))->target;
    }

    Node& node;
    Automation<> arrangement;
    std::unique_ptr<Chain> chain;
    Clock clock;
};

// 0.9 + 0.3 = 1.2 is held to 1.0. Only the output base gets the combined value; the node's applied
// value stays at lane 0's 0.9, so the added part does not leak into the parameter itself.
TEST(AutomationLaneChain, APlugInParametersAdditiveLaneIsClampedToOne)
{
    NodeBench bench;
    DecimalAtom model(bench, 0.0, 1.0, 0.0);
    // The fake borrows the decimal atom only because a node needs a model object to be built on;
    // the atom's own node takes no part.
    zrv::core::FakePluginParameterNode node(*model.atom);
    FloatRun<zrv::core::FakePluginParameterNode> run(node);
    Constant base(0.9);
    Constant add(0.3);
    run.startLane(0, base);
    run.startLane(1, add);
    run.block();
    EXPECT_FLOAT_EQ(run.last(), 1.0f);
    EXPECT_FLOAT_EQ(run.chain->getCombinedValue(), 1.0f);
    EXPECT_FLOAT_EQ(node.getAppliedValue(), 0.9f);
    EXPECT_FLOAT_EQ(node.getOutputBaseValue(), 1.0f);
    EXPECT_TRUE(node.automationPlaying);
    // Compares addresses: the node is handed the chain's own output buffer, not a copy, so the
    // events are good only while the chain lives.
    EXPECT_EQ(node.getPendingAutomationEvents(), &run.chain->output());
}

TEST(AutomationLaneChain, ADecimalMultiplicativeLaneScalesAroundTheValueOrigin)
{
    struct Case {
        int32_t origin;
        float expected;
    };
    // base 8 over 0..10, factor 0.5: around 0 gives 4, around 10 gives 9,
    // around the centre 6.5, any other origin around 0.
    const Case cases[] = {{0, 4.0f}, {1, 9.0f}, {2, 6.5f}, {7, 4.0f}};
    // The expected value is pivot + (base - pivot) x factor. Around 10 that is 10 + (8 - 10) x 0.5
    // = 9, and around the centre 5 + (8 - 5) x 0.5 = 6.5.
    for (const Case& c : cases) {
        NodeBench bench;
        DecimalAtom a(bench, 0.0, 10.0, 0.0);
        a.node->handleMessage(zrv::core::decimal_value_messages::kValueOriginMessage,
                              engine::Arguments::makeInt(c.origin).get());
        FloatRun<DecimalValueAtomNode> run(*a.node);
        Constant base(8.0);
        Constant factor(0.5);
        run.startLane(0, base);
        run.startLane(2, factor);
        run.block();
        EXPECT_FLOAT_EQ(run.chain->getCombinedValue(), c.expected) << c.origin;
        EXPECT_FLOAT_EQ(run.last(), c.expected) << c.origin;
        // Reads the number back from the node's published record, to show that the combined value
        // is what gets out, not the base of 8.
        EXPECT_FLOAT_EQ(bench.area().load<float>(a.record, 0), c.expected) << "published " << c.origin;
    }
}

TEST(AutomationLaneChain, TheFloatOutputLeavesDelayedAndTwoJumpsAtOneSampleGiveTwoEvents)
{
    NodeBench bench;
    DecimalAtom a(bench, 0.0, 1.0, 0.0);
    {
        // The inner scope ends this run, and so detaches its chain, before the delay changes and a
        // second chain is attached to the same node.
        FloatRun<DecimalValueAtomNode> run(*a.node);
        Constant base(0.25);
        run.startLane(0, base);
        run.block();
        ASSERT_GE(run.chain->output().getCount(), 1);
        EXPECT_EQ(run.chain->output().eventAt(0)->time, 0) << "delay 0: in the same block";
        EXPECT_FLOAT_EQ(run.last(), 0.25f);
    }
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(300);
    FloatRun<DecimalValueAtomNode> run(*a.node);
    Constant base(0.5);
    run.startLane(0, base);
    run.block();
    EXPECT_EQ(run.chain->output().getCount(), 0) << "delay 300 > 256 frames: nothing yet";
    run.block();
    ASSERT_GE(run.chain->output().getCount(), 1);
    // The event enters at sample 0 and is due at 300; after one block of 256 it leaves at sample
    // 44, which is time 11264.
    EXPECT_EQ(run.chain->output().eventAt(0)->time, (300 - 256) * 256) << "(delay + sample) - frames";
    EXPECT_FLOAT_EQ(run.chain->output().eventAt(0)->target, 0.5f);
    EXPECT_FLOAT_EQ(run.chain->getBaseValue(), 0.5f);

    // Two jumps at one sample of lane 0: two output events there, in order.
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(0);
    auto direct = zrv::core::makeAutomationChain<zrv::core::DecimalAutomationLaneSequencerChain>();
    // The cast is needed only because getLaneEvents hands out a const base pointer; the test reads
    // the buffer and does not write to it.
    auto* lane0 = const_cast<engine::EventBufferBase*>(direct->getLaneEvents(0));
    auto& events = *static_cast<zrv::core::FloatEvents*>(lane0);
    Automation<> arrangement;
    direct->setArrangementSource(arrangement.node.get());
    a.node->attachAutomationChain(direct.get());
    // The sequencer empties its buffer when it runs; the jumps are written
    // by a lane sequencer that plays a timeline of two events at beat 0.
    Automation<> two;
    two.decimal(0.0, 0.2);
    two.decimal(0.0, 0.7);
    direct->sendToLane(0, start(two.node.get()));
    Clock clock;
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*direct, clock.block(0.0), *a.node);
    ASSERT_GE(events.getCount(), 2);
    // A ramp length of 0 marks a jump. These asserts make sure the lane really produced two jumps,
    // as the output checks below prove nothing otherwise.
    ASSERT_EQ(events.eventAt(0)->rampLength, 0);
    ASSERT_EQ(events.eventAt(1)->rampLength, 0);
    const auto& out = direct->output();
    ASSERT_GE(out.getCount(), 2);
    EXPECT_EQ(out.eventAt(0)->time, 0);
    EXPECT_EQ(out.eventAt(0)->rampLength, 0);
    EXPECT_EQ(out.eventAt(1)->time, 0);
    EXPECT_EQ(out.eventAt(1)->rampLength, 0);
    EXPECT_FLOAT_EQ(out.eventAt(1)->target, 0.7f);
    // `direct` was declared after `run` and is destroyed first, so it has to be detached here;
    // run's destructor would come too late.
    a.node->detachAutomationChain();
}

TEST(AutomationLaneChain, WithoutAnArrangementTimelineNothingRunsAndTheCountdownEnds)
{
    NodeBench bench;
    DecimalAtom a(bench, 0.0, 1.0, 0.0);
    a.atom->applyAutomationPlaybackTimeAlignmentDelay(300);
    FloatRun<DecimalValueAtomNode> run(*a.node);
    Constant base(0.5);

    run.chain->setArrangementSource(nullptr);
    run.startLane(0, base);
    // Cleared before the block so that a non-null pointer afterwards can only have been set by
    // that block. The loop below uses the same trick.
    a.node->setPendingAutomationEvents(nullptr);
    run.block();
    EXPECT_FALSE(run.chain->sequencer(0).isPlaying()) << "the lane sequencer did not run";
    EXPECT_EQ(a.node->getPendingAutomationEvents(), nullptr);
    EXPECT_EQ(run.chain->getCountdown(), 0);

    // A playing block arms the countdown at frames + delay - 1; stopped
    // blocks with nothing moving run it down and the node is left alone.
    Automation<> arrangement;
    run.chain->setArrangementSource(arrangement.node.get());
    run.block(true);
    // An event on the block's last sample, 255, leaves at 255 + 300 = 555, which is frames + delay
    // - 1. The block then takes off its own 256 frames and leaves 299.
    EXPECT_EQ(run.chain->getCountdown(), 256 + 300 - 1 - 256);
    // 299 - 256 = 43, then 43 - 256 is held at 0. What counts is the countdown on entry: the
    // second block starts at 43 and still writes to the node, the third starts at 0 and does not.
    const int32_t expected[] = {43, 0, 0};
    const bool written[] = {true, true, false};
    for (int32_t i = 0; i < 3; ++i) {
        a.node->setPendingAutomationEvents(nullptr);
        run.block(false);
        EXPECT_EQ(run.chain->getCountdown(), expected[i]) << i;
        EXPECT_EQ(a.node->getPendingAutomationEvents() != nullptr, written[i]) << i;
    }
}

TEST(AutomationLaneChain, TheModelHearsEachNewValueOnceAndTheRecorderTheWrittenValue)
{
    NodeBench bench;
    DecimalAtom a(bench, 0.0, 10.0, 5.0);
    value_tests::Recorder recorder;
    a.node->setRecorder(&recorder);
    SentRecorder sent;
    FloatRun<DecimalValueAtomNode> run(*a.node);
    Constant base(8.0);
    run.startLane(0, base);
    run.block();
    run.block();
    run.block();
    // Reports wait in a queue until the model thread drains it, so nothing can be counted before
    // this call.
    bench.manager().drainOnModelThread();
    EXPECT_EQ(sent.count("set_value_from_automation_playback"), 1u) << "one report, for the one change";
    EXPECT_FLOAT_EQ(a.node->getLastReportedAutomationValue(), 8.0f);
    EXPECT_TRUE(recorder.entries.empty()) << "nothing written without write mode";

    // A ramp (started off the block grid) moves the value every block: one
    // report a block, the drain hands the peer the last value last.
    Automation<> ramp;
    ramp.decimal(0.0, 0.0);
    ramp.decimal(16.0, 10.0);
    engine::ClipEvent late = start(ramp.node.get());
    // Sample 5 of the block, in units of 1/256 of a sample.
    late.time = 5 * 256;
    run.chain->sendToLane(0, late);
    sent.sent.clear();
    for (int32_t i = 0; i < 3; ++i)
        run.block();
    bench.manager().drainOnModelThread();
    EXPECT_EQ(sent.count("set_value_from_automation_playback"), 3u);
    EXPECT_GT(a.node->getLastReportedAutomationValue(), 0.0f);
    // The reports are not merged, so their order matters: the last one the model receives must
    // match the node's latest reported value.
    EXPECT_DOUBLE_EQ(sent.lastDouble, static_cast<double>(a.node->getLastReportedAutomationValue()));

    // Write mode while arranger automation is written: the value normalised.
    engine::BlockTimeInfo& info = run.clock.block(0.0);
    info.automationWriteMode = 2;
    info.writingArrangerAutomation = 1;
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*run.chain, info, *a.node);
    ASSERT_EQ(recorder.entries.size(), 1u);
    // The atom's starting value 5 in a range of 0..10 gives 5 / 10 = 0.5. Value and previous agree
    // here, although the lanes have played 8.0 (0.8) in between.
    EXPECT_DOUBLE_EQ(recorder.entries[0].value, 0.5);
    EXPECT_DOUBLE_EQ(recorder.entries[0].previous, 0.5);
    EXPECT_EQ(recorder.entries[0].kind, zrv::core::RecordedValueKind::change);
    // `info` refers to the clock's own record, so both fields are set back before the next block
    // is run with it.
    info.automationWriteMode = 0;
    info.writingArrangerAutomation = 0;

    // Touch recording without automation writing is cleared; a manual
    // override keeps the applied value.
    a.node->setTouchRecording(true);
    run.block();
    EXPECT_FALSE(a.node->isTouchRecording());
    a.node->setManualOverride(true);
    // Set after the override is switched on and while the ramp is still playing, so a 3.0 that
    // survives the block shows that the lanes no longer write the applied value.
    a.node->setAppliedValue(3.0f);
    run.block();
    EXPECT_FLOAT_EQ(a.node->getAppliedValue(), 3.0f);
    // The recorder is a local that dies before the node does, so the node must drop its pointer to
    // it.
    a.node->setRecorder(nullptr);
}

// The interpolator a time-signature chain is given: lets its input out at
// once and records what it was fed.
class SignatureDouble final : public zrv::core::LaneAutomationInterpolator<zrv::core::TimeSignatureAutomationEvent> {
public:
    // Events pass with their times unchanged: the delay is stored but not applied. A null input
    // still counts as a feed, yet leaves the previous output, value and playing state as they
    // were.
    void feed(const Events* input, int32_t frames) noexcept override
    {
        ++feeds;
        lastFrames = frames;
        if (input == nullptr)
            return;
        mOutput.clear();
        for (uint16_t i = 0; i < input->getCount(); ++i) {
            mOutput.push(*input->eventAt(i));
            mValue = input->eventAt(i)->value;
            mPlaying = input->eventAt(i)->active;
        }
    }
    int32_t feeds = 0;
    int32_t lastFrames = 0;
};

TEST(AutomationLaneChain, ATimeSignatureChainPlaysThroughTheInterpolatorItIsGiven)
{
    NodeBench bench;
    DecimalAtom model(bench, 0.0, 1.0, 0.0);
    zrv::core::FakeTimeSignatureNode node(*model.atom);
    auto owned = std::make_unique<SignatureDouble>();
    // Ownership moves into the chain below; this raw pointer lets the test look at the double
    // afterwards and is valid only while the chain lives.
    SignatureDouble* in = owned.get();
    using Chain = zrv::core::TimeSignatureAutomationLaneSequencerChain<zrv::core::FakeTimeSignatureNode>;
    auto chain = zrv::core::makeAutomationChain<Chain>(std::move(owned));
    EXPECT_EQ(chain->getKind(), 5);
    EXPECT_EQ(chain->getLaneCount(), 1u);
    node.attachAutomationChain(chain.get());
    node.handleMessage(msg::kTimeAlignmentDelay, engine::Arguments::makeInt(64).get());
    EXPECT_EQ(in->getTimeAlignmentDelay(), 64) << "the delay reaches the given interpolator";

    Automation<zrv::core::TimeSignatureTimelineNode> signatures;
    signatures.signature(0.0, 0x10000034, 3);
    chain->setArrangementSource(signatures.node.get());
    chain->sendToLane(0, start(signatures.node.get()));
    SentRecorder sent;
    Clock clock;
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*chain, clock.block(0.0), node);
    EXPECT_EQ(in->feeds, 1);
    EXPECT_EQ(in->lastFrames, 256);
    // The entry lands in the very first block despite the delay of 64, because the double lets its
    // input straight through.
    EXPECT_EQ(node.getAppliedValue().word, 0x10000034u);
    EXPECT_EQ(node.getAppliedValue().measure, 3);
    EXPECT_EQ(node.getPendingAutomationEvents(), &in->output());
    bench.manager().drainOnModelThread();

    // Held by a manual override: the entry is not taken.
    chain->laneOutport(0).buffer()->clear();
    node.setManualOverride(true);
    // Puts back a default entry first. The first block already applied 0x10000034, so without this
    // reset a block that wrongly took the entry would look the same as one that did not.
    node.setAppliedValue(engine::TimeSignatureEntry{});
    chain->sendToLane(0, start(signatures.node.get()));
    zrv::core::AutomationLaneSequencerChainBase::processBlock(*chain, clock.block(0.0), node);
    EXPECT_EQ(node.getAppliedValue().word, engine::TimeSignature::kDefault);
    node.detachAutomationChain();
}

TEST(AutomationLaneChain, AMidiParameterChainCombinesOverItsValueTypesRange)
{
    using Type = zrv::core::MidiParameterType;
    using MidiChain = zrv::core::MidiParameterAutomationLaneSequencerChain;
    struct Case {
        Type* type;
        float base;
        float add;
        float multiply;
        // These flags, not the numbers, decide whether a lane takes part: the last case passes 0.5
        // for both add and multiply with both flags off, and the base of 0.8 comes out unchanged.
        bool adding;
        bool multiplying;
        float expected;
    };
    // Pitch bend spans -1..1, so an additive 0.25 moves it by 0.5; the
    // others span 0..1; products pivot at 0; the clamp holds the range.
    const Case cases[] = {
        {Type::pitch_bend(), 0.0f, 0.25f, 1.0f, true, false, 0.5f},
        {Type::pitch_bend(), -0.5f, -0.5f, 1.0f, true, false, -1.0f},
        {Type::pitch_bend(), -0.8f, 0.0f, 0.5f, false, true, -0.4f},
        {Type::channel_pressure(), 0.5f, 0.25f, 1.0f, true, false, 0.75f},
        {Type::channel_pressure(), 0.9f, 0.3f, 1.0f, true, false, 1.0f},
        {Type::channel_controller(), 0.8f, 0.0f, 0.5f, false, true, 0.4f},
        {Type::channel_controller(), 0.8f, 0.5f, 0.5f, false, false, 0.8f},
    };
    // An additive amount is scaled by the width of the range before the clamp. For pitch bend,
    // -0.5 + (-0.5 x 2) = -1.5 is held to -1; for channel pressure, 0.9 + 0.3 = 1.2 is held to 1.
    for (const Case& c : cases) {
        NodeBench bench;
        auto atom = bench.object<zrv::core::MidiParameterAtom>(core()->getMidiParameterAtomClass());
        atom->setMidiValueTypeRaw(c.type);
        atom->setTypeParameterRaw(1);
        auto& node = dynamic_cast<zrv::core::MidiParameterAtomNode&>(bench.attach(*atom));
        // combine is static and needs only the node, for its value type, so the arithmetic is
        // checked without playing a lane. The chain created afterwards is examined for its kind
        // and its lane 0 default.
        EXPECT_FLOAT_EQ(MidiChain::combine(node, c.base, c.add, c.multiply, c.adding, c.multiplying), c.expected)
            << c.type->getName().toStdString() << " " << c.base;
        auto chain = chainFor<MidiChain>(node);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->getKind(), 2);
        EXPECT_EQ(chain->sequencer(0).hasDefault(), node.hasLane0Default()) << "lane 0 defaults as the node asks";
    }
}

} // namespace
