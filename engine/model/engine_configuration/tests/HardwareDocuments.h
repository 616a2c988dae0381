// The JSON of engine-configuration documents with hardware controllers and
// direct MIDI input mappings, for the model and link tests.
//
// The document: configuration 1 with its preferences (2-4), controller 10
// with a button (11), an absolute control (12) and a relative control (13),
// then one mappings list (20) for a MIDI input holding the given mappings.
// Mapping ids start at 30, matcher ids at 50; the time-stretch settings
// (5) come last in the text.
#pragma once

#include "EngineConfigurationModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hwtest {

// Builds document text from the inside out: codes() writes an expression, a matcher wraps
// expressions, a mapping wraps a matcher or an expression, and document() puts the mappings beside
// a fixed controller. The helpers only join strings and check nothing, so a test can pass a zero
// width or a negative step count and see how the reader answers. Class and member numbers are
// written into the text by hand and have to agree with the model. References to controls depend on
// the order of objects in document().
constexpr int32_t kConfiguration = 1, kController = 10, kButton = 11, kAbsolute = 12, kRelative = 13, kMappings = 20;
// These are the numbers in parentheses after member names in the text: 10777 follows
// hardware_controls in controller() and 10671 follows mappings in mappingList(). A change has to
// be made in both places.
constexpr int32_t kHardwareControls = 10777, kMappingsMember = 10671;
constexpr int32_t kBeginTouchFromEngine = 10766, kEndTouchFromEngine = 10767, kBeginTouchFromApplication = 10770,
                  kEndTouchFromApplication = 10771, kPressedFromEngine = 10788, kReleasedFromEngine = 10789,
                  kValue = 10750, kAdjustedFromEngine = 10793, kAdjustedFromApplication = 10794;

// A byte-array value of little-endian int32 codes.
inline std::string codes(const std::vector<int64_t>& values)
{
    std::string text = R"j({ type : "byte[]", data : [)j";
    bool first = true;
    for (int64_t value : values) {
        // Keeps the low 32 bits, so a negative code becomes its two's complement: -1 is written as
        // four bytes of -1.
        const auto word = static_cast<uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) {
            text += first ? "" : ", ";
            first = false;
            // Bytes are written as signed numbers, low byte first. 0xB0 is 176 and comes out as
            // -80, 0, 0, 0.
            text += std::to_string(static_cast<int8_t>(static_cast<uint8_t>(word >> shift)));
        }
    }
    return text + "] }";
}

inline std::string object(const std::string& cls, int32_t classId, int32_t id, const std::string& members)
{
    // The id is written twice, as object_id and as member 14. The members arrive as finished text,
    // and an empty string also leaves out the comma.
    return "{ class : \"zorva_engine_configuration." + cls + "(" + std::to_string(classId) +
           ")\", object_id : " + std::to_string(id) + ", data : { \"managed_object_ID(14)\" : " + std::to_string(id) +
           (members.empty() ? "" : ", " + members) + " } }";
}

// A reference counts the objects of the text in the order they begin: the
// controls are the document's sixth to eighth.
inline std::string control(int32_t id)
{
    // Counting from 1: the configuration, its three preference objects and the controller come
    // first, so the button is sixth. An object added ahead of the controls would shift all three
    // numbers. Any id other than the button's or the absolute control's gives 8.
    const int32_t readIndex = id == kButton ? 6 : id == kAbsolute ? 7 : 8;
    return "\"hardware_control(10786)\" : { object_ref : " + std::to_string(readIndex) + " }";
}

// Controller change 7 on channel 1 gives its value; 39 the low half.
inline std::vector<int64_t> controllerIs(int32_t number) { return {0, 3, 23, 21, 0xB0, 3, 24, 21, number}; }

// The default value expression yields the controller's value, which fills the usual width of 7
// bits.
inline std::string singleMatcher(int32_t id, const std::vector<int64_t>& accepts, int32_t bits,
                                 const std::vector<int64_t>& value = {25})
{
    return object("single_midi_event_value_matcher", 3574, id,
                  "\"event_matcher_expression_data(10756)\" : " + codes(accepts) +
                      ", \"value_expression_data(10758)\" : " + codes(value) +
                      ", \"value_bit_count(10776)\" : " + std::to_string(bits));
}

// Takes two finished matcher texts, which need ids different from each other and from this one,
// such as 51 and 52 inside 50.
inline std::string sequencedMatcher(int32_t id, const std::string& first, const std::string& second, bool msbFirst)
{
    return object("sequenced_midi_event_value_matcher", 3575, id,
                  "\"first_value_matcher(10781)\" : " + first + ", \"second_value_matcher(10782)\" : " + second +
                      ", \"are_most_significant_bit_in_first_event(10783)\" : " + (msbFirst ? "true" : "false"));
}

inline std::string withMatcher(const std::string& matcher)
{
    return "\"midi_event_value_matcher(10784)\" : " + matcher;
}

inline std::string buttonMapping(int32_t id, const std::vector<int64_t>& accepts, bool press)
{
    return object("direct_midi_button_pressed_or_released_mapping", 3577, id,
                  control(kButton) + ", \"expression_data(10773)\" : " + codes(accepts) +
                      ", \"is_press(10787)\" : " + (press ? "true" : "false"));
}

// A non-empty controlMember replaces the reference, and controlId is then ignored; inlineButton
// gives text of that form.
inline std::string touchMapping(int32_t id, int32_t controlId, const std::vector<int64_t>& accepts, bool touch,
                                const std::string& controlMember = "")
{
    return object("direct_midi_hardware_control_touch_or_release_mapping", 3552, id,
                  (controlMember.empty() ? control(controlId) : controlMember) + ", \"expression_data(10773)\" : " +
                      codes(accepts) + ", \"is_touch(10742)\" : " + (touch ? "true" : "false"));
}

// A mapping sent alone cannot refer to the document's controls: it carries
// a control of its own.
inline std::string inlineButton(int32_t id)
{
    return "\"hardware_control(10786)\" : " + object("hardware_button", 3633, id, "");
}

inline std::string adjustValueMapping(int32_t id, const std::vector<int64_t>& accepts, double adjustment)
{
    // std::to_string writes six decimals: -0.375 becomes -0.375000, while a finer amount would be
    // rounded.
    return object("direct_midi_relative_hardware_control_adjust_value_mapping", 3581, id,
                  control(kRelative) + ", \"expression_data(10773)\" : " + codes(accepts) +
                      ", \"adjustment(10802)\" : " + std::to_string(adjustment));
}

inline std::string absoluteMapping(int32_t id, const std::string& matcher)
{
    return object("direct_midi_absolute_hardware_control_adjustment_mapping", 3558, id,
                  control(kAbsolute) + ", " + withMatcher(matcher));
}

inline std::string pressureMapping(int32_t id, const std::string& matcher, bool press)
{
    return object("direct_midi_button_pressed_or_released_with_pressure_mapping", 3614, id,
                  control(kButton) + ", " + withMatcher(matcher) +
                      ", \"is_press(10838)\" : " + (press ? "true" : "false"));
}

// encoding: "signed_bit", "signed_bit2", "2s_complement", "bin_offset".
inline std::string relativeMapping(int32_t id, const std::string& encoding, const std::string& matcher, int32_t steps)
{
    // The name is built from the encoding text, but the number falls back to 3564, so only the
    // four listed spellings give a matching pair.
    const int32_t classId = encoding == "signed_bit"      ? 3562
                            : encoding == "signed_bit2"   ? 3563
                            : encoding == "2s_complement" ? 3565
                                                          : 3564;
    return object("direct_midi_relative_hardware_control_" + encoding + "_adjustment_mapping", classId, id,
                  control(kRelative) + ", " + withMatcher(matcher) +
                      ", \"num_steps_for_one_rotation(10869)\" : " + std::to_string(steps));
}

inline std::string mappingList(int32_t inputId, const std::vector<std::string>& mappings)
{
    // The list's own id is fixed, so one document can hold one such list. Without mappings the
    // array is empty.
    std::string items;
    for (const std::string& mapping : mappings)
        items += (items.empty() ? "" : ", ") + mapping;
    return object("direct_midi_input_mappings", 3512, kMappings,
                  "\"midi_input_id(10670)\" : " + std::to_string(inputId) + ", \"mappings(10671)\" : [" + items + "]");
}

inline std::string controller()
{
    // The order here sets the control indices 0, 1 and 2. The fader starts at 0.25, so a test that
    // applies 0.5 or 0.75 sees a real change.
    return object("hardware_controller", 3632, kController,
                  "\"hardware_controls(10777)\" : [" + object("hardware_button", 3633, kButton, "") + ", " +
                      object("absolute_hardware_control", 3635, kAbsolute, "\"value(10750)\" : 0.25") + ", " +
                      object("relative_hardware_control", 3636, kRelative, "") + "]");
}

// The whole document, with the mappings of input `inputId`.
inline std::string document(const std::vector<std::string>& mappings, int32_t inputId = 0)
{
    const std::string& preferences = engconftest::kPreferences;
    // The settings object stands behind the mappings, where it cannot shift the counted
    // references.
    return R"j({ class : "zorva_engine_configuration.engine_configuration(415)", object_id : 1, data : {
    "managed_object_ID(14)" : 1, )j" +
           preferences + ", \"hardware_controllers(10753)\" : [" + controller() +
           "], \"direct_midi_input_mappings(10675)\" : [" + mappingList(inputId, mappings) +
           "], \"tarsola_settings(2538)\" : " + object("tarsola_settings", 622, 5, "") + " } }";
}

// Status in the lowest byte, then number, then value: controller 7 at 127 is 0x7F07B0. Channels
// count from 0, and arguments are not masked, so a value that is too large would spill into its
// neighbour.
constexpr uint32_t controllerChange(uint32_t number, uint32_t value, uint32_t channel = 0)
{
    return (0xB0 | channel) | number << 8 | value << 16;
}

// Packed in the same way for the first channel: key 60 at velocity 100 is 0x643C90.
constexpr uint32_t noteOn(uint32_t key, uint32_t velocity) { return 0x90 | key << 8 | velocity << 16; }

} // namespace hwtest
