// The event nodes made from their model objects under a fake event
// container: what they start from, what each apply changes and whom it
// tells, the clips' queries, effective starts, settings, fade records and
// content nodes, and the item positions of indexed events.
#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/events/EventObserver.h"
#include "engine/nodes/events/tests/EventTestSupport.h"

#include "engine/model/core/IndexedValueAtom.h"
#include "engine/model/core/IndexedValueType.h"
#include "engine/model/core/events/AudioNoteClipEvent.h"
#include "engine/model/core/events/BoolValueEvent.h"
#include "engine/model/core/events/DecimalValueEvent.h"
#include "engine/model/core/events/IndexedValueEvent.h"
#include "engine/model/core/events/InstrumentNoteClipEvent.h"
#include "engine/model/core/events/IntegerValueEvent.h"
#include "engine/model/core/events/LoopRegion.h"
#include "engine/model/core/events/OnsetEvent.h"
#include "engine/model/core/events/SimpleMarkerEvent.h"
#include "engine/model/core/events/TimeSignatureEvent.h"
#include "engine/nodes/sequencing/MusicalTime.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeManager.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ArrangementAutomationTimelineClass.h"
#include "zorva_core/AudioNoteClipContentTimelineClass.h"
#include "zorva_core/AutomationTimelineBase.h"
#include "zorva_core/AutomationTimelineClass.h"
#include "zorva_core/EnumAutomationEventTimelineClass.h"
#include "zorva_core/EventTimelineBase.h"
#include "zorva_core/FollowAction.h"
#include "zorva_core/IndexedValueAtomClass.h"
#include "zorva_core/IndexedValueItem.h"
#include "zorva_core/IndexedValueTypeClass.h"
#include "zorva_core/InstrumentNoteClipContentTimelineClass.h"
#include "zorva_core/LaunchMarkerClass.h"
#include "zorva_core/LaunchMode.h"
#include "zorva_core/LaunchQuantization.h"
#include "zorva_core/NoteOrClipEventClass.h"
#include "zorva_core/StartMarkerClass.h"
#include "zorva_core/StopMarkerClass.h"
#include "zorva_core/TempoValueEventClass.h"
#include "zorva_core/TitledCueMarkerClass.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/objects/Relationship.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace event_tests;
using namespace zrv::core;
using base::core::SmartPtr;

// NaN compares unequal even to itself, so the tests feed it in and then check for a definite
// result, such as the out-of-range mark, instead of expecting NaN back.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Shared setting for the tests that go through model objects: the bench makes the events, and the
// container stands in as the parent that records what their nodes report. GoogleTest builds a new
// fixture for each test, so recorded changes don't carry over from one test to the next; within a
// test they pile up until container.clear().
class EventNodes : public ::testing::Test {
protected:
    // T is the C++ type the caller wants to hold and cls the model class to instantiate. T may be
    // a base of the real object, as when the marker test asks for a TemporalEvent from several
    // different classes.
    template <typename T>
    SmartPtr<T> event(ostrel::core::ClassDefinition* cls)
    {
        return bench.object<T>(cls);
    }
    // Gives the event's node, placed under the recording container. What was set or applied on the
    // event before this call shows in the node's starting state; later applies reach it as
    // messages. T may be a base such as EventNode when a test handles several node types alike.
    template <typename T>
    T& node(engine::NodeOwner& owner)
    {
        return nodeUnder<T>(container, owner);
    }

    atom_bench::NodeBench bench;
    FakeEventContainer container;
};

// ---- timing ------------------------------------------------------------------

TEST_F(EventNodes, AnAudioClipStartsEarlierByANegativeFadeIn)
{
    // The Raw setters fill the model before a node exists, so the node must take these numbers
    // from its making. The apply calls further down test the other way in, through messages.
    auto clip = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    clip->setTimeRaw(8.0);
    clip->setDurationRaw(4.0);
    clip->setFadeInTimeRaw(-0.5);
    auto& audio = node<AudioNoteClipEventNode>(*clip);
    EXPECT_EQ(audio.start(), 8 * kBeat);
    // The negative fade-in is added to the start: 8 - 0.5 = 7.5 beats. The start itself stays at
    // 8.
    EXPECT_EQ(audio.effectiveStart(), 7 * kBeat + kBeat / 2);
    EXPECT_EQ(audio.duration(), 4 * kBeat);
    EXPECT_FALSE(audio.playsInstrumentNotes());
    EXPECT_EQ(audio.fadeInTime(), -0.5);

    clip->applyFadeInTime(0.25);
    EXPECT_EQ(audio.fadeInTime(), 0.25);
    EXPECT_EQ(audio.effectiveStart(), 8 * kBeat) << "a positive fade-in leaves the start";
    clip->applyFadeInTime(-1.0);
    EXPECT_EQ(audio.effectiveStart(), 7 * kBeat);
    // The fade-in is still -1 here, so the effective start has to be worked out again from the new
    // start: 2 - 1 = 1 beat.
    clip->applyTime(2.0);
    EXPECT_EQ(audio.start(), 2 * kBeat);
    EXPECT_EQ(audio.effectiveStart(), 1 * kBeat) << "a move keeps the lead-in";
    // A NaN fade-in counts as no lead-in and doesn't spoil the effective start, unlike a NaN time,
    // which gives the out-of-range mark.
    clip->applyFadeInTime(kNaN);
    EXPECT_EQ(audio.effectiveStart(), 2 * kBeat) << "a NaN fade-in leads in by nothing";
    // The list is compared whole. Three fade-in applies and one move were made, so exactly one
    // entry also proves that making the node reported nothing.
    EXPECT_EQ(container.changes(), (std::vector<Change>{{&audio, kEventTimingChanged}}))
        << "fade-in changes tell nobody, the move tells of its timing";

    // The instrument clip is the counterpart: it reports a fade-in of 0, so its effective start
    // equals its start.
    auto instrument = event<InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    instrument->setTimeRaw(8.0);
    auto& notes = node<InstrumentNoteClipEventNode>(*instrument);
    EXPECT_TRUE(notes.playsInstrumentNotes());
    EXPECT_EQ(notes.fadeInTime(), 0.0);
    EXPECT_EQ(notes.effectiveStart(), 8 * kBeat);
}

// Beat times are 64-bit fixed point with 32 fraction bits, which leaves whole beats from
// -2147483648 to 2147483647. The conversion must catch NaN, infinity and larger values before the
// cast, because casting such a double to an integer is undefined behaviour in C++.
TEST_F(EventNodes, TimesOutOfRangeAndNaNGiveTheOutOfRangeMark)
{
    struct Case {
        double beats;
        int64_t expected;
    };
    // The range is lopsided, as for a signed 64-bit integer: -2147483648 beats is exactly
    // INT64_MIN and valid, while +2147483648 is one step too far. The two 0x1p-33 cases are half
    // of the smallest unit. Truncation drops the half, giving 0 and -1 beat, where rounding down
    // would give one unit less.
    const Case cases[] = {
        {1e300, kOutOfRangeBeatTime},        {-1e300, kOutOfRangeBeatTime},
        {kNaN, kOutOfRangeBeatTime},         {std::numeric_limits<double>::infinity(), kOutOfRangeBeatTime},
        {2147483648.0, kOutOfRangeBeatTime}, {2147483647.75, 2147483647 * kBeat + 3 * kBeat / 4},
        {-2147483648.0, INT64_MIN},          {1.5, kBeat + kBeat / 2},
        {-0x1p-33, 0} /* toward zero */,     {-1.0 - 0x1p-33, -kBeat},
    };
    // A loop region has no lead-in, so one input can be checked against start, effective start and
    // duration alike.
    auto region = event<LoopRegion>(core()->getLoopRegionClass());
    auto& loop = node<LoopRegionEventNode>(*region);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beats);
        // The conversion function is checked by itself first, so a failure here can be told from
        // one in the message path below.
        EXPECT_EQ(truncatedBeatTime(c.beats), c.expected);
        region->applyTime(c.beats);
        EXPECT_EQ(loop.start(), c.expected);
        EXPECT_EQ(loop.effectiveStart(), c.expected);
        region->applyDuration(c.beats);
        EXPECT_EQ(loop.duration(), c.expected);
    }

    // At creation too, and a lead-in past the range.
    auto far = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    // Start and duration are marked independently: NaN goes into one and a too large number into
    // the other, and both must come out as the mark.
    far->setTimeRaw(kNaN);
    far->setDurationRaw(1e300);
    EXPECT_EQ(node<AudioNoteClipEventNode>(*far).start(), kOutOfRangeBeatTime);
    EXPECT_EQ(node<AudioNoteClipEventNode>(*far).duration(), kOutOfRangeBeatTime);
    // An out-of-range start has no meaningful lead-in, so the mark passes through to the effective
    // start and isn't shifted by arithmetic.
    EXPECT_EQ(node<AudioNoteClipEventNode>(*far).effectiveStart(), kOutOfRangeBeatTime);
    auto early = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    // Each number fits the range by itself, but their sum, -2147484000, lies below -2147483648.
    // The addition has to be checked too, or it would wrap round to a large positive time.
    early->setTimeRaw(-2147483000.0);
    early->setFadeInTimeRaw(-1000.0);
    EXPECT_EQ(node<AudioNoteClipEventNode>(*early).effectiveStart(), kOutOfRangeBeatTime);
    // Here the fade-in alone is already out of range, with a start that is valid.
    early->applyFadeInTime(-1e300);
    EXPECT_EQ(node<AudioNoteClipEventNode>(*early).effectiveStart(), kOutOfRangeBeatTime);
    // -2147483000 - 600 = -2147483600 still fits, so the effective start recovers from the mark
    // once the fade-in is small enough.
    early->applyFadeInTime(-600.0);
    EXPECT_EQ(node<AudioNoteClipEventNode>(*early).effectiveStart(), -2147483600 * kBeat);
}

// ---- who is told of what -----------------------------------------------------

// One event class: how to make one, its node's type check and its value
// applies (each notifying kind 1).
struct ValueCase {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Makes a new event of the case's class, returned through the common base so that one test
    // body serves the whole table.
    std::function<SmartPtr<TemporalEvent>(atom_bench::NodeBench&)> make;
    // An entry must cause exactly one value notification when run, because the test expects as
    // many changes as there are entries.
    std::vector<std::function<void(TemporalEvent&)>> valueApplies;
};

// The table behind the notification test. A new value event class is covered by adding a row here,
// with one lambda for each apply that should report a changed value.
std::vector<ValueCase> valueCases()
{
    // Takes a callable and not a class definition, so core() is asked for the class when the event
    // is made and not while the table is being built.
    auto made = [](auto cls) {
        return [cls](atom_bench::NodeBench& bench) { return bench.object<TemporalEvent>(cls()); };
    };
    return {
        {"bool", made([] { return core()->getBoolValueEventClass(); }), {[](TemporalEvent& e) {
             // The casts in this table are to references, so an event of the wrong type throws
             // std::bad_cast and fails the test, where a pointer cast would give null.
             dynamic_cast<BoolValueEvent&>(e).applyValue(true);
         }}},
        {"integer", made([] { return core()->getIntegerValueEventClass(); }), {[](TemporalEvent& e) {
             dynamic_cast<IntegerValueEvent&>(e).applyValue(-7);
         }}},
        {"indexed", made([] { return core()->getIndexedValueEventClass(); }), {[](TemporalEvent& e) {
             dynamic_cast<IndexedValueEvent&>(e).applyValue(3);
         }}},
        {"decimal",
         made([] { return core()->getDecimalValueEventClass(); }),
         {[](TemporalEvent& e) { dynamic_cast<DecimalValueEvent&>(e).applyValue(0.25); },
          [](TemporalEvent& e) { dynamic_cast<DecimalValueEvent&>(e).applyCurvature(-0.5); }}},
        {"tempo", made([] { return core()->getTempoValueEventClass(); }), {[](TemporalEvent& e) {
             // The tempo class has no event type of its own here: its objects are used as
             // DecimalValueEvent, with the same applyValue.
             dynamic_cast<DecimalValueEvent&>(e).applyValue(133.0);
         }}},
        {"time signature",
         made([] { return core()->getTimeSignatureEventClass(); }),
         {[](TemporalEvent& e) { dynamic_cast<TimeSignatureEvent&>(e).applyValue(0x0304); },
          [](TemporalEvent& e) { dynamic_cast<TimeSignatureEvent&>(e).applyMeasure(12); },
          [](TemporalEvent& e) { dynamic_cast<TimeSignatureEvent&>(e).applyTicks(5); }}},
    };
}

TEST_F(EventNodes, AMovedPointTellsOfItsTimingAndAChangedValueOfItsValue)
{
    // The cases share one container, hence the clear at the top of each round; a leftover entry
    // would break the exact comparisons.
    for (const ValueCase& c : valueCases()) {
        SCOPED_TRACE(c.name);
        container.clear();
        SmartPtr<TemporalEvent> point = c.make(bench);
        auto& n = node<EventNode>(*point);
        // Found from the node's type, so the table needs no extra column for the one class whose
        // move sends two messages.
        const bool signature = dynamic_cast<TimeSignatureEventNode*>(&n) != nullptr;

        point->applyTime(3.5);
        EXPECT_EQ(n.start(), 3 * kBeat + kBeat / 2);
        // The order matters: the timing change must come first, then the value change for the
        // position, since the vectors are compared element by element.
        std::vector<Change> expected = {{&n, kEventTimingChanged}};
        if (signature) // the time's second message, the position
            expected.push_back({&n, kEventValueChanged});
        EXPECT_EQ(container.changes(), expected);

        container.clear();
        for (const auto& apply : c.valueApplies)
            apply(*point);
        // One value entry for each apply, with this node as sender and no timing entry among them.
        EXPECT_EQ(container.changes(), std::vector<Change>(c.valueApplies.size(), {&n, kEventValueChanged}));
    }
}

TEST_F(EventNodes, EveryValueReachesItsNode)
{
    auto flag = event<BoolValueEvent>(core()->getBoolValueEventClass());
    auto& flagNode = node<BoolValueEventNode>(*flag);
    // Applied as true and then false, so that neither result can be just the value the node
    // started with.
    flag->applyValue(true);
    EXPECT_TRUE(flagNode.value());
    flag->applyValue(false);
    EXPECT_FALSE(flagNode.value());

    auto integer = event<IntegerValueEvent>(core()->getIntegerValueEventClass());
    auto& integerNode = node<IntegerValueEventNode>(*integer);
    // The smallest int32_t would show a narrowing or a sign error on the way to the node.
    integer->applyValue(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(integerNode.value(), std::numeric_limits<int32_t>::min());

    auto decimal = event<DecimalValueEvent>(core()->getDecimalValueEventClass());
    auto& decimalNode = node<DecimalValueEventNode>(*decimal);
    // Value and curvature are separate messages. Checking both after both applies shows that the
    // second didn't overwrite the first.
    decimal->applyValue(-2.5);
    decimal->applyCurvature(0.75);
    EXPECT_EQ(decimalNode.value(), -2.5);
    EXPECT_EQ(decimalNode.curvature(), 0.75);

    auto signature = event<TimeSignatureEvent>(core()->getTimeSignatureEventClass());
    // Only the time is set, yet the node has a position: at its making the position is derived
    // from the start, and later each applyTime updates it through a message of its own.
    signature->setTimeRaw(16.0);
    auto& signatureNode = node<TimeSignatureEventNode>(*signature);
    EXPECT_EQ(signatureNode.position(), 16 * kBeat) << "the position starts at the start";
    signature->applyTime(32.25);
    EXPECT_EQ(signatureNode.position(), 32 * kBeat + kBeat / 4);
    signature->applyValue(0x0708);
    signature->applyMeasure(9);
    // Negative ticks arrive unchanged; the node doesn't clamp them to zero.
    signature->applyTicks(-3);
    EXPECT_EQ(signatureNode.word(), 0x0708);
    EXPECT_EQ(signatureNode.measure(), 9);
    EXPECT_EQ(signatureNode.ticks(), -3);
    // The position goes through the same range check as the start, so it takes the mark and not a
    // wrapped number.
    signature->applyTime(1e300);
    EXPECT_EQ(signatureNode.position(), kOutOfRangeBeatTime);
    signature->applyNumerator(5);
    EXPECT_EQ(signatureNode.word(), 0x0708) << "the unpacked signature stays in the model";

    auto onset = event<OnsetEvent>(core()->getOnsetEventClass());
    auto& onsetNode = node<OnsetEventNode>(*onset);
    onset->applyTime(0.5);
    // The node has nothing to compare for the intensity; the check after it shows that the start
    // set before is still in place.
    onset->applyIntensity(0.1);
    EXPECT_EQ(onsetNode.start(), kBeat / 2);
}

// Pairs model classes with the node type they must produce, then runs the same start, move and
// notification checks on each.
TEST_F(EventNodes, MarkersAndRegionsMakeTheirNodes)
{
    struct Case {
        const char* name;
        ostrel::core::ClassDefinition* cls;
        // A predicate and not a type, because the expected C++ type differs from row to row and
        // can't be stored in the table.
        std::function<bool(engine::EngineNode*)> isItsNode;
    };
    // The argument is a null pointer that is never read; it only carries the wanted type into
    // decltype, so the inner lambda can cast to it.
    const auto is = [](auto* typed) {
        return [](engine::EngineNode* n) { return dynamic_cast<decltype(typed)>(n) != nullptr; };
    };
    // The simple marker compares typeid instead of casting: a dynamic_cast to EventNode would also
    // succeed for a derived node, and this row must get the plain base.
    const Case cases[] = {
        {"start", core()->getStartMarkerClass(), is(static_cast<CueMarkerNode*>(nullptr))},
        {"stop", core()->getStopMarkerClass(), is(static_cast<CueMarkerNode*>(nullptr))},
        {"launch", core()->getLaunchMarkerClass(), is(static_cast<CueMarkerNode*>(nullptr))},
        {"titled", core()->getTitledCueMarkerClass(), is(static_cast<CueMarkerNode*>(nullptr))},
        {"simple", core()->getSimpleMarkerEventClass(),
         [](engine::EngineNode* n) { return n != nullptr && typeid(*n) == typeid(EventNode); }},
        {"onset", core()->getOnsetEventClass(), is(static_cast<OnsetEventNode*>(nullptr))},
        {"loop region", core()->getLoopRegionClass(), is(static_cast<LoopRegionEventNode*>(nullptr))},
        {"tempo", core()->getTempoValueEventClass(), is(static_cast<DecimalValueEventNode*>(nullptr))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.clear();
        auto marker = event<TemporalEvent>(c.cls);
        marker->setTimeRaw(4.0);
        auto& n = node<EventNode>(*marker);
        EXPECT_TRUE(c.isItsNode(&n));
        EXPECT_EQ(n.start(), 4 * kBeat);
        // No duration was set, and the node must hold a plain 0 for it, not the out-of-range mark.
        EXPECT_EQ(n.duration(), 0);
        marker->applyTime(6.0);
        EXPECT_EQ(n.start(), 6 * kBeat);
        EXPECT_EQ(n.effectiveStart(), 6 * kBeat);
        // Exactly one entry: making the node under the container is silent, and the move reports
        // its timing once.
        EXPECT_EQ(container.changes(), (std::vector<Change>{{&n, kEventTimingChanged}}));
    }
}

TEST_F(EventNodes, AppliesBeforeTheNodeExistsReachItThroughItsMaking)
{
    // With no node to post to, each apply must still store its value in the model. The node then
    // picks all of them up when it is made, so callers needn't care which comes first.
    auto clip = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    clip->applyTime(12.0);
    clip->applyDuration(2.0);
    clip->applyFadeInTime(-0.25);
    clip->applyLaunchQuantization(LaunchQuantization::bars_2());
    clip->applyLaunchMode(LaunchMode::continue_immediately());
    clip->applyFollowAction(FollowAction::play_next());
    clip->applyFollowActionDelay(1.5);
    clip->applyUseLoopStartAsQuantizationReference(true);
    const std::vector<int8_t> bytes(2 * FadeRecord::kBytes, 9);
    clip->applyEngineClipFadeEvents(bytes);
    // Guards the premise of the test: had an apply made a node already, the checks below would go
    // through messages instead.
    EXPECT_EQ(clip->getNode(), nullptr);

    auto& audio = node<AudioNoteClipEventNode>(*clip);
    EXPECT_EQ(audio.start(), 12 * kBeat);
    EXPECT_EQ(audio.duration(), 2 * kBeat);
    // 12 - 0.25 = 11.75 beats, so the fade-in is already counted when the node is built.
    EXPECT_EQ(audio.effectiveStart(), 11 * kBeat + 3 * kBeat / 4);
    EXPECT_EQ(audio.settings().launchQuantization, LaunchQuantization::bars_2()->getValueId());
    EXPECT_EQ(audio.settings().launchMode, LaunchMode::continue_immediately()->getValueId());
    EXPECT_EQ(audio.settings().followAction, FollowAction::play_next()->getValueId());
    EXPECT_EQ(audio.settings().followActionDelay, 1.5);
    EXPECT_TRUE(audio.settings().useLoopStartAsQuantizationReference);
    EXPECT_EQ(audio.fadeRecords().size(), 2u);

    auto decimal = event<DecimalValueEvent>(core()->getDecimalValueEventClass());
    // The decimal and signature events repeat the check for values that aren't clip settings.
    decimal->applyValue(0.5);
    decimal->applyCurvature(-1.0);
    EXPECT_EQ(node<DecimalValueEventNode>(*decimal).value(), 0.5);
    EXPECT_EQ(node<DecimalValueEventNode>(*decimal).curvature(), -1.0);

    auto signature = event<TimeSignatureEvent>(core()->getTimeSignatureEventClass());
    signature->applyTime(4.0);
    signature->applyValue(0x0608);
    signature->applyMeasure(2);
    signature->applyTicks(7);
    auto& signatureNode = node<TimeSignatureEventNode>(*signature);
    EXPECT_EQ(signatureNode.position(), 4 * kBeat);
    EXPECT_EQ(signatureNode.word(), 0x0608);
    EXPECT_EQ(signatureNode.measure(), 2);
    EXPECT_EQ(signatureNode.ticks(), 7);
    // The container saw nothing although values had been applied, because observers hear about
    // messages to an existing node and not about its starting state.
    EXPECT_TRUE(container.changes().empty());
}

// ---- clips -------------------------------------------------------------------

TEST_F(EventNodes, ClipSettingsUpdateTheNodeAndTellNobody)
{
    auto clip = event<InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    auto& n = node<InstrumentNoteClipEventNode>(*clip);
    EXPECT_EQ(n.settings().launchQuantization, 0) << "no value yet";

    // Settings hold the value id of the chosen object, a plain integer, so the audio side needs no
    // model object to read them.
    clip->applyLaunchQuantization(LaunchQuantization::bars_4());
    EXPECT_EQ(n.settings().launchQuantization, 3);
    clip->applyLaunchMode(LaunchMode::continue_with_quantization());
    EXPECT_EQ(n.settings().launchMode, 1);
    clip->applyFollowAction(FollowAction::round_robin());
    EXPECT_EQ(n.settings().followAction, FollowAction::round_robin()->getValueId());
    clip->applyFollowActionDelay(0.75);
    EXPECT_EQ(n.settings().followActionDelay, 0.75);
    clip->applyUseLoopStartAsQuantizationReference(true);
    EXPECT_TRUE(n.settings().useLoopStartAsQuantizationReference);
    // A null choice is allowed and resets the id from 3 to 0, the same number as before a first
    // choice.
    clip->applyLaunchQuantization(nullptr);
    EXPECT_EQ(n.settings().launchQuantization, 0) << "none is 0";
    EXPECT_TRUE(container.changes().empty());

    // The duration change is reported, which proves the container was listening and makes the
    // empty list above meaningful.
    clip->applyDuration(8.0);
    EXPECT_EQ(n.duration(), 8 * kBeat);
    EXPECT_EQ(container.changes(), (std::vector<Change>{{&n, kEventTimingChanged}}));
}

// Test bytes that make a shifted or mixed-up copy visible. The step of 7 shares no factor with
// 256, so a value comes back only after 256 bytes. Records differ as well: with 38 bytes each, the
// first starts with 1 and the second with 38 * 7 + 1 = 267, which wraps to 11.
std::vector<int8_t> numberedBytes(size_t count)
{
    std::vector<int8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<int8_t>(i * 7 + 1);
    return bytes;
}

TEST_F(EventNodes, OnlyWholeFadeRecordsAreTaken)
{
    struct Case {
        size_t bytes;
        uint32_t records;
    };
    // The record count is the byte count divided by 38, rounded down: 80 bytes give 2 records and
    // drop 4 bytes, 37 give none, and 3837 give 100 with 37 left over.
    const Case cases[] = {{80, 2}, {76, 2}, {37, 0}, {38, 1}, {0, 0}, {38 * 100 + 37, 100}};
    auto clip = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    // Starts with three records, a count that none of the cases uses, so even the first case has
    // to replace the list to pass.
    clip->applyEngineClipFadeEvents(numberedBytes(3 * FadeRecord::kBytes));
    auto& n = node<AudioNoteClipEventNode>(*clip);
    EXPECT_EQ(n.fadeRecords().size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<int8_t> bytes = numberedBytes(c.bytes);
        clip->applyEngineClipFadeEvents(bytes);
        // An ASSERT, because the memcmp below would read past the end of a list that came out
        // shorter than expected.
        ASSERT_EQ(n.fadeRecords().size(), c.records);
        // Skipped for no records: an empty vector's data() may be null, and memcmp must not be
        // given a null pointer even for a length of 0.
        if (c.records > 0) {
            EXPECT_EQ(std::memcmp(n.fadeRecords().begin(), bytes.data(), c.records * FadeRecord::kBytes), 0);
        }
    }
    EXPECT_TRUE(container.changes().empty()) << "fade records tell nobody";
}

TEST_F(EventNodes, TheSameFadeBytesAgainPostNothing)
{
    auto clip = event<InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    auto& n = node<InstrumentNoteClipEventNode>(*clip);
    EXPECT_TRUE(n.fadeRecords().isEmpty());
    clip->applyEngineClipFadeEvents(numberedBytes(76));
    // The address serves as the list's identity. A replacement is built while the node still holds
    // this one, so it can't land at the same address.
    const FadeRecordList* list = &n.fadeRecords();
    clip->applyEngineClipFadeEvents(numberedBytes(76));
    EXPECT_EQ(&n.fadeRecords(), list) << "no new list for unchanged bytes";
    // Empty bytes differ from the held ones, so they do replace the list, with one that has no
    // records.
    clip->applyEngineClipFadeEvents({});
    EXPECT_TRUE(n.fadeRecords().isEmpty());
    EXPECT_NE(&n.fadeRecords(), list);
}

// Sends the message by hand to see the swap itself. Ownership goes both ways in one step: the node
// takes the pack's list and leaves its own in the pack, so handling the message frees nothing.
TEST_F(EventNodes, TheReplacedFadeListLeavesInTheMessagesPack)
{
    auto clip = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    clip->setEngineClipFadeEventsRaw(numberedBytes(38));
    auto& n = node<AudioNoteClipEventNode>(*clip);
    // Stays valid after the swap, because the pack then owns this list and lives until the end of
    // the test.
    const FadeRecordList* old = &n.fadeRecords();

    FadeRecordsArguments pack(FadeRecordList::fromBytes(numberedBytes(114)));
    const FadeRecordList* incoming = pack.list.get();
    n.handleMessage(NoteClipEventNode::kFadeRecordsMessage, &pack);
    EXPECT_EQ(&n.fadeRecords(), incoming);
    EXPECT_EQ(pack.list.get(), old) << "the pack carries the old list back to be freed off the audio thread";

    // Packs of another kind, or without a list, change nothing.
    const engine::ArgumentsPtr foreign = engine::Arguments::makePointer(nullptr);
    // The message id is right but the pack has another type, so the node must check the type
    // before it touches a list.
    n.handleMessage(NoteClipEventNode::kFadeRecordsMessage, foreign.get());
    FadeRecordsArguments empty(nullptr);
    // A pack of the right type with a null list is refused as well; swapping it in would leave the
    // node without a list for fadeRecords() to return.
    n.handleMessage(NoteClipEventNode::kFadeRecordsMessage, &empty);
    n.handleMessage(NoteClipEventNode::kFadeRecordsMessage, nullptr);
    EXPECT_EQ(&n.fadeRecords(), incoming);
}

// A node that says when it goes.
class WitnessNode final : public engine::EngineNode {
public:
    explicit WitnessNode(bool& deleted) : mDeleted(deleted) {}
    ~WitnessNode() override { mDeleted = true; }

private:
    // The destructor writes through this reference, so the bool must still exist when the node is
    // deleted.
    bool& mDeleted;
};

// Follows ownership along the chain: the timeline names the content node, the clip's node takes it
// over, and deleting the clip's node deletes it and clears the timeline's pointer.
TEST_F(EventNodes, ANoteClipOwnsItsContentNode)
{
    auto clip = event<AudioNoteClipEvent>(core()->getAudioNoteClipEventClass());
    auto timeline = bench.object<ostrel::core::ModelObject>(core()->getAudioNoteClipContentTimelineClass());
    // Links the timeline to the clip through the relationship definition of their common class.
    // This comes before the clip's node is made, since making it is when the content node is
    // taken.
    core()
        ->getNoteOrClipEventClass()
        ->getContentTimelineRelationshipDefinition()
        ->getHolder(clip.get())
        ->storeTarget(timeline.get());
    auto* owner = dynamic_cast<engine::NodeOwner*>(timeline.get());
    // An ASSERT, because owner is dereferenced right after it.
    ASSERT_NE(owner, nullptr);
    // The timeline's node as its own engine class would have made it.
    bool deleted = false;
    // Not deleted by hand: the clip's node becomes its owner below, and a second delete would be
    // an error.
    auto* content = new WitnessNode(deleted);
    owner->setNode(content);

    auto& n = node<AudioNoteClipEventNode>(*clip);
    EXPECT_EQ(n.contentNode(), content);

    // Removing the clip deletes its node, the content node with it; the
    // timeline, kept until then, names no node afterwards.
    clip.reset();
    EXPECT_TRUE(deleted);
    // Can still be asked because the test holds its own reference to the timeline. A pointer left
    // standing here would name a deleted node.
    EXPECT_EQ(owner->getNode(), nullptr);
    // The node manager has no removal left pending, so the deletion is complete at this point.
    EXPECT_EQ(bench.manager().getBeingRemovedCount(), 0u);
}

TEST_F(EventNodes, AClipTakesItsContentTimelinesNode)
{
    auto clip = event<InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    EXPECT_EQ(node<InstrumentNoteClipEventNode>(*clip).contentNode(), nullptr) << "no timeline";

    auto other = event<InstrumentNoteClipEvent>(core()->getInstrumentNoteClipEventClass());
    auto timeline = bench.object<ostrel::core::ModelObject>(core()->getInstrumentNoteClipContentTimelineClass());
    core()
        ->getNoteOrClipEventClass()
        ->getContentTimelineRelationshipDefinition()
        ->getHolder(other.get())
        ->storeTarget(timeline.get());
    // The clip's node is made first: it makes the content timeline's node.
    auto& withContent = node<InstrumentNoteClipEventNode>(*other);
    // Stops before the comparison below, which two null pointers would otherwise pass.
    ASSERT_NE(withContent.contentNode(), nullptr);
    EXPECT_EQ(withContent.contentNode(), dynamic_cast<engine::NodeOwner*>(timeline.get())->getNode());
}

// ---- indexed values ----------------------------------------------------------

// An indexed parameter with items of value ids 10, 20, 30 automated by an
// enum automation timeline holding one event.
struct IndexedAutomation {
    // Builds the path that a point climbs to resolve its value: event timeline, automation
    // timeline, atom, value type, items. The members are set up in declaration order before the
    // body runs, so the body can link them freely.
    explicit IndexedAutomation(atom_bench::NodeBench& bench)
        : automation(bench.object<AutomationTimelineBase>(core()->getArrangementAutomationTimelineClass())),
          events(bench.object<EventTimelineBase>(core()->getEnumAutomationEventTimelineClass())),
          atom(bench.object<IndexedValueAtom>(core()->getIndexedValueAtomClass())),
          type(bench.object<IndexedValueType>(core()->getIndexedValueTypeClass())),
          point(bench.object<IndexedValueEvent>(core()->getIndexedValueEventClass()))
    {
        for (int32_t id : {10, 20, 30})
            addItem(bench, id);
        atom->setValueTypeRaw(type.get());
        automation->setValueAtomRaw(atom.get());
        core()
            ->getAutomationTimelineClass()
            ->getAutomationEventTimelineRelationshipDefinition()
            ->getHolder(automation.get())
            ->storeTarget(events.get());
        events->insertEvent(point.get(), 0);
    }
    // Inserting at the current count appends, so ids 10, 20 and 30 get positions 0, 1 and 2, and
    // an id added later by a test gets 3.
    void addItem(atom_bench::NodeBench& bench, int32_t id)
    {
        auto item = bench.object<IndexedValueItem>(core()->getIndexedValueItemClass());
        item->setIdRaw(id);
        type->insertItem(item.get(), type->getItemCount());
    }

    SmartPtr<AutomationTimelineBase> automation;
    SmartPtr<EventTimelineBase> events;
    SmartPtr<IndexedValueAtom> atom;
    SmartPtr<IndexedValueType> type;
    SmartPtr<IndexedValueEvent> point;
};

// The model stores an item's id, while the node holds that item's position in the type's list. The
// translation happens in the model when the value is applied or the node is made, so later edits
// to the list don't reach the node by themselves.
TEST_F(EventNodes, AnIndexedPointHoldsItsItemsPositionOrMinusOne)
{
    IndexedAutomation a(bench);
    // 20 is the second item's id, hence position 1.
    a.point->setValueRaw(20);
    auto& n = node<IndexedValueEventNode>(*a.point);
    EXPECT_EQ(n.itemPosition(), 1);

    a.point->applyValue(40);
    EXPECT_EQ(n.itemPosition(), IndexedValueEventNode::kNoItem);
    a.addItem(bench, 40);
    EXPECT_EQ(n.itemPosition(), IndexedValueEventNode::kNoItem) << "resolved at the apply, not later";
    // The same value again, yet it is looked up afresh and now finds the item added in between.
    // Applying an unchanged id is therefore the way to refresh a position.
    a.point->applyValue(40);
    EXPECT_EQ(n.itemPosition(), 3);
    a.point->applyValue(10);
    EXPECT_EQ(n.itemPosition(), 0);

    // Without a type, an atom or an automation timeline above it: -1.
    a.atom->setValueTypeRaw(nullptr);
    // The id 10 resolved to 0 a moment ago; only the missing type makes it fail now.
    a.point->applyValue(10);
    EXPECT_EQ(n.itemPosition(), IndexedValueEventNode::kNoItem);
    // Cuts the path one step further up, so the lookup has to cope with a missing atom before it
    // can ask for a type.
    a.automation->setValueAtomRaw(nullptr);
    a.point->applyValue(10);
    EXPECT_EQ(n.itemPosition(), IndexedValueEventNode::kNoItem);
    // This event was never put into a timeline, so the path ends at its first step, and here
    // already while the node is made.
    auto loose = event<IndexedValueEvent>(core()->getIndexedValueEventClass());
    loose->setValueRaw(10);
    EXPECT_EQ(node<IndexedValueEventNode>(*loose).itemPosition(), IndexedValueEventNode::kNoItem);
}

// ---- the observer set and odd messages ----------------------------------------

TEST(EventObserversTest, HoldsUpToFourDistinctObserversInOrder)
{
    // One observer more than the set can hold, so the fifth can be refused.
    RecordingObserver a, b, c, d, e;
    EventObservers set;
    EXPECT_FALSE(set.add(nullptr));
    EXPECT_TRUE(set.add(&a));
    EXPECT_FALSE(set.add(&a)) << "once each";
    EXPECT_TRUE(set.add(&b));
    EXPECT_TRUE(set.add(&c));
    EXPECT_TRUE(set.add(&d));
    EXPECT_FALSE(set.add(&e)) << "four at most";
    EXPECT_EQ(set.size(), 4u);
    // Taken from the middle, so the later observers have to move up; the at() checks below confirm
    // a, c, d.
    EXPECT_TRUE(set.remove(&b));
    EXPECT_FALSE(set.remove(&b));
    EXPECT_FALSE(set.remove(&e));
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(set.at(0), &a);
    EXPECT_EQ(set.at(1), &c);
    EXPECT_EQ(set.at(2), &d);
    // The freed place can be used again, and the newcomer goes to the end of the order.
    EXPECT_TRUE(set.add(&e));

    // Needs no parent, because notify is called directly and the node only serves as the sender to
    // be passed on.
    EventNode event(nullptr, {});
    set.notify(event, kEventValueChanged);
    for (RecordingObserver* heard : {&a, &c, &d, &e})
        EXPECT_EQ(heard->changes(), (std::vector<Change>{{&event, kEventValueChanged}}));
    // A removed observer hears nothing, even though its old slot is filled again.
    EXPECT_EQ(b.count(), 0u);
}

TEST(EventNodeMessagesTest, OddMessagesAndParentsChangeNothing)
{
    // No parent, or a parent that holds no observers: nobody to tell.
    EventNode lone(nullptr, {1.0, 1.0});
    const engine::ArgumentsPtr two = engine::Arguments::makeDouble(2.0);
    // With nobody to tell, the node must still take the new time; the missing parent may only skip
    // the notification.
    lone.handleMessage(EventNode::kTimeMessage, two.get());
    EXPECT_EQ(lone.start(), 2 * kBeat);
    // A plain engine node doesn't implement EventContainer, so the search for observers finds none
    // and must not treat this parent as a container.
    engine::EngineNode plain;
    lone.setParent(&plain);
    lone.handleMessage(EventNode::kDurationMessage, two.get());
    EXPECT_EQ(lone.duration(), 2 * kBeat);

    // Packs without their value, and ids nobody takes.
    FakeEventContainer container;
    // Starts at 1 beat with a duration of 0, and its word is 0x0404. The position follows the
    // start, so it is 1 beat too.
    TimeSignatureEventNode signature(nullptr, {1.0, 0.0}, {0x0404, 1, 2});
    signature.setParent(&container);
    const engine::ArgumentsPtr empty = std::make_unique<engine::Arguments>();
    // Runs through the ids the node does take as well as unused ones, with an empty pack and with
    // no pack, so a handler that reads its value without checking would show up here.
    for (int32_t id = 0; id < 12; ++id) {
        signature.handleMessage(id, empty.get());
        signature.handleMessage(id, nullptr);
    }
    const engine::ArgumentsPtr one = engine::Arguments::makeInt(1);
    // This pack does carry a value, so the id alone must be the reason for ignoring it. The list
    // includes ids a clip takes but a signature doesn't, a negative one and a very large one.
    for (int32_t id : {2, 3, 8, 9, 10, 11, -1, 0x40000000})
        signature.handleMessage(id, one.get());
    EXPECT_EQ(signature.start(), kBeat);
    EXPECT_EQ(signature.word(), 0x0404);
    EXPECT_EQ(signature.position(), kBeat);
    EXPECT_TRUE(container.changes().empty());
}

} // namespace
