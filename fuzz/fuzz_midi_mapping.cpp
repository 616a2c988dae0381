// libFuzzer target: the MIDI event expression reader and the direct MIDI
// input mappings' data. The first byte selects the mapping kind; the next
// eight give value_bit_count and num_steps_for_one_rotation; byte 9 gives
// the length of the event expression, the rest is the value expression (and
// for the event mappings the one expression). Every expression is read and
// evaluated on a sweep of messages; every mapping is read (its after-read
// checks run) and handed the same messages. Nothing may fault, whatever the
// bytes: refused data leaves a mapping inert.
#include "engine/io/midi/MidiEventExpression.h"
#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiButtonPressedOrReleasedMapping.h"
#include "engine/model/engine_configuration/DirectMidiEventMapping.h"
#include "engine/model/engine_configuration/DirectMidiHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/MidiEventValueMatcher.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"
#include "engine/model/engine_configuration/SequencedMidiEventValueMatcher.h"
#include "engine/model/engine_configuration/SingleMidiEventValueMatcher.h"

#include "zorva_engine_configuration/HardwareButton.h"
#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace zrv::engine_configuration;

// Registers the module with a model on the first call only. The static pointer keeps that model
// alive for the whole run, so the classes fetched for each input stay registered.
ZorvaEngineConfigurationModule* module()
{
    static const SmartPtr<ostrel::core::Model> model = [] {
        const SmartPtr<ostrel::core::Model> m(new ostrel::core::Model());
        registerEngineConfigurationModule(*m);
        return m;
    }();
    return ZorvaEngineConfigurationModule::instance();
}

// Reads four bytes in the host's byte order; memcpy allows any alignment. The caller has to make
// sure that four bytes are there. Every bit pattern is passed on, negative numbers included.
int32_t int32At(const uint8_t* data)
{
    uint32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return static_cast<int32_t>(value);
}

// Builds 63 messages once, from 7 status bytes and 9 data values. The status is the low byte, the
// first data byte comes next and the second is the first XOR 0x55, so the two always differ.
// Status 0xB0 with data 64 gives 0x1540B0. The value 255 goes beyond the 7 bits of a MIDI data
// byte on purpose of range: it tests both data bytes above 127.
const std::vector<uint32_t>& sweep()
{
    static const std::vector<uint32_t> messages = [] {
        std::vector<uint32_t> out;
        for (uint32_t status : {0x80u, 0x90u, 0xB0u, 0xB5u, 0xE0u, 0xF2u, 0xFFu})
            for (uint32_t data : {0u, 1u, 7u, 39u, 63u, 64u, 65u, 127u, 255u})
                out.push_back(status | data << 8 | (data ^ 0x55u) << 16);
        return out;
    }();
    return messages;
}

// An IOException is the accepted way to refuse an expression. Any other exception leaves this
// function and ends the run as a finding. The results of the evaluation don't matter, only that it
// returns.
void evaluate(const std::vector<int8_t>& bytes)
{
    try {
        const SmartPtr<MidiSystem::MidiEventExpression> expression = MidiSystem::readMidiEventExpression(bytes);
        for (uint32_t message : sweep())
            (void)expression->evaluate(message);
    } catch (const base::core::IOException&) {
    }
}

// Sets the fields raw and then calls onReadComplete(), so the checks that follow a read see all
// three values together. Called earlier, they would judge a matcher that is only half filled.
SmartPtr<SingleMidiEventValueMatcher> single(const std::vector<int8_t>& event, const std::vector<int8_t>& value,
                                             int32_t bits)
{
    const auto matcher = module()->getSingleMidiEventValueMatcherClass()->makeInstanceAs<SingleMidiEventValueMatcher>();
    matcher->setEventMatcherExpressionDataRaw(event);
    matcher->setValueExpressionDataRaw(value);
    matcher->setValueBitCountRaw(bits);
    matcher->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
    return matcher;
}

// Binds the control before the first message, then reuses one output event for the whole sweep.
// Whether a message matches is ignored.
void feed(DirectMidiInputMapping& mapping)
{
    mapping.bindControl();
    HardwareControllerEvent out;
    for (uint32_t message : sweep())
        (void)mapping.handle(engine::MidiEvent{0, message}, 1, out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cerr.setstate(std::ios::failbit); // the refusals' log lines
    // Registers the classes before the first input, so that this work isn't part of any input's
    // run.
    module();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Too short for the ten bytes of fixed fields, so the whole input, even an empty one, is tried
    // as a single expression.
    if (size < 10) {
        evaluate(std::vector<int8_t>(data, data + size));
        return 0;
    }
    const uint8_t kind = data[0];
    const int32_t bits = int32At(data + 1);
    const int32_t steps = int32At(data + 5);
    // Limits the first expression to the bytes that are left. With 30 bytes of input, a length
    // byte of 5 gives parts of 5 and 15 bytes; a length byte of 200 gives 20 and an empty second
    // part. The subtraction can't wrap, because shorter inputs have already returned.
    const size_t split = data[9] < size - 10 ? data[9] : size - 10;
    const std::vector<int8_t> first(data + 10, data + 10 + split);
    const std::vector<int8_t> second(data + 10 + split, data + size);
    // Both expressions are evaluated on their own for every kind, so they are exercised even when
    // the mapping built from them stays inert.
    evaluate(first);
    evaluate(second);

    const auto button = module()->getHardwareButtonClass()->makeInstanceAs<HardwareButton>();
    // 0 is the button mapping and 1 the absolute control; 2 to 5 are relative controls that share
    // the default branch.
    switch (kind % 6) {
    case 0: {
        const auto mapping = module()
                                 ->getDirectMidiButtonPressedOrReleasedMappingClass()
                                 ->makeInstanceAs<DirectMidiButtonPressedOrReleasedMapping>();
        mapping->setHardwareControlRaw(button.get());
        mapping->setExpressionDataRaw(second);
        mapping->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
        feed(*mapping);
        break;
    }
    case 1: {
        const auto control = module()->getAbsoluteHardwareControlClass()->makeInstanceAs<AbsoluteHardwareControl>();
        const auto mapping = module()
                                 ->getDirectMidiAbsoluteHardwareControlAdjustmentMappingClass()
                                 ->makeInstanceAs<DirectMidiAbsoluteHardwareControlAdjustmentMapping>();
        mapping->setHardwareControlRaw(control.get());
        // The matcher has finished its own after-read checks inside single() before the mapping's
        // checks run, so objects complete from the inside out.
        mapping->setMidiEventValueMatcherRaw(single(first, second, bits).get());
        mapping->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
        feed(*mapping);
        break;
    }
    default: {
        const auto control = module()->getRelativeHardwareControlClass()->makeInstanceAs<RelativeHardwareControl>();
        // Held by the common base class, so the setters after the choice of encoding are written
        // once for all three.
        SmartPtr<DirectMidiRelativeHardwareControlAdjustmentMapping> mapping;
        if (kind % 6 == 2)
            mapping = module()
                          ->getDirectMidiRelativeHardwareControlSignedBitAdjustmentMappingClass()
                          ->makeInstanceAs<DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping>();
        else if (kind % 6 == 3)
            mapping = module()
                          ->getDirectMidiRelativeHardwareControl2sComplementAdjustmentMappingClass()
                          ->makeInstanceAs<DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping>();
        else
            mapping = module()
                          ->getDirectMidiRelativeHardwareControlBinOffsetAdjustmentMappingClass()
                          ->makeInstanceAs<DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping>();
        SmartPtr<MidiEventValueMatcher> matcher;
        // Kinds 4 and 5 both use the bin offset mapping; they differ only in the matcher, which
        // for 5 combines two events.
        if (kind % 6 == 5) {
            const auto sequenced =
                module()->getSequencedMidiEventValueMatcherClass()->makeInstanceAs<SequencedMidiEventValueMatcher>();
            // The two lowest bytes of the bit count serve one matcher each: 0x0E07 gives 7 and 14.
            // The masks keep both within 0 to 255, so negative counts reach only the single
            // matchers. The second matcher takes the expressions in swapped order, so the two can
            // differ.
            sequenced->setFirstValueMatcherRaw(single(first, second, bits & 0xFF).get());
            sequenced->setSecondValueMatcherRaw(single(second, first, (bits >> 8) & 0xFF).get());
            // The top bit of the kind byte sets the order of the halves, and both settings occur
            // with this branch: 5 has it clear, while 0x83 is 131, also 5 modulo 6, and has it
            // set.
            sequenced->setAreMostSignificantBitInFirstEventRaw((kind & 0x80) != 0);
            sequenced->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
            matcher.reset(sequenced.get());
        } else {
            matcher.reset(single(first, second, bits).get());
        }
        mapping->setHardwareControlRaw(control.get());
        mapping->setMidiEventValueMatcherRaw(matcher.get());
        // Passed on unchecked, so zero and negative step counts reach the mapping's after-read
        // checks.
        mapping->setNumStepsForOneRotationRaw(steps);
        mapping->onReadComplete(ostrel::core::ReadOptions::DEFAULT);
        feed(*mapping);
        break;
    }
    }
    return 0;
}
