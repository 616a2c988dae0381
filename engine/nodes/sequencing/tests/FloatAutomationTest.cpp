// Float automation: the curve function against the table's closed form,
// the float sequencer's jumps and ramp segments, its stop and empty-timeline
// values, and the interpolator that follows the ramps.
#include "engine/nodes/sequencing/FloatAutomation.h"
#include "engine/nodes/sequencing/tests/SequencerRig.h"

#include "engine/io/audio/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

using namespace sequencer_rig;
using zrv::core::curveValue;
using zrv::core::FloatAutomationEvent;
using zrv::core::FloatAutomationEventSequencerProcessor;

// (time, target, active, ramp length); value equals target in every event.
using Emitted = std::vector<std::tuple<int32_t, float, bool, int32_t>>;

// Checks curve values, the events a sequencer emits block by block, and how a follower plays such
// events back. Sequencer tests fill `timeline`, queue a start, stop or locate in `commands`, then
// call `run` once per block and compare what comes out. The sequencer keeps its segment state from
// one `run` to the next, so later results depend on earlier calls. Interpolator tests push events
// by hand and need no fixture.
struct FloatSequencer : ::testing::Test {
    FloatSequencer()
    {
        // `curveValue` reads this table, so it is built before any block runs; the tests without
        // the fixture build it themselves.
        engine::buildCurveTable();
        commands.connect(sequencer);
    }

    Emitted run(int64_t start, bool playing = true)
    {
        sequencer.process(&clock.block(start, playing));
        // Clearing after processing makes each queued command act in one block only, so a later
        // `run` shows just continuation or edits.
        commands.clear();
        Emitted out;
        auto& buffer = sequencer.output();
        for (uint16_t i = 0; i < buffer.getCount(); ++i) {
            const FloatAutomationEvent& e = *buffer.eventAt(i);
            // Checked here for each event because the tuples carry the target alone.
            EXPECT_EQ(e.value, e.target);
            out.emplace_back(e.time, e.target, e.active, e.rampLength);
        }
        return out;
    }

    BlockClock clock; // 256 frames, 48 kHz, 120 quarter notes per minute
    TimelineRig<> timeline;
    Commands commands;
    FloatAutomationEventSequencerProcessor sequencer;
};

// The table's entry for row j at x, by its formula.
double closedForm(int32_t j, double x)
{
    const double f = j * 0.0008797653958944282;
    const double e = j * 0.0017595307917888563;
    // The branch changes between rows 511 (e = 0.8991) and 512 (e = 0.9009). Since 1.4427 is about
    // 1 / ln 2, row 0 has exponent -log2(0.05), about 4.32, and row 511 is almost straight with
    // about 1.001. Later rows mirror the shape around the centre, and row 1023 reaches 4.32 again.
    if (e < 0.9)
        return std::pow(x, std::log(f + 0.04999999999999999) * -1.4427);
    return 1.0 - std::pow(1.0 - x, std::log(0.5 - (f - 0.45)) * -1.4427);
}

TEST(CurveValue, ALineWithoutCurveAndTheEndsExactly)
{
    engine::buildCurveTable();
    EXPECT_FLOAT_EQ(curveValue(2.0, 4.0, 0.25, 0.0), 2.5f);
    EXPECT_FLOAT_EQ(curveValue(-1.0, 1.0, 0.75, 0.0), 0.5f);
    for (double c : {-0.9, -0.3, 0.0, 0.4, 0.9}) {
        SCOPED_TRACE(c);
        // Exact equality, because both ends have to hit the event values for any curve amount, or
        // joined segments would show small steps.
        EXPECT_EQ(curveValue(0.2, 0.7, 0.0, c), 0.2f);
        EXPECT_EQ(curveValue(0.2, 0.7, 1.0, c), 0.7f);
        EXPECT_EQ(curveValue(0.5, 0.5, 0.3, c), 0.5f) << "equal ends";
    }
}

TEST(CurveValue, RowsAndColumnsFollowTheClosedForm)
{
    engine::buildCurveTable();
    // Amount c picks row trunc(c x 568.33 + 511.5); x = i / 63 picks column i.
    const std::pair<double, int32_t> rows[] = {{-0.9, 0}, {-0.5, 227}, {0.5, 795}, {0.9, 1023}};
    for (auto [c, row] : rows)
        for (int32_t i : {1, 7, 20, 31, 45, 62}) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << i);
            const double x = i / 63.0;
            EXPECT_NEAR(curveValue(0.0, 1.0, x, c), closedForm(row, x), 2e-4);
            // Between columns: the straight line between the two entries.
            const double mid = (i + 0.5) / 63.0;
            // Column 62 is the last one tested, so i + 1 stays within column 63, where x is 1.
            const double between = 0.5 * (closedForm(row, x) + closedForm(row, (i + 1) / 63.0));
            EXPECT_NEAR(curveValue(0.0, 1.0, mid, c), between, 2e-4);
        }
    // The end rows bend with an exponent of about 4.32, in opposite directions.
    EXPECT_NEAR(curveValue(0.0, 1.0, 0.5, -0.9), std::pow(0.5, 4.32), 2e-3);
    EXPECT_NEAR(curveValue(0.0, 1.0, 0.5, 0.9), 1.0 - std::pow(0.5, 4.32), 2e-3);
    EXPECT_EQ(curveValue(0.0, 1.0, 0.5, std::nan("")), curveValue(0.0, 1.0, 0.5, -0.9)) << "NaN takes row 0";
}

TEST_F(FloatSequencer, EqualValuesGiveOneJumpAndNoRamp)
{
    timeline.decimal(0.0, 0.5);
    timeline.decimal(4.0, 0.5);
    commands.start(timeline.node.get(), 0.0);
    EXPECT_EQ(run(0), (Emitted{{0, 0.5f, true, 0}}));
    // -1 means that no segment is running, as opposed to 0, which is a segment that ended exactly
    // with its block.
    EXPECT_EQ(sequencer.getSegmentLeft(), -1);
}

TEST_F(FloatSequencer, ARampOfAnEighthBeatTowardsTheCurveAndItsContinuation)
{
    timeline.decimal(0.0, 0.0);
    timeline.decimal(4.0, 1.0);
    commands.start(timeline.node.get(), 0.0);
    EXPECT_EQ(run(0), (Emitted{{0, 0.0f, true, 0}, {0, 1.0f / 32, true, 3000}}))
        << "a jump to the first value, then 3000 samples (an eighth of a beat) towards 1/32";
    // The segment ends at sample 3000: block 11, sample 184.
    int64_t start = 256 * clock.step;
    // While a segment runs, its blocks emit nothing: the follower already has the target and
    // length.
    for (int block = 1; block < 11; ++block, start += 256 * clock.step)
        EXPECT_EQ(run(start), Emitted{}) << block;
    const Emitted next = run(start);
    ASSERT_EQ(next.size(), 1u) << "continued without a jump";
    // Event times are in 1/256 of a sample, hence the shift. Block 11 starts at sample 2816, and
    // 3000 - 2816 = 184.
    EXPECT_EQ(std::get<0>(next[0]), 184 << 8);
    EXPECT_NEAR(std::get<1>(next[0]), 2.0f / 32, 1e-5);
    EXPECT_EQ(std::get<3>(next[0]), 3000);
    // 72 samples of the new segment fall into this block, which leaves 2928.
    EXPECT_EQ(sequencer.getSegmentLeft(), 3000 - (256 - 184));
}

// Blocks longer than a segment: the segment that ends on a block's first
// sample is continued there, and the new one ends inside the same block.
TEST_F(FloatSequencer, ASegmentEndingOnABlocksFirstSampleContinuesWithinThatBlock)
{
    // At 6000 frames a block holds exactly two segments of 3000 samples.
    clock = BlockClock(6000);
    timeline.decimal(0.0, 0.0);
    timeline.decimal(4.0, 1.0);
    commands.start(timeline.node.get(), 0.0);
    for (int block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        Emitted next = run(block * 6000 * clock.step);
        if (block == 0) {
            ASSERT_FALSE(next.empty());
            EXPECT_EQ(next.front(), (std::tuple{0, 0.0f, true, 0})) << "the jump to the first value";
            // Dropping the jump leaves block 0 with the same two ramps as the others, so one set
            // of checks serves all four.
            next.erase(next.begin());
        }
        ASSERT_EQ(next.size(), 2u) << "a segment from each half of the block";
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(std::get<0>(next[k]), static_cast<int32_t>(k) * (3000 << 8));
            // Targets climb by 1/32 per segment: block 0 gives 1/32 and 2/32, block 3 gives 7/32
            // and 8/32.
            EXPECT_NEAR(std::get<1>(next[k]), static_cast<float>(2 * block + 1 + static_cast<int>(k)) / 32, 1e-5);
            EXPECT_EQ(std::get<3>(next[k]), 3000);
        }
        EXPECT_EQ(sequencer.getSegmentLeft(), 0);
    }
}

TEST_F(FloatSequencer, EventsCloserThanAnEighthBeatRampOntoTheSecondValue)
{
    timeline.decimal(0.0, 0.0);
    timeline.decimal(0.0625, 1.0);
    commands.start(timeline.node.get(), 0.0);
    const Emitted first = run(0);
    ASSERT_EQ(first.size(), 2u);
    // Exact, since the segment is cut short at the second event and takes that event's own value.
    EXPECT_EQ(std::get<1>(first[1]), 1.0f);
    EXPECT_EQ(std::get<3>(first[1]), 1500) << "a sixteenth of a beat at 120 qpm and 48 kHz";
}

TEST_F(FloatSequencer, AStartBetweenEventsRampsOnFromTheCurvesValue)
{
    timeline.decimal(0.0, 0.0, 0.5);
    timeline.decimal(4.0, 1.0);
    commands.start(timeline.node.get(), 1.0);
    const Emitted out = run(0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<1>(out[0]), curveValue(0.0, 1.0, 0.25, 0.5));
    EXPECT_EQ(std::get<3>(out[0]), 0);
    // Beat 1 of 4 is x = 0.25, and an eighth of a beat further adds 0.125 / 4 = 1/32. The curve
    // amount 0.5 comes from the event that opens the stretch.
    EXPECT_EQ(std::get<1>(out[1]), curveValue(0.0, 1.0, 0.25 + 1.0 / 32, 0.5));
}

TEST_F(FloatSequencer, StopValues)
{
    struct Case {
        const char* what;
        bool hasDefault;
        float defaultValue;
        double at;
        Emitted expected;
    };
    const Case cases[] = {
        {"additive lane: its neutral 0", true, 0.0f, 1.0, {{5 << 8, 0.0f, true, 0}}},
        {"multiplicative lane: its neutral 1", true, 1.0f, 9.0, {{5 << 8, 1.0f, true, 0}}},
        {"after the last event: the last value, inactive", false, 0.0f, 9.0, {{5 << 8, 0.75f, false, 0}}},
        {"exactly on an event: nothing", false, 0.0f, 4.0, {}},
    };
    timeline.decimal(0.0, 0.25);
    timeline.decimal(4.0, 0.75);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One sequencer serves all cases, so the default is set or cleared each time; otherwise
        // the neutral 1 of the second case would leak into the third.
        if (c.hasDefault)
            sequencer.setDefaultValue(c.defaultValue);
        else
            sequencer.clearDefaultValue();
        commands.start(timeline.node.get(), c.at);
        // Takes in the start and discards its events, so that the next run shows the stop alone.
        run(0, false);
        commands.stop(5 << 8);
        EXPECT_EQ(run(0, false), c.expected);
    }
}

TEST_F(FloatSequencer, ALaneWithADefaultIgnoresLocate)
{
    timeline.decimal(0.0, 0.25);
    commands.send(engine::ClipEventKind::Locate, 0, 1.0, 0.0, timeline.node.get());
    EXPECT_EQ(run(0, false), (Emitted{{0, 0.25f, true, 0}})) << "without a default: set once";
    sequencer.setDefaultValue(0.0f);
    commands.send(engine::ClipEventKind::Locate, 0, 1.0, 0.0, timeline.node.get());
    EXPECT_EQ(run(0, false), Emitted{});
}

TEST_F(FloatSequencer, AnEmptyTimelineHasNoValueAtAStartAndAnInactiveZeroAfterAnEdit)
{
    commands.start(timeline.node.get(), 0.0, 3 << 8);
    // The ramp length INT32_MIN marks "no value", unlike the inactive zero with length 0 that
    // follows the removal below.
    EXPECT_EQ(run(0), (Emitted{{3 << 8, 0.0f, false, INT32_MIN}}));

    auto& only = timeline.decimal(0.5, 0.5);
    run(0); // the re-evaluation after the insert
    // `remove` hands over ownership; holding the node here keeps it alive while the sequencer
    // processes the edit.
    std::unique_ptr<zrv::core::EventNode> gone = timeline.remove(only);
    EXPECT_EQ(run(0), (Emitted{{0, 0.0f, false, 0}}));
}

TEST_F(FloatSequencer, AnEditAfterTheLastEventReEmitsItsValue)
{
    timeline.decimal(0.0, 0.25);
    auto& last = timeline.decimal(1.0, 0.5);
    commands.start(timeline.node.get(), 2.0);
    // Consumes the start, which lies past the last event at beat 1, so the event expected below
    // can only come from the edit.
    run(0, false);
    const engine::ArgumentsPtr value = engine::Arguments::makeDouble(0.625);
    last.handleMessage(zrv::core::DecimalValueEventNode::kValueMessage, value.get());
    EXPECT_EQ(run(0, false), (Emitted{{0, 0.625f, true, 0}}));
}

TEST(FloatAutomationInterpolator, JumpsRampsAndNoValue)
{
    engine::EventBuffer<FloatAutomationEvent> lane(8);
    lane.push({0, 0.5f, true, 0.5f, 0});
    lane.push({0, 0.75f, true, 0.75f, 0});
    lane.push({2 << 8, 1.75f, true, 1.75f, 4});
    lane.push({9 << 8, 0.0f, false, 0.0f, INT32_MIN});
    zrv::core::FloatAutomationInterpolator follower;
    EXPECT_TRUE(follower.hasValue());
    EXPECT_FALSE(follower.consume(nullptr, 0));

    // `consume` returns true when it stops at a jump on the asked sample, so a caller repeats it
    // until it returns false. Two jumps on sample 0 take two calls.
    EXPECT_TRUE(follower.consume(&lane, 0));
    EXPECT_EQ(follower.getValue(), 0.5f) << "the first jump ends the call";
    EXPECT_TRUE(follower.consume(&lane, 0));
    EXPECT_EQ(follower.getValue(), 0.75f);
    EXPECT_FALSE(follower.consume(&lane, 1));

    EXPECT_FALSE(follower.consume(&lane, 2)) << "a ramp is no jump";
    EXPECT_TRUE(follower.hasEvents());
    // From 0.75 to 1.75 over 4 samples is 0.25 a sample; three samples on, the value is 1.5.
    EXPECT_EQ(follower.getSlope(), 0.25f);
    follower.advance(3);
    EXPECT_EQ(follower.getValue(), 1.5f);
    // Only one sample of the ramp is left, so the other four add nothing and the target is not
    // overshot.
    follower.advance(5);
    EXPECT_EQ(follower.getValue(), 1.75f) << "held to what remains";
    // False although the event at sample 9 is still unread: it tells whether a ramp is unfinished,
    // not whether the buffer is.
    EXPECT_FALSE(follower.hasEvents());
    EXPECT_TRUE(follower.isPlaying());

    EXPECT_FALSE(follower.consume(&lane, 20));
    EXPECT_FALSE(follower.hasValue());
    EXPECT_FALSE(follower.isPlaying());
    EXPECT_EQ(follower.getValue(), 1.75f) << "no value leaves the value alone";

    // The read index runs through one block's buffer and has to return to 0 before the next buffer
    // is read.
    follower.beginBlock();
    EXPECT_EQ(follower.getNextIndex(), 0);
}

TEST(FloatAutomationInterpolator, AJumpBeforeTheSampleDoesNotEndTheCall)
{
    engine::EventBuffer<FloatAutomationEvent> lane(4);
    lane.push({1 << 8, 0.25f, true, 0.25f, 0});
    lane.push({2 << 8, 0.5f, true, 0.5f, 0});
    zrv::core::FloatAutomationInterpolator follower;
    // One call passes both events: the jump at sample 1 is applied on the way, and the one at
    // sample 2 ends the call with true.
    EXPECT_TRUE(follower.consume(&lane, 2));
    EXPECT_EQ(follower.getValue(), 0.5f);
    EXPECT_EQ(follower.getNextIndex(), 2);
}

} // namespace
