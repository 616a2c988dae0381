// The hardware controls and the direct MIDI input mappings in the engine's
// classes, without a link: the members as the model defines them, the
// controller's numbering, every mapping's matching, sequencing, firing and
// decoding against the model's table, the data checks that leave a mapping
// inert, the registration with the live inputs around every edit, the
// report ring and its drain, and the runs of relative amounts.

#include "EngineConfigurationModels.h"
#include "HardwareControlDoubles.h"
#include "HardwareDocuments.h"
#include "HardwareReading.h"

#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/DirectMidiHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/EngineConfigurationRequestBuffer.h"
#include "engine/model/engine_configuration/HardwareController.h"
#include "engine/model/engine_configuration/MidiEventValueMatcher.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/peer/Documents.h"

#include "zorva_engine_configuration/HardwareButton.h"
#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"

#include "ostrel/core/registry/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::core::SmartPtr;
using hwtest::HardwareControllerEvent;
using hwtest::mappingOf;
using hwtest::mappingsOf;
using hwtest::readDocument;
using modeltests::lineCount;
using ostrel::core::ModelObject;
using zrv::core::HardwareControllerEventRing;
using namespace zrv::engine_configuration;

// Feeds packed MIDI words and posted records to the hardware controls and mappings and reads back
// what arrives on two rings: one to the audio thread, seen through hwtest::TargetRing, and one to
// the model, emptied by drainHardwareControlEvents. A typical test reads a document from JSON
// text, takes a raw mapping or control pointer out of it and holds the document for as long as it
// uses that pointer. fire() calls a mapping's handle directly and bypasses both rings;
// processMidiEvent, deliver and post lead to them. FakeLiveInputs has to exist before the document
// is read, because mappings register during the read.
ostrel::core::Model* testModel() { return engconftest::engineModel(); }

// One MIDI message into the first mapping: the event it fired, if any.
std::optional<HardwareControllerEvent> fire(DirectMidiInputMapping* mapping, uint32_t message, uint64_t time = 5)
{
    // The caller's event is filled in only for the test's own use: handle returns it here instead
    // of posting it. Tests that check the controller id or the control index call bindControl on
    // the mapping first; those that check the value alone do without.
    HardwareControllerEvent out;
    // An empty result covers both a message that did not match and one that matched but sent
    // nothing. A test that has to tell the two apart calls handle itself and looks at the Outcome.
    if (mapping->handle(engine::MidiEvent{0, message}, time, out) != DirectMidiInputMapping::Outcome::FIRED)
        return std::nullopt;
    return out;
}

std::vector<std::string> propertyKeys(const char* cls)
{
    // The keys come back in the order getProperties gives them, each as the name, a space and the
    // member id, for instance "is_press 10787". Comparing whole lists therefore checks the order
    // of the members as well as their numbers.
    std::vector<std::string> keys;
    testModel();
    for (ostrel::core::PropertyDefinition* p :
         testModel()->findClassByQualifiedName(std::string("zorva_engine_configuration.") + cls)->getProperties())
        keys.push_back(p->getName().toStdString() + " " + std::to_string(p->getMemberId()));
    return keys;
}

std::string targetOf(const char* cls, const char* member)
{
    // Gives an empty string both when the class has no member of that name and when the member is
    // not a relationship, so a wrong member name shows up as a failed comparison with the expected
    // class name.
    testModel();
    for (ostrel::core::PropertyDefinition* p :
         testModel()->findClassByQualifiedName(std::string("zorva_engine_configuration.") + cls)->getProperties())
        if (p->getName().toStdString() == member)
            if (auto* r = dynamic_cast<ostrel::core::RelationshipDefinition*>(p))
                return r->getTargetClass()->getName().toStdString();
    return "";
}

// ---- the members --------------------------------------------------------------

TEST(HardwareSchema, RedefinedControlsKeepTheirPlaceAndNarrowTheirTarget)
{
    // hardware_control stands right after managed_object_ID, ahead of expression_data, although
    // the mapping class narrows its target. A redefinition that moved to the end of the list or
    // took a new id would fail here.
    EXPECT_EQ(propertyKeys("direct_midi_button_pressed_or_released_mapping"),
              (std::vector<std::string>{"managed_object_ID 14", "hardware_control 10786", "expression_data 10773",
                                        "is_press 10787"}));
    EXPECT_EQ(targetOf("direct_midi_button_pressed_or_released_mapping", "hardware_control"), "hardware_button");
    EXPECT_EQ(targetOf("direct_midi_hardware_control_touch_or_release_mapping", "hardware_control"),
              "hardware_control");
    EXPECT_EQ(targetOf("direct_midi_relative_hardware_control_bin_offset_adjustment_mapping", "hardware_control"),
              "relative_hardware_control");
    // The pressure mapping's is_press has an id of its own, 10838, where the plain button mapping
    // uses 10787. The same name in two classes is two members, so a document has to write the
    // number that belongs to its class.
    EXPECT_EQ(propertyKeys("direct_midi_button_pressed_or_released_with_pressure_mapping"),
              (std::vector<std::string>{"managed_object_ID 14", "hardware_control 10786",
                                        "midi_event_value_matcher 10784", "is_press 10838"}));
}

// ---- controls --------------------------------------------------------------------

TEST(HardwareControls, TheControllerNumbersItsControlsWithItsObjectId)
{
    testModel();
    // A control that no controller holds reports controller 0 and index -1. Neither value can be
    // mistaken for a control of the test document, whose controller is 10 and whose indices start
    // at 0.
    const SmartPtr<HardwareButton> alone =
        modeltests::makeAs<HardwareButton>(ZorvaEngineConfigurationModule::instance()->getHardwareButtonClass());
    EXPECT_EQ(alone->getControllerId(), 0);
    EXPECT_EQ(alone->getControlIndex(), -1);

    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    HardwareController* controller = configuration->getHardwareController(0);
    ASSERT_EQ(controller->getHardwareControlCount(), 3u);
    // The index is the position in the controller's list, not the control's object id: the
    // controls with ids 11, 12 and 13 answer 0, 1 and 2.
    for (uint64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(controller->getHardwareControl(i)->getControllerId(), hwtest::kController);
        EXPECT_EQ(controller->getHardwareControl(i)->getControlIndex(), static_cast<int32_t>(i));
    }
}

// Follows calls that come from the application side, where the user interface already knows the
// change. They have to reach the audio thread, yet reporting them back through the model ring
// would echo the user's own action, so the drain at the end must find nothing.
TEST(HardwareControls, TheUserInterfacesTouchesPositionsAndAdjustmentsGoToTheAudioRingOnly)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    // Attached before the first call, so that the ring sees all five events from the start.
    hwtest::TargetRing target(configuration.get());
    HardwareController* controller = configuration->getHardwareController(0);
    auto* absolute = dynamic_cast<AbsoluteHardwareControl*>(controller->getHardwareControl(1));
    auto* relative = dynamic_cast<RelativeHardwareControl*>(controller->getHardwareControl(2));
    ASSERT_NE(absolute, nullptr);
    ASSERT_NE(relative, nullptr);
    controller->getHardwareControl(0)->beginTouchFromApplication();
    absolute->applyValue(0.75);
    // The second call leaves the control's value as it was but still has to post: five calls must
    // give five events, with no filtering of repeats.
    absolute->applyValue(0.75);
    relative->adjustedFromApplication(-0.125);
    controller->getHardwareControl(0)->endTouchFromApplication();
    EXPECT_EQ(absolute->getValue(), 0.75);
    const std::vector<HardwareControllerEvent> events = target.take();
    ASSERT_EQ(events.size(), 5u);
    // Pairs of event kind and control index in the order of the calls. The touches are made on the
    // button, index 0, which shows that touching is not tied to the absolute or relative control.
    const std::vector<std::pair<int32_t, int32_t>> kindAndIndex = {{HardwareControllerEvent::BEGIN_TOUCH, 0},
                                                                   {HardwareControllerEvent::ABSOLUTE_VALUE, 1},
                                                                   {HardwareControllerEvent::ABSOLUTE_VALUE, 1},
                                                                   {HardwareControllerEvent::RELATIVE_ADJUSTMENT, 2},
                                                                   {HardwareControllerEvent::END_TOUCH, 0}};
    for (size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].kind, kindAndIndex[i].first);
        EXPECT_EQ(events[i].controlIndex, kindAndIndex[i].second);
        EXPECT_EQ(events[i].controllerId, hwtest::kController);
        EXPECT_GT(events[i].time, 0u);
    }
    // 0.75 and -0.125 are exact in binary, so the doubles can be compared without a tolerance.
    EXPECT_EQ(events[1].value, 0.75) << "the value applied again is posted again";
    EXPECT_EQ(events[3].value, -0.125);
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 0) << "nothing is reported back to the user interface";
}

// ---- matching and decoding -------------------------------------------------------

struct DecodeCase {
    // Label for SCOPED_TRACE, which names the failing row.
    const char* what;
    std::string mapping; // id 30, on controller change 7 with a 7-bit value
    uint32_t value;
    // Empty when the message matches the mapping but produces no event; the test then expects
    // TAKEN.
    std::optional<std::pair<int32_t, double>> fired; // kind and value
};

// The matcher shared by the decoding rows: it accepts controller change 7 on the first channel and
// yields a 7-bit value, 0 to 127. Its id 50 stays clear of mapping id 30 in the same document.
std::string cc7() { return hwtest::singleMatcher(50, hwtest::controllerIs(7), 7); }

// Runs one table row per document. Absolute and pressure values are divided by 127, the largest
// 7-bit number; relative values become a signed count of steps divided by the 64 steps of a
// rotation, so one step is 1/64.
TEST(HardwareMappings, AdjustmentMappingsFireAndDecodeAsTheTableSays)
{
    using E = HardwareControllerEvent;
    // The relative rows pin down where each encoding changes sign. 65 is 64 + 1: minus one step as
    // signed_bit, plus one as signed_bit2 and, as 65 - 64, plus one as bin_offset. In
    // 2s_complement 127 is 127 - 128 = -1. The value 64 is the edge case: signed_bit and
    // 2s_complement both read it as 64 forward steps, 64/64 = 1.0, while bin_offset reads it as no
    // movement.
    const std::vector<DecodeCase> cases = {
        {"absolute 127", hwtest::absoluteMapping(30, cc7()), 127, {{E::ABSOLUTE_VALUE, 1.0}}},
        {"absolute 0", hwtest::absoluteMapping(30, cc7()), 0, {{E::ABSOLUTE_VALUE, 0.0}}},
        {"pressure press 64", hwtest::pressureMapping(30, cc7(), true), 64, {{E::PRESS, 64.0 / 127.0}}},
        {"pressure release 127", hwtest::pressureMapping(30, cc7(), false), 127, {{E::RELEASE, 1.0}}},
        {"signed bit 1", hwtest::relativeMapping(30, "signed_bit", cc7(), 64), 1, {{E::RELATIVE_ADJUSTMENT, 1.0 / 64}}},
        {"signed bit 65",
         hwtest::relativeMapping(30, "signed_bit", cc7(), 64),
         65,
         {{E::RELATIVE_ADJUSTMENT, -1.0 / 64}}},
        {"signed bit 64", hwtest::relativeMapping(30, "signed_bit", cc7(), 64), 64, {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"signed bit 2 65",
         hwtest::relativeMapping(30, "signed_bit2", cc7(), 64),
         65,
         {{E::RELATIVE_ADJUSTMENT, 1.0 / 64}}},
        {"signed bit 2 1",
         hwtest::relativeMapping(30, "signed_bit2", cc7(), 64),
         1,
         {{E::RELATIVE_ADJUSTMENT, -1.0 / 64}}},
        {"2's complement 127",
         hwtest::relativeMapping(30, "2s_complement", cc7(), 64),
         127,
         {{E::RELATIVE_ADJUSTMENT, -1.0 / 64}}},
        {"2's complement 64",
         hwtest::relativeMapping(30, "2s_complement", cc7(), 64),
         64,
         {{E::RELATIVE_ADJUSTMENT, 1.0}}},
        {"bin offset 65",
         hwtest::relativeMapping(30, "bin_offset", cc7(), 64),
         65,
         {{E::RELATIVE_ADJUSTMENT, 1.0 / 64}}},
        {"bin offset 63",
         hwtest::relativeMapping(30, "bin_offset", cc7(), 64),
         63,
         {{E::RELATIVE_ADJUSTMENT, -1.0 / 64}}},
        {"bin offset 64 sends nothing", hwtest::relativeMapping(30, "bin_offset", cc7(), 64), 64, std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SmartPtr<EngineConfiguration> configuration = readDocument({c.mapping});
        DirectMidiInputMapping* mapping = mappingOf(configuration.get());
        ASSERT_TRUE(mapping->isUsable());
        // Gives the mapping the control's numbers to put into its events; the controller id
        // checked below depends on it.
        mapping->bindControl();
        HardwareControllerEvent out;
        const DirectMidiInputMapping::Outcome outcome =
            mapping->handle(engine::MidiEvent{0, hwtest::controllerChange(7, c.value)}, 99, out);
        // TAKEN is a result of its own: the mapping recognised the message, so it is not the same
        // as a message meant for someone else, even though no event leaves.
        if (!c.fired) {
            EXPECT_EQ(outcome, DirectMidiInputMapping::Outcome::TAKEN) << "matched, but nothing to send";
            continue;
        }
        ASSERT_EQ(outcome, DirectMidiInputMapping::Outcome::FIRED);
        EXPECT_EQ(out.kind, c.fired->first);
        EXPECT_EQ(out.value, c.fired->second);
        EXPECT_EQ(out.controllerId, hwtest::kController);
        EXPECT_EQ(out.time, 99u);
        // The same value with another controller number, then with status 0xB1 instead of 0xB0.
        // Both have to be refused, which shows that the row fired because of the whole message and
        // not just its value.
        EXPECT_FALSE(fire(mapping, hwtest::controllerChange(8, c.value))) << "another controller";
        EXPECT_FALSE(fire(mapping, hwtest::controllerChange(7, c.value, 1))) << "another channel";
    }
}

// Here the message only triggers the event; its contents do not enter the result. The velocity is
// 100 throughout, yet press and release both carry 1.0, the touches carry 0.0 and the adjust
// mapping carries the fixed amount from its own data.
TEST(HardwareMappings, EventMappingsFireOnWhatTheirExpressionAccepts)
{
    using E = HardwareControllerEvent;
    // Accepts a note-on for key 60 on the first channel. All five rows share it, so differences in
    // kind, index and value can come only from the mapping's class, flag and control.
    const std::vector<int64_t> noteOn60 = {0, 3, 23, 21, 0x90, 3, 24, 21, 60};
    struct Case {
        const char* what;
        std::string mapping;
        int32_t kind;
        int32_t index;
        double value;
    };
    // The touch rows point at the absolute and relative controls, so their indices are 1 and 2: a
    // touch mapping accepts controls other than buttons.
    const std::vector<Case> cases = {
        {"press", hwtest::buttonMapping(30, noteOn60, true), E::PRESS, 0, 1.0},
        {"release", hwtest::buttonMapping(30, noteOn60, false), E::RELEASE, 0, 1.0},
        {"touch", hwtest::touchMapping(30, hwtest::kAbsolute, noteOn60, true), E::BEGIN_TOUCH, 1, 0.0},
        {"end touch", hwtest::touchMapping(30, hwtest::kRelative, noteOn60, false), E::END_TOUCH, 2, 0.0},
        {"adjust value", hwtest::adjustValueMapping(30, noteOn60, -0.375), E::RELATIVE_ADJUSTMENT, 2, -0.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SmartPtr<EngineConfiguration> configuration = readDocument({c.mapping});
        DirectMidiInputMapping* mapping = mappingOf(configuration.get());
        mapping->bindControl();
        const std::optional<HardwareControllerEvent> fired = fire(mapping, hwtest::noteOn(60, 100), 12);
        ASSERT_TRUE(fired);
        EXPECT_EQ(fired->kind, c.kind);
        EXPECT_EQ(fired->controllerId, hwtest::kController);
        EXPECT_EQ(fired->controlIndex, c.index);
        EXPECT_EQ(fired->value, c.value);
        EXPECT_EQ(fired->time, 12u);
        // One key higher than the expression asks for, so nothing may fire.
        EXPECT_FALSE(fire(mapping, hwtest::noteOn(61, 100)));
    }
}

// The matcher keeps state between calls: the first event is stored and reported as PARTIAL, and
// the value exists only once the second event arrives. The order of the match calls below
// therefore matters, and each one starts from the state the last one left.
TEST(HardwareMappings, ASequencedMatcherJoinsTwoValuesInEitherOrder)
{
    // The events arrive in the same order in both rounds, controller 7 and then 39; the flag only
    // decides which of them supplies the upper seven bits.
    for (const bool msbFirst : {true, false}) {
        SCOPED_TRACE(msbFirst);
        const std::string matcher =
            hwtest::sequencedMatcher(50, hwtest::singleMatcher(51, hwtest::controllerIs(7), 7),
                                     hwtest::singleMatcher(52, hwtest::controllerIs(39), 7), msbFirst);
        const SmartPtr<EngineConfiguration> configuration = readDocument({hwtest::absoluteMapping(30, matcher)});
        auto* mapping = dynamic_cast<DirectMidiHardwareControlAdjustmentMapping*>(mappingOf(configuration.get()));
        ASSERT_NE(mapping, nullptr);
        MidiEventValueMatcher* sequenced = mapping->getMidiEventValueMatcher();
        // The joined width is the sum of the halves, 7 + 7.
        EXPECT_EQ(sequenced->getBitCount(), 14);
        MatchedMidiValue value;
        EXPECT_EQ(sequenced->match(engine::MidiEvent{0, hwtest::controllerChange(7, 18)}, value),
                  MidiEventValueMatcher::Match::PARTIAL);
        // An unrelated event between the halves answers NONE but must not discard the stored half.
        // Otherwise a note played while a fader moves would lose the fader's value.
        EXPECT_EQ(sequenced->match(engine::MidiEvent{0, hwtest::noteOn(60, 1)}, value),
                  MidiEventValueMatcher::Match::NONE)
            << "a second event not accepted";
        ASSERT_EQ(sequenced->match(engine::MidiEvent{0, hwtest::controllerChange(39, 52)}, value),
                  MidiEventValueMatcher::Match::VALUE)
            << "still waited for the second";
        // With the high half first, 18 << 7 | 52 = 2304 + 52 = 2356. With the low half first, 52
        // << 7 | 18 = 6656 + 18 = 6674.
        EXPECT_EQ(value.value, msbFirst ? 2356u : 6674u);
        EXPECT_EQ(value.bitCount, 14);
        // Through the mapping: the first half is taken, the second fires.
        EXPECT_EQ(fire(mapping, hwtest::controllerChange(7, 18)), std::nullopt);
        // This second round works only because the completed value above put the matcher back to
        // waiting for its first event.
        const std::optional<HardwareControllerEvent> fired = fire(mapping, hwtest::controllerChange(39, 52));
        ASSERT_TRUE(fired);
        // Scaled by the largest 14-bit number, 2^14 - 1 = 16383, so the full range still ends at
        // 1.0.
        EXPECT_EQ(fired->value, (msbFirst ? 2356.0 : 6674.0) / 16383.0);
    }
}

TEST(HardwareMappings, AValueIsMaskedToItsWidth)
{
    // The value expression gives status << 16 | data: masked to 4 bits.
    const std::string matcher = hwtest::singleMatcher(50, hwtest::controllerIs(7), 4, {22});
    const SmartPtr<EngineConfiguration> configuration = readDocument({hwtest::absoluteMapping(30, matcher)});
    const std::optional<HardwareControllerEvent> fired =
        fire(mappingOf(configuration.get()), hwtest::controllerChange(7, 0x7B));
    ASSERT_TRUE(fired);
    // 0x7B is 0111 1011 in binary; its low four bits are 1011, or 11, and the largest 4-bit number
    // is 15. Without the mask the result would lie far above 1.0.
    EXPECT_EQ(fired->value, 11.0 / 15.0);
}

// ---- data that fails its checks -------------------------------------------------

TEST(HardwareMappings, DataThatFailsItsChecksLeavesTheMappingInertWithOneLine)
{
    // 10,000 nested codes closed by a 19, the code that twoMappings uses as a whole expression.
    // The reader has to give up at its depth limit of 256 and report that, instead of following
    // the nesting to its end.
    std::vector<int64_t> deep(10000, 2);
    deep.push_back(19);
    struct Case {
        const char* what;
        std::string mapping;
        // Text that has to occur in the single log line, so the message names the offending member
        // or value.
        const char* line;
    };
    // Each row breaks one thing and leaves the rest of the mapping valid, so the logged line can
    // be traced to that one fault. In the joined row both halves are 31 bits wide and the log
    // names their sum, 31 + 31 = 62.
    const std::vector<Case> cases = {
        {"no steps per rotation", hwtest::relativeMapping(30, "signed_bit", cc7(), 0), "num_steps_for_one_rotation 0"},
        {"a negative step count", hwtest::relativeMapping(30, "signed_bit", cc7(), -64),
         "num_steps_for_one_rotation -64"},
        {"a width of 0", hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), 0)),
         "value_bit_count 0"},
        {"a width of 32", hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), 32)),
         "value_bit_count 32"},
        {"a negative width", hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), -1)),
         "value_bit_count -1"},
        {"a joined width above 32",
         hwtest::absoluteMapping(30, hwtest::sequencedMatcher(50, hwtest::singleMatcher(51, {19}, 31),
                                                              hwtest::singleMatcher(52, {19}, 31), true)),
         "62 bits"},
        {"an unknown code", hwtest::buttonMapping(30, {0, 19, 27}, true), "Invalid MIDI event Expression type"},
        {"an expression 10,000 deep", hwtest::buttonMapping(30, deep, true), "nested deeper than 256"},
        {"a value expression cut short",
         hwtest::absoluteMapping(30, hwtest::singleMatcher(50, hwtest::controllerIs(7), 7, {12, 25})),
         "value_expression_data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew for each row and before the document is read, so a registration made during
        // the read would be counted.
        hwtest::FakeLiveInputs inputs;
        ::testing::internal::CaptureStderr();
        // Only the read is captured: the checks run, and report, while the document is loaded and
        // not when the first MIDI event arrives.
        const SmartPtr<EngineConfiguration> configuration = readDocument({c.mapping});
        const std::string log = ::testing::internal::GetCapturedStderr();
        hwtest::TargetRing target(configuration.get());
        EXPECT_EQ(lineCount(log), 1u) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        DirectMidiInputMapping* mapping = mappingOf(configuration.get());
        EXPECT_FALSE(mapping->isUsable());
        EXPECT_EQ(inputs.processorCount(0), 0u) << "never registered";
        // The inert mapping must turn down messages of both kinds used by the rows, with values at
        // both ends of the 7-bit range and around its middle.
        for (uint32_t value : {0u, 1u, 64u, 127u}) {
            EXPECT_FALSE(mapping->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(7, value)}, 1));
            EXPECT_FALSE(mapping->processMidiEvent(engine::MidiEvent{0, hwtest::noteOn(60, value)}, 1));
        }
        // Binding the control must not wake the mapping up. The same messages are sent again, and
        // the two rings below show that neither round left an event.
        mapping->bindControl();
        for (uint32_t value : {0u, 1u, 64u, 127u})
            mapping->processMidiEvent(engine::MidiEvent{0, hwtest::controllerChange(7, value)}, 1);
        EXPECT_TRUE(target.take().empty()) << "nothing posted to the audio thread";
        EXPECT_EQ(configuration->drainHardwareControlEvents(), 0) << "nor to the model";
    }
}

// The mapping itself is valid here, so only the input id can be at fault. The list then stays
// disconnected and logs one line with the id, and the input log shows no attempt to add anything.
TEST(HardwareMappings, AMappingListNamingNoInputRegistersNothing)
{
    // One below input 0, then 128, then the largest int32, which would overflow if anything were
    // added to it.
    for (const int32_t inputId : {-1, 128, 2147483647}) {
        SCOPED_TRACE(inputId);
        hwtest::FakeLiveInputs inputs;
        ::testing::internal::CaptureStderr();
        const SmartPtr<EngineConfiguration> configuration = readDocument({hwtest::absoluteMapping(30, cc7())}, inputId);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineCount(log), 1u) << log;
        EXPECT_NE(log.find(std::to_string(inputId)), std::string::npos) << log;
        EXPECT_FALSE(mappingsOf(configuration.get())->isConnected());
        EXPECT_TRUE(inputs.log().empty());
    }
}

// ---- registration with the live inputs ---------------------------------------------

std::vector<std::string> twoMappings()
{
    // Two mappings on one input, so that the removal test can see one leave while the other stays,
    // and can read the order of removal from ids 30 and 31.
    return {hwtest::absoluteMapping(30, cc7()), hwtest::buttonMapping(31, {19}, true)};
}

// Takes the full path from live input to mapping to both rings. One delivered message has to show
// up once on each ring, and input 5 instead of the default 0 shows that the id comes from the
// document.
TEST(HardwareRegistration, ARegisteredMappingPostsToBothRings)
{
    hwtest::FakeLiveInputs inputs;
    const SmartPtr<EngineConfiguration> configuration = readDocument({hwtest::absoluteMapping(30, cc7())}, 5);
    hwtest::TargetRing target(configuration.get());
    EXPECT_EQ(inputs.log(), (std::vector<std::string>{"add 5 30"}));
    EXPECT_TRUE(inputs.deliver(5, hwtest::controllerChange(7, 127), 42));
    // No mapping on the input matches the note, so delivery reports false; the counts below
    // confirm that it posted nothing.
    EXPECT_FALSE(inputs.deliver(5, hwtest::noteOn(1, 1)));
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 1) << "the model ring";
    const std::vector<HardwareControllerEvent> fired = target.take();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].kind, HardwareControllerEvent::ABSOLUTE_VALUE);
    EXPECT_EQ(fired[0].controllerId, hwtest::kController);
    EXPECT_EQ(fired[0].controlIndex, 1);
    EXPECT_EQ(fired[0].value, 1.0);
    EXPECT_EQ(fired[0].time, 42u);
}

// The live input holds on to a mapping that the model owns. If the model released it first, the
// MIDI thread could call into a destroyed object, so each way of removing has to unregister first.
// The fake notes violations in removedAfterTheModel.
TEST(HardwareRegistration, EveryRemovalLetsGoOfTheInputBeforeTheModelLetsGoOfTheMapping)
{
    // Shared by the four blocks and declared outside them, so it outlives each document and
    // collects one continuous log.
    hwtest::FakeLiveInputs inputs;
    {
        const SmartPtr<EngineConfiguration> configuration = readDocument(twoMappings());
        DirectMidiInputMappings* mappings = mappingsOf(configuration.get());
        EXPECT_EQ(inputs.processorCount(0), 2u);
        mappings->removeMapping(mappings->getMapping(1), 1, true);
        EXPECT_EQ(inputs.processorCount(0), 1u);
        // Position 5 lies outside the list, which holds one mapping by now. The check has to come
        // before the unregistering, or the failed call would leave a mapping in the list that no
        // longer receives MIDI.
        EXPECT_THROW(mappings->removeMapping(nullptr, 5, true), base::core::Exception) << "outside the list";
        EXPECT_EQ(inputs.processorCount(0), 1u) << "a refused removal keeps the registration";
        mappings->removeAllMappings();
        EXPECT_EQ(inputs.processorCount(0), 0u);
    }
    {
        const SmartPtr<EngineConfiguration> configuration = readDocument(twoMappings());
        configuration->removeDirectMidiInputMappings(mappingsOf(configuration.get()), 0, true);
        EXPECT_EQ(inputs.processorCount(0), 0u) << "the list removed";
    }
    {
        const SmartPtr<EngineConfiguration> configuration = readDocument(twoMappings());
        configuration->removeAllDirectMidiInputMappings();
        EXPECT_EQ(inputs.processorCount(0), 0u) << "every list removed";
    }
    {
        SmartPtr<EngineConfiguration> configuration = readDocument(twoMappings());
        EXPECT_EQ(inputs.processorCount(0), 2u);
        configuration = nullptr;
        EXPECT_EQ(inputs.processorCount(0), 0u) << "the document released";
    }
    EXPECT_TRUE(inputs.removedAfterTheModel().empty());
    // Four entries per block. The first block removes 31 by hand and then 30; the other three
    // remove in list order, 30 before 31.
    EXPECT_EQ(inputs.log(),
              (std::vector<std::string>{"add 0 30", "add 0 31", "remove 0 31", "remove 0 30", "add 0 30", "add 0 31",
                                        "remove 0 30", "remove 0 31", "add 0 30", "add 0 31", "remove 0 30",
                                        "remove 0 31", "add 0 30", "add 0 31", "remove 0 30", "remove 0 31"}));
}

// ---- the report ring and its drain ----------------------------------------------------

HardwareControllerEvent record(int32_t kind, int32_t index, double value)
{
    // Leaves the time as the default constructor sets it. The kind is a plain integer, which lets
    // the death test pass one that does not exist.
    HardwareControllerEvent event;
    event.kind = kind;
    event.controllerId = hwtest::kController;
    event.controlIndex = index;
    event.value = value;
    return event;
}

// When the ring is full the newest record is refused and counted; the older ones are not
// overwritten. The refused values -1 and -2 must therefore never come out, and the reader sees 0,
// 1, 2 and so on without a gap.
TEST(HardwareControllerEventRing, AFullRingDropsTheNewRecordAndKeepsTheOld)
{
    auto ring = std::make_unique<HardwareControllerEventRing>();
    EXPECT_TRUE(ring->isEmpty());
    for (uint32_t i = 0; i < HardwareControllerEventRing::CAPACITY; ++i)
        ASSERT_TRUE(ring->append(record(HardwareControllerEvent::PRESS, 0, i)));
    EXPECT_FALSE(ring->isEmpty());
    EXPECT_FALSE(ring->append(record(HardwareControllerEvent::PRESS, 0, -1.0)));
    EXPECT_FALSE(ring->append(record(HardwareControllerEvent::PRESS, 0, -2.0)));
    EXPECT_EQ(ring->dropped(), 2u);
    HardwareControllerEvent out;
    for (uint32_t i = 0; i < HardwareControllerEventRing::CAPACITY; ++i) {
        ASSERT_TRUE(ring->take(out));
        ASSERT_EQ(out.value, i);
    }
    EXPECT_FALSE(ring->take(out));
    EXPECT_TRUE(ring->isEmpty());
    // Once emptied, the ring takes records again, so being full leaves no lasting state besides
    // the drop count.
    EXPECT_TRUE(ring->append(record(HardwareControllerEvent::PRESS, 0, 7.0)));
}

// Four MIDI threads append while the model thread takes: every record is
// taken or counted as dropped, each thread's records in its order.
TEST(HardwareControllerEventRing, AppendsFromSeveralThreadsAreSerialised)
{
    auto ring = std::make_unique<HardwareControllerEventRing>();
    constexpr int32_t kThreads = 4, kEach = 20000;
    // Raised by each writer after its last append, so a count of four means that nothing more will
    // be added.
    std::atomic<int32_t> finished{0};
    std::vector<std::thread> writers;
    for (int32_t t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            // The result is ignored on purpose: a full ring may refuse records here, and the sum
            // at the end accounts for them.
            for (int32_t i = 0; i < kEach; ++i)
                ring->append(record(HardwareControllerEvent::RELATIVE_ADJUSTMENT, t, i));
            ++finished;
        });
    // One entry per writer, starting below the first value, 0, so that the first record counts as
    // in order.
    std::vector<double> last(kThreads, -1.0);
    uint64_t taken = 0, outOfOrder = 0;
    HardwareControllerEvent out;
    for (;;) {
        // Read before the ring is emptied, not after. If all writers had finished by then, the
        // loop below takes everything that is left; read afterwards, a record appended in between
        // could stay behind and spoil the sum.
        const bool done = finished.load() == kThreads;
        while (ring->take(out)) {
            ++taken;
            double& previous = last[static_cast<size_t>(out.controlIndex)];
            // Adds 1 for a record that is older than the last one of its thread or equal to it, so
            // duplicates count too. Gaps are allowed, since records may have been dropped.
            outOfOrder += out.value <= previous;
            previous = out.value;
        }
        if (done)
            break;
        std::this_thread::yield();
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(outOfOrder, 0u);
    // Compared after the joins, when neither number can change: 4 * 20000 = 80000 records, each
    // either taken or dropped.
    EXPECT_EQ(taken + ring->dropped(), static_cast<uint64_t>(kThreads * kEach));
}

// The limit bounds the work of one drain on the model thread; the rest waits for the next call, so
// 20 records come out as 16, 4 and 0.
TEST(HardwareReports, ADrainTakesSixteenAtMostAndSkipsRecordsOfNoControl)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(configuration->post(record(HardwareControllerEvent::BEGIN_TOUCH, 0, 0.0), true));
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 16);
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 4);
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 0);

    // Six records follow, five of which fit no control: an unknown controller, an index past the
    // end, a negative index, a value for the button and a press for the fader. The drain passes
    // over them without stopping and still counts them, hence 6.
    HardwareControllerEvent gone = record(HardwareControllerEvent::PRESS, 0, 1.0);
    gone.controllerId = 999;
    configuration->post(gone, true);
    configuration->post(record(HardwareControllerEvent::PRESS, 3, 1.0), true);
    configuration->post(record(HardwareControllerEvent::PRESS, -1, 1.0), true);
    configuration->post(record(HardwareControllerEvent::ABSOLUTE_VALUE, 0, 0.5), true); // a button
    configuration->post(record(HardwareControllerEvent::PRESS, 1, 0.5), true);          // a fader
    configuration->post(record(HardwareControllerEvent::ABSOLUTE_VALUE, 1, 0.5), true);
    EXPECT_EQ(configuration->drainHardwareControlEvents(), 6);
    auto* absolute =
        dynamic_cast<AbsoluteHardwareControl*>(configuration->getHardwareController(0)->getHardwareControl(1));
    EXPECT_EQ(absolute->getValue(), 0.5) << "the one record of a matching control";
}

// The second argument of post decides whether the model ring gets the record as well; the target
// gets it either way. Writers 0 and 2 pass true, so of 4 * 100 = 400 posts 200 are reported.
TEST(HardwareReports, TheTargetTakesEveryPostedEventUntilCleared)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    hwtest::TargetRing target(configuration.get());
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; ++t)
        reporters.emplace_back([&configuration, t] {
            for (int i = 0; i < 100; ++i)
                configuration->post(record(HardwareControllerEvent::PRESS, t, 1.0), t % 2 == 0);
        });
    for (std::thread& reporter : reporters)
        reporter.join();
    EXPECT_EQ(target.take().size(), 400u) << "every post reaches the target";
    int32_t reported = 0;
    // Runs until a drain returns 0. Writer 2 names an existing control of the wrong type for a
    // press, but its records count all the same.
    while (const int32_t n = configuration->drainHardwareControlEvents())
        reported += n;
    EXPECT_EQ(reported, 200) << "only the posts that asked for it reach the model";
    target.detach();
    // With the target detached the event has nowhere to go on the audio side, and post has to cope
    // with that.
    configuration->post(record(HardwareControllerEvent::RELEASE, 7, 0.0), false);
    EXPECT_TRUE(target.take().empty());
}

// Fills the model ring and posts six more. The capture starts only after that, so the line comes
// from the calls that follow, and the second drain must not repeat it for the same six.
TEST(HardwareReports, AFullRingIsLoggedOnceAndCounted)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    for (uint32_t i = 0; i < HardwareControllerEventRing::CAPACITY + 6; ++i)
        configuration->post(record(HardwareControllerEvent::END_TOUCH, 0, 0.0), true);
    EXPECT_EQ(configuration->getDroppedHardwareControlEventCount(), 6u);
    ::testing::internal::CaptureStderr();
    configuration->drainHardwareControlEvents();
    // Fits, because the drain before it made room. It adds no new drop and so gives no reason for
    // another line.
    configuration->post(record(HardwareControllerEvent::END_TOUCH, 0, 0.0), true);
    configuration->drainHardwareControlEvents();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lineCount(log), 1u) << log;
    EXPECT_NE(log.find("6 control event(s) dropped"), std::string::npos) << log;
}

TEST(HardwareReportsDeathTest, AnUnknownKindStops)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    // Kind 6 is none of the kinds used in these tests. post accepts it unchecked, and the drain is
    // what stops the process; EXPECT_DEATH runs that drain in a child process, so the test itself
    // goes on.
    configuration->post(record(6, 0, 0.0), true);
    EXPECT_DEATH(configuration->drainHardwareControlEvents(), "Illegal state: Unknown hardware controller event type");
}

// ---- relative runs ----------------------------------------------------------------------

TEST(HardwareRequestBuffer, SameSignAmountsOfAControlJoinItsNewestRun)
{
    const SmartPtr<EngineConfiguration> configuration = readDocument({});
    auto* a = dynamic_cast<RelativeHardwareControl*>(configuration->getHardwareController(0)->getHardwareControl(2));
    testModel();
    // A second control outside the document: runs are kept apart by control, not by controller or
    // index.
    const SmartPtr<RelativeHardwareControl> b = modeltests::makeAs<RelativeHardwareControl>(
        ZorvaEngineConfigurationModule::instance()->getRelativeHardwareControlClass());
    const SmartPtr<EngineConfigurationRequestBuffer> buffer(new EngineConfigurationRequestBuffer(nullptr));
    // Flattens the entries into pairs of control and summed amount, in the buffer's order.
    auto runs = [&] {
        std::vector<std::pair<RelativeHardwareControl*, double>> out;
        for (const EngineConfigurationRequestBuffer::Entry& entry : buffer->getEntries())
            out.emplace_back(entry.control.get(), entry.amount);
        return out;
    };
    // 0.25 and 0.25 join to 0.5, and the zero between them neither ends the run nor makes one.
    // -0.5 turns the other way and opens a second run, so the reversal is not cancelled out as 0.5
    // - 0.5 = 0.
    buffer->add(a, 0.25);
    buffer->add(a, 0.0);
    buffer->add(a, 0.25);
    buffer->add(a, -0.5);
    EXPECT_EQ(runs(), (std::vector<std::pair<RelativeHardwareControl*, double>>{{a, 0.5}, {a, -0.5}}));
    buffer->add(b.get(), -1.0);
    // Joins a's latest run across b's entry: -0.5 - 0.25 = -0.75. The sign is compared with the
    // newest run of the same control, not with the last entry in the buffer. The 2.0 for b has the
    // opposite sign to its -1.0 and becomes an entry of its own.
    buffer->add(a, -0.25);
    buffer->add(b.get(), 2.0);
    EXPECT_EQ(runs(), (std::vector<std::pair<RelativeHardwareControl*, double>>{
                          {a, 0.5}, {a, -0.75}, {b.get(), -1.0}, {b.get(), 2.0}}));
    buffer->flush();
    EXPECT_TRUE(buffer->getEntries().empty());
    // An adjustment on a document without a client must not create a request buffer, as nobody
    // would flush it.
    a->addAdjustment(1.0);
    EXPECT_EQ(configuration->getRequestBuffer(), nullptr) << "no client serves the document";
}

// ---- no allocation on the MIDI thread ----------------------------------------------------

} // namespace
