// The recorder, rendering, hardware-mapping, MIDI-component and preset
// model: what reading refuses, the members fixed at creation, the recorder's
// linked operations and its shell, and the node messages of the MIDI and note
// components' engine classes.

#include "engine/model/core/tests/CoreDocuments.h"
#include "engine/model/core/tests/CoreLinkFixture.h"
#include "engine/model/core/tests/CoreModelTests.h"

#include "engine/model/core/midi/MidiClockMasterComponent.h"
#include "engine/model/core/midi/MidiClockSlaveComponent.h"
#include "engine/model/core/midi/MidiTimecodeComponent.h"
#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"
#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "engine/model/core/routing/DirectMidiNoteSource.h"
#include "engine/model/core/track/PendingOperations.h"
#include "zorva_core/EngineRecordedFileNameProviderClass.h"
#include "zorva_core/MidiTimecodeRate.h"
#include "zorva_core/NoteLatchMode.h"
#include "zorva_core/NoteSourceArpeggiatorMode.h"
#include "zorva_core/RenderingTaskClass.h"
#include "zorva_core/TrackRecorderClass.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using zrv::core_test::core;
using zrv::core_test::documents::NodeFixture;
using zrv::core_test::documents::readFailure;
using zrv::core_test::documents::RecordingNode;
using zrv::core_test::documents::Seen;

// The class argument carries the name with its id in parentheses, as in
// "note_latch_component(3516)", and the "zorva_core." prefix is added here. The object gets
// document id 1, so nested objects in the members text have to use ids from 2 upwards. With
// members left empty the text lists none, which the component tests rely on to read an object that
// has just its defaults.
std::string objectText(const std::string& cls, const std::string& members = "")
{
    return zrv::core_test::documents::object("zorva_core." + cls, 1, members);
}

using Pairs = std::vector<std::pair<int32_t, int64_t>>;

// The messages as (id, first slot), a message without a pack as (id, -1).
Pairs idsAndValues(const std::vector<Seen>& seen)
{
    // Keeps one slot per message, so a test that cares about later slots or slot types has to look
    // at the Seen entries itself, as the timecode test does. A negative count marks a message
    // without a pack; its slots are not read. A posted integer -1 would look the same as a missing
    // pack, so expected values should not use it.
    Pairs out;
    for (const Seen& s : seen)
        out.emplace_back(s.id, s.count < 0 ? -1 : s.values[0]);
    return out;
}

// Message slots are compared as 64-bit integers, so an expected double is turned into its bit
// pattern first. The comparison is therefore exact, without tolerance: 0.0 and -0.0 would differ.
// Copying the bytes avoids reading a double through an integer pointer, which the language does
// not allow.
int64_t bitsOf(double value)
{
    int64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// --- reading ------------------------------------------------------------------

// Values outside a member's range, unknown enumeration values and targets of
// the wrong class are refused; the bounds themselves are kept.
TEST(Mappings, ReadingRefusesWhatTheTablesDoNotAllow)
{
    using zrv::core_test::documents::object;
    // A holder of a value atom (object 2) and the object given (3), whose
    // parameter mappings refer to the atom.
    const auto holder = [](const std::string& held) {
        // Ids are fixed by position: the holder is 1, the atom 2 and the held object 3. The atom
        // is listed first, so the object_ref 2 inside the held object points back to something
        // already described.
        return object(
            "zorva_core_test.test_holder(9030)", 1,
            R"js("objects(9031)" : [ )js" +
                object("zorva_core.groove_retrigger_on_submeasure_value_atom(1225)", 2, R"js("value(210)" : false)js") +
                ", " + held + " ]");
    };
    // The minimum is passed as text so that a case can place any literal in the JSON. The maximum
    // stays 1.0, which means the accepted case of minimum 1.0 also shows that a range with equal
    // ends can be read.
    const auto bounds = [](const char* min) {
        return std::string(R"js("parameter(10672)" : { object_ref : 2 }, "min_normalized_value(10673)" : )js") + min +
               R"js(, "max_normalized_value(10674)" : 1.0)js";
    };
    const auto mapping = [&](const char* min) {
        return holder(object("zorva_core.absolute_hardware_control_parameter_mapping(3557)", 3, bounds(min)));
    };
    // The scale is the one member that varies. The null value_type is acceptable here, as the
    // -10.0 case reads without a failure, so a refusal of 11.0 comes from the scale.
    const auto knob = [](const char* scale) {
        return objectText("set_numeric_attribute_to_knob_value_mapping_action(1605)",
                          std::string(R"js("attribute_id(5748)" : 1, "value_type(5749)" : null, )js") +
                              R"js("relative_adjustment_scale(5767)" : )js" + scale +
                              R"js(, "min_value(5746)" : 0.0, "max_value(5747)" : 1.0)js");
    };
    const auto options = [](const char* depth) {
        return objectText("bounce_options(1194)",
                          std::string(R"js("bounce_point(4772)" : 0, "bit_depth(7113)" : )js") + depth);
    };
    // Nests one parameter mapping, object 4, inside a list of absolute mappings, object 3. The
    // prefix test adds a sensitivity when the class name starts with "relative", so that object is
    // complete for its own class and is refused for its type, not for a missing member.
    const auto controls = [&](const std::string& cls) {
        return holder(object(
            "zorva_core.absolute_hardware_control_mappings(3555)", 3,
            R"js("should_take_over_immediately(10778)" : false, "parameter_mappings(10752)" : [ )js" +
                object("zorva_core." + cls, 4,
                       bounds("0.0") + (cls.find("relative") == 0 ? R"js(, "sensitivity(10792)" : 1.0)js" : "")) +
                " ]"));
    };
    // Wraps a value type of the caller's choice, as object 2, in an otherwise complete enumeration
    // action, so the class of that value type is what decides the result.
    const auto enumKnob = [](const std::string& valueType) {
        return objectText(
            "set_enum_attribute_to_knob_value_mapping_action(1627)",
            R"js("attribute_id(5748)" : 1, "min_id(5847)" : 0, "max_id(5848)" : 1, "value_type(5749)" : )js" +
                object("zorva_core." + valueType, 2, ""));
    };
    // The failure is the exception's name as readFailure reports it, or "none" when the document
    // is read.
    struct Case {
        const char* name;
        std::string json;
        const char* failure;
    };
    // Refused values sit next to accepted ones to pin the limits: 1.2 and -0.1 fail for the
    // normalized minimum while 1.0 passes, and 11 fails for the scale while -10 passes. The last
    // case differs from the mapping helper's documents in its null parameter, so the null is what
    // gets refused.
    const std::vector<Case> cases = {
        {"min_normalized_value 1.2", mapping("1.2"), "ValueOutOfRangeException"},
        {"min_normalized_value -0.1", mapping("-0.1"), "ValueOutOfRangeException"},
        {"min_normalized_value 1.0", mapping("1.0"), "none"},
        {"relative_adjustment_scale 11", knob("11.0"), "ValueOutOfRangeException"},
        {"relative_adjustment_scale -10", knob("-10.0"), "none"},
        {"an unknown sample_bit_depth", options("7"), "UnknownEnumValueException"},
        {"sample_bit_depth float32", options("2"), "none"},
        {"an absolute mapping among absolute ones", controls("absolute_hardware_control_parameter_mapping(3557)"),
         "none"},
        {"a relative mapping among absolute ones", controls("relative_hardware_control_parameter_mapping(3578)"),
         "UnexpectedObjectTypeException"},
        {"a boolean value type for an enumeration knob", enumKnob("boolean_value_type(198)"),
         "UnexpectedObjectTypeException"},
        {"a parameter mapping without its parameter",
         holder(object("zorva_core.absolute_hardware_control_parameter_mapping(3557)", 3,
                       R"js("parameter(10672)" : null, "min_normalized_value(10673)" : 0.0, )js"
                       R"js("max_normalized_value(10674)" : 1.0)js")),
         "NullValueNotAllowedException"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.json), c.failure) << c.name << "\n" << c.json;
}

// The members fixed at creation, and the rendering flag that the engine
// writes through the data object, refuse every change through their
// definitions.
TEST(MappingsDeathTest, FixedMembersRefuseTheEnginesChanges)
{
    zrv::core::ZorvaCoreModule* m = core();
    // Both objects are made once and shared by the checks below. Each death statement runs in a
    // child process, so whatever it does leaves the parent's objects untouched for the next check.
    const auto provider =
        modeltests::makeAs<zrv::core::EngineRecordedFileNameProvider>(m->getEngineRecordedFileNameProviderClass());
    const auto task = modeltests::makeAs<zrv::core::RenderingTask>(m->getRenderingTaskClass());
    EXPECT_DEATH(m->getEngineRecordedFileNameProviderClass()->getBaseNameAttributeDefinition()->setAndRecord(
                     provider.get(), base::core::String("other")),
                 "Illegal state: The value of the base_name attribute cannot be changed");
    EXPECT_DEATH(
        m->getRenderingTaskClass()->getIsCurrentlyRenderingAttributeDefinition()->setAndRecord(task.get(), true),
        "Illegal state: The value of the is_currently_rendering attribute cannot be changed");
    // This check goes through applyChange, where the two before it use setAndRecord, so the
    // refusal is shown on both ways into a definition.
    EXPECT_DEATH(m->getRenderingTaskClass()->getStartBeatTimeAttributeDefinition()->applyChange(task.get(), 1.0),
                 "Illegal state: The value of the start_beat_time attribute cannot be changed");
}

// Both stops of a recording clip name the reducible extension as their
// linked operation; no other operation of the recorder names one.
TEST(Mappings, TheRecordersStopsLinkItsExtension)
{
    auto* cls = core()->getTrackRecorderClass();
    auto* extend = cls->getExtendRecordingClipOperationDefinition();
    EXPECT_TRUE(extend->isReducible());
    EXPECT_EQ(cls->getStopRecordingInstrumentClipOperationDefinition()->getLinkedOperation(), extend);
    EXPECT_EQ(cls->getStopRecordingAudioClipOperationDefinition()->getLinkedOperation(), extend);
    // The totals complete the named checks above. Both stops are known to link the extension, so a
    // total of two linked operations leaves no room for a third; likewise the extension is known
    // to be reducible, so a total of one means no other operation is.
    int linked = 0, reducible = 0;
    for (const auto& member : cls->getOperations()) {
        linked += member->getLinkedOperation() != nullptr;
        reducible += member->isReducible();
    }
    EXPECT_EQ(linked, 2);
    EXPECT_EQ(reducible, 1);
}

// Until the recorder's node exists, its incoming request only notes its
// first call, while debug lines are on.
TEST(Mappings, TheRecorderShellNotesItsFirstSimulatedErrorOnly)
{
    const auto recorder = modeltests::makeAs<zrv::core::TrackRecorder>(core()->getTrackRecorderClass());
    std::string text;
    {
        // The capture lives in this inner block, and the text is copied out before the block ends,
        // so the expectations below work on a finished string and their own output stays out of
        // it.
        const zrv::core_test::link::StderrFile reports;
        // The switch is static and outlives this test, so it is turned off again below; left on,
        // it would also affect later tests in the same process.
        zrv::core::PendingOperations::setDebugLines(true);
        // The argument differs on each call, 1, 2 and 3, so a single line in the output shows that
        // the note is made once per recorder call site and not once per distinct value.
        for (int32_t when = 1; when <= 3; ++when)
            recorder->simulateErrorOnRecordingAudio(when);
        zrv::core::PendingOperations::setDebugLines(false);
        text = reports.text();
    }
    EXPECT_EQ(modeltests::lineCount(text), 1u) << text;
    EXPECT_NE(text.find("track_recorder.simulate_error_on_recording_audio is not carried out yet"), std::string::npos)
        << text;
}

// --- node messages of the MIDI and note components ------------------------------

// Every applied value reaches the node, changed or not, under the class's
// own message id; notes_on and is_free_running are only stored; a request to
// release the notes is a message without a pack.
TEST_F(NodeFixture, TheNoteComponentsPostEveryAppliedValueAndTheirReleaseRequest)
{
    // These are filled by readObject, which hands back the recording node belonging to the object
    // it reads. The test uses them after the model work to see what arrived.
    RecordingNode* latchNode = nullptr;
    RecordingNode* arpNode = nullptr;
    auto* latch = readObject<zrv::core::NoteLatchComponent>(objectText("note_latch_component(3516)"), &latchNode);
    auto* arp = readObject<zrv::core::NoteSourceArpeggiatorComponent>(
        objectText("note_source_arpeggiator_component(3497)"), &arpNode);
    onModel([&] {
        latch->applyEnabled(true);
        latch->applyEnabled(true); // the stored value: posted all the same
        latch->applyMode(zrv::core::NoteLatchMode::velocity());
        latch->applyMode(zrv::core::NoteLatchMode::velocity());
        latch->applyNotesOn(3);
        latch->applyIsMono(true);
        latch->applyVelocityThreshold(90);
        latch->requestReleaseNotes();

        arp->applyEnabled(true);
        arp->applyRate(0.125);
        arp->applyShuffle(false);
        arp->applyGateLength(0.75);
        arp->applyMode(zrv::core::NoteSourceArpeggiatorMode::flow());
        arp->applyUsePressureToVelocity(false);
        arp->applyOctaves(3);
        arp->applyIsFreeRunning(true);
        arp->requestReleaseNotes();
    });
    // The applies above put their messages in a queue; running a block lets the nodes receive
    // them, so it has to come before take().
    block();
    // Applying notes_on leaves no entry between the mode messages {1, 2} and the mono message {2,
    // 1}. The repeated enabled and mode values appear twice, since an unchanged value is not
    // filtered out. The release request closes the list as {4, -1}.
    EXPECT_EQ(idsAndValues(latchNode->take()), (Pairs{{0, 1}, {0, 1}, {1, 2}, {1, 2}, {2, 1}, {3, 90}, {4, -1}}));
    // Rate and gate length arrive as doubles and are compared by their bits; the flow mode arrives
    // as its id, 7. The free-running change made after the octaves leaves no message, so {6, 3} is
    // followed directly by the release request.
    EXPECT_EQ(idsAndValues(arpNode->take()),
              (Pairs{{0, 1}, {1, bitsOf(0.125)}, {2, 0}, {3, bitsOf(0.75)}, {4, 7}, {5, 0}, {6, 3}, {7, -1}}));
    // The two values that posted nothing are checked on the model instead, which shows that they
    // were stored and not dropped.
    onModel([&] {
        EXPECT_EQ(latch->getNotesOn(), 3);
        EXPECT_TRUE(arp->getIsFreeRunning());
    });
}

// The clock master's offset, song position and start/stop, and the slave's
// source (its node), offset and smoothness, each under its message id.
TEST_F(NodeFixture, TheClockComponentsPostEveryAppliedValue)
{
    RecordingNode* masterNode = nullptr;
    RecordingNode* slaveNode = nullptr;
    auto* master =
        readObject<zrv::core::MidiClockMasterComponent>(objectText("midi_clock_master_component(1950)"), &masterNode);
    auto* slave =
        readObject<zrv::core::MidiClockSlaveComponent>(objectText("midi_clock_slave_component(1972)"), &slaveNode);
    auto* source = readObject<zrv::core::DirectMidiNoteSource>(objectText("direct_midi_note_source(2053)"), nullptr);
    RecordingNode* sourceNode = nullptr;
    onModel([&] {
        master->applyOffsetInMilliseconds(2.5);
        master->applyEnableSongPositionPointer(true);
        master->applyEnableStartStop(false);
        master->applyEnableStartStop(false);

        // The source is given its node before it is selected, so the selection message carries the
        // address of a node the test knows and can compare with.
        sourceNode = giveNode(source, new RecordingNode(source));
        slave->setSelectedEngineSource(source);
        slave->applyOffsetInMilliseconds(-1.0);
        slave->applySmoothness(0.25);
        slave->setSelectedEngineSource(nullptr);
    });
    block();
    EXPECT_EQ(idsAndValues(masterNode->take()), (Pairs{{0, bitsOf(2.5)}, {1, 1}, {2, 0}, {2, 0}}));
    const std::vector<Seen> seen = slaveNode->take();
    // The pointer is cast to EngineNode first because the message holds the address of that base,
    // which need not equal the address of the derived object. Clearing the selection ends the list
    // with {0, 0}: the same message id with a null node.
    EXPECT_EQ(idsAndValues(seen), (Pairs{{0, reinterpret_cast<int64_t>(static_cast<engine::EngineNode*>(sourceNode))},
                                         {1, bitsOf(-1.0)},
                                         {2, bitsOf(0.25)},
                                         {0, 0}}));
    ASSERT_FALSE(seen.empty());
    // The helper drops slot types, so the first message is checked here to carry its node as a
    // pointer and not as a plain integer.
    EXPECT_EQ(seen[0].types[0], engine::Arguments::POINTER);
}

// The selected source going without a new selection (its last reference
// released) reaches the slave's node as no source, queued before the
// source's node is disposed: the slave never holds a node that is gone.
TEST_F(NodeFixture, TheSlaveLetsGoOfASourceThatGoesUnselected)
{
    RecordingNode* slaveNode = nullptr;
    auto* slave =
        readObject<zrv::core::MidiClockSlaveComponent>(objectText("midi_clock_slave_component(1972)"), &slaveNode);
    // Kept beyond the block in which the source dies, so it may point to a disposed node later on.
    // It is used afterwards just as a number to compare, and must not be dereferenced.
    engine::EngineNode* sourceNode = nullptr;
    onModel([&] {
        // This is the sole strong reference the test holds. The source is read without the
        // fixture's readObject so that resetting this pointer really releases it.
        base::core::SmartPtr<zrv::core::DirectMidiNoteSource> source =
            zrv::core_test::documents::readAs<zrv::core::DirectMidiNoteSource>(
                objectText("direct_midi_note_source(2053)"));
        ASSERT_NE(source, nullptr);
        sourceNode = new RecordingNode(source.get());
        source->setNode(sourceNode);
        slave->setSelectedEngineSource(source.get());
        // Releases the source while it is still selected. The next line finds the selection
        // already empty, so the slave does not keep its source alive and lets go at once, without
        // waiting for a block.
        source = nullptr;
        EXPECT_EQ(slave->getSelectedEngineSource(), nullptr);
    });
    block();
    // The address arrives first and the null second, in the order in which they were queued,
    // though the test never cleared the selection itself.
    EXPECT_EQ(idsAndValues(slaveNode->take()), (Pairs{{0, reinterpret_cast<int64_t>(sourceNode)}, {0, 0}}));
}

// Rate ids 1, 2 and 3 post 25, 29.97 (29 whole) and 30 frames per second;
// every other id 24; the third value is the id itself.
TEST_F(NodeFixture, TheTimecodeComponentPostsItsRatesFrames)
{
    RecordingNode* node = nullptr;
    auto* timecode = readObject<zrv::core::MidiTimecodeComponent>(objectText("midi_timecode_component(1951)"), &node);
    onModel([&] {
        // The rates are applied in the order of their ids, 0 to 3, so a message's position in the
        // list is also its rate id. The table and the check of the third slot below depend on this
        // order.
        for (auto* rate : {zrv::core::MidiTimecodeRate::fps24(), zrv::core::MidiTimecodeRate::fps25(),
                           zrv::core::MidiTimecodeRate::fps29(), zrv::core::MidiTimecodeRate::fps30()})
            timecode->applyMidiTimecodeRate(rate);
    });
    block();
    const std::vector<Seen> seen = node->take();
    struct Expected {
        double fps;
        int64_t whole;
    };
    const Expected table[] = {{24.0, 24}, {25.0, 25}, {29.97, 29}, {30.0, 30}};
    // Stops the test on a wrong number of messages, because the loop uses the message index to
    // read a table of four entries.
    ASSERT_EQ(seen.size(), 4u);
    for (size_t id = 0; id < seen.size(); ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(seen[id].id, zrv::core::MidiTimecodeComponent::kRateMessage);
        ASSERT_EQ(seen[id].count, 3);
        EXPECT_EQ(seen[id].types[0], engine::Arguments::DOUBLE);
        // The match is by bits, so for id 2 the component has to post the double 29.97 itself;
        // 30000/1001, about 29.97003, would fail. The whole count beside it is 29, cut down and
        // not rounded to 30.
        EXPECT_EQ(seen[id].values[0], bitsOf(table[id].fps));
        EXPECT_EQ(seen[id].values[1], table[id].whole);
        EXPECT_EQ(seen[id].values[2], static_cast<int64_t>(id));
    }
    // Ids just below, just above and far beyond the known range fall back to 24 frames. The
    // function is called directly, as no rate object with such an id is at hand.
    for (int32_t id : {-1, 4, 1000})
        EXPECT_EQ(zrv::core::MidiTimecodeComponent::frameRateOf(id).wholeFramesPerSecond, 24) << id;
}

// Without a node every apply only stores, and a release request does
// nothing: nothing is queued.
TEST_F(NodeFixture, TheComponentsAreSilentWithoutANode)
{
    // Passing nullptr for the node asks for none, so the components read here stay without one for
    // the whole test.
    auto* latch = readObject<zrv::core::NoteLatchComponent>(objectText("note_latch_component(3516)"), nullptr);
    auto* arp = readObject<zrv::core::NoteSourceArpeggiatorComponent>(
        objectText("note_source_arpeggiator_component(3497)"), nullptr);
    auto* master =
        readObject<zrv::core::MidiClockMasterComponent>(objectText("midi_clock_master_component(1950)"), nullptr);
    auto* slave =
        readObject<zrv::core::MidiClockSlaveComponent>(objectText("midi_clock_slave_component(1972)"), nullptr);
    auto* timecode = readObject<zrv::core::MidiTimecodeComponent>(objectText("midi_timecode_component(1951)"), nullptr);
    auto* source = readObject<zrv::core::DirectMidiNoteSource>(objectText("direct_midi_note_source(2053)"), nullptr);
    onModel([&] {
        latch->requestReleaseNotes();
        latch->applyEnabled(true);
        arp->requestReleaseNotes();
        arp->applyOctaves(4);
        master->applyOffsetInMilliseconds(3.0);
        slave->setSelectedEngineSource(source);
        slave->applySmoothness(0.1);
        timecode->applyMidiTimecodeRate(zrv::core::MidiTimecodeRate::fps30());
        // Counted inside the same model call, straight after the applies and before a block could
        // empty the queue; later on, a zero would prove nothing.
        EXPECT_EQ(mNodes->getQueuedOperationCount(), 0u);
        EXPECT_EQ(source->getNode(), nullptr) << "no node is made for a slave without one";
        EXPECT_TRUE(latch->getEnabled());
        EXPECT_EQ(arp->getOctaves(), 4);
        EXPECT_EQ(slave->getSelectedEngineSource(), source);
        EXPECT_EQ(timecode->getMidiTimecodeRate(), zrv::core::MidiTimecodeRate::fps30());
        slave->setSelectedEngineSource(nullptr);
    });
}

} // namespace
