// The mapping lists and the mappings. The input's thread reaches a mapping
// only through its input's list of event processors: handle and fire read
// fixed data (parsed on the model thread before the mapping was
// registered, which happens under the input's lock) and the matcher state
// that only that thread touches.

#include "engine/model/engine_configuration/DirectMidiInputMappings.h"

#include "engine/model/engine_configuration/DirectMidiAbsoluteHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiButtonPressedOrReleasedMapping.h"
#include "engine/model/engine_configuration/DirectMidiButtonPressedOrReleasedWithPressureMapping.h"
#include "engine/model/engine_configuration/DirectMidiEventMapping.h"
#include "engine/model/engine_configuration/DirectMidiHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiHardwareControlTouchOrReleaseMapping.h"
#include "engine/model/engine_configuration/DirectMidiInputMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlAdjustValueMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping.h"
#include "engine/model/engine_configuration/DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping.h"
#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/HardwareControl.h"
#include "engine/model/engine_configuration/LiveMidiInputs.h"
#include "engine/model/engine_configuration/MidiEventValueMatcher.h"

#include "engine/io/midi/MidiDevices.h"

#include "base/core/object/Exception.h"

#include <atomic>
#include <iostream>
#include <string>

namespace zrv::engine_configuration {

namespace {

// One table of inputs for the whole process, null until one is set. While it is null, registering
// and unregistering do nothing. The pointer is not owned here.
std::atomic<LiveMidiInputs*> gLiveInputs{nullptr};

} // namespace

// The release store pairs with the acquire load in liveMidiInputs, so a reader that gets the
// pointer also sees the object behind it set up.
void setLiveMidiInputs(LiveMidiInputs* inputs) noexcept { gLiveInputs.store(inputs, std::memory_order_release); }

LiveMidiInputs* liveMidiInputs() noexcept { return gLiveInputs.load(std::memory_order_acquire); }

void MidiDeviceTableInputs::addEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor)
{
    // The device is looked up by id on each call and no pointer is kept. An id without a device is
    // passed over silently, so the mapping is then registered nowhere.
    if (MidiSystem::MidiInput* input = MidiSystem::getMidiInputDevice(inputId))
        input->getParser().addListener(processor);
}

void MidiDeviceTableInputs::removeEventProcessor(int32_t inputId, MidiSystem::MidiEventProcessor* processor)
{
    if (MidiSystem::MidiInput* input = MidiSystem::getMidiInputDevice(inputId))
        input->getParser().removeListener(processor);
}

// ---- DirectMidiInputMappings ---------------------------------------------------

DirectMidiInputMappings::~DirectMidiInputMappings() { disconnect(); }

bool DirectMidiInputMappings::hasValidInputId() const noexcept
{
    // Both ends are valid, 0 as well as MAXIMUM_INPUT_ID.
    return getMidiInputId() >= 0 && getMidiInputId() <= MAXIMUM_INPUT_ID;
}

void DirectMidiInputMappings::onReadComplete(ostrel::core::ReadOptions* options)
{
    DirectMidiInputMappingsBase::onReadComplete(options);
    // This only logs. What keeps the mappings unused is the same test in connect.
    if (!hasValidInputId())
        std::cerr << "Direct MIDI input mappings " << getObjectId() << " name MIDI input " << getMidiInputId()
                  << ", outside 0 to " << MAXIMUM_INPUT_ID << ": their mappings stay unused" << std::endl;
}

void DirectMidiInputMappings::registerMapping(DirectMidiInputMapping* mapping) const
{
    // A refused mapping would ignore each event anyway, so it is kept off the input's list.
    // unregisterMapping makes the same test, which keeps the two calls paired as long as usability
    // is settled before registering.
    if (mapping == nullptr || !mapping->isUsable())
        return;
    // Has to come before addEventProcessor: once listed, the mapping can be called on the input's
    // thread, and it fires with the numbers copied here.
    mapping->bindControl();
    if (LiveMidiInputs* inputs = liveMidiInputs())
        inputs->addEventProcessor(getMidiInputId(), mapping);
}

void DirectMidiInputMappings::unregisterMapping(DirectMidiInputMapping* mapping) const
{
    if (mapping == nullptr || !mapping->isUsable())
        return;
    // The input id is read afresh, so it must still be the one the mapping was registered under
    // for the removal to reach the right input.
    if (LiveMidiInputs* inputs = liveMidiInputs())
        inputs->removeEventProcessor(getMidiInputId(), mapping);
}

void DirectMidiInputMappings::connect()
{
    // A second connect returns here, which keeps each mapping from being registered twice.
    if (mConnected || !hasValidInputId())
        return;
    mConnected = true;
    const uint64_t count = getMappingCount();
    for (uint64_t i = 0; i < count; ++i)
        registerMapping(getMapping(i));
}

void DirectMidiInputMappings::disconnect()
{
    // Makes a repeated call harmless, such as the destructor's after an explicit disconnect.
    if (!mConnected)
        return;
    mConnected = false;
    const uint64_t count = getMappingCount();
    for (uint64_t i = 0; i < count; ++i)
        unregisterMapping(getMapping(i));
}

void DirectMidiInputMappings::insertMapping(DirectMidiInputMapping* item, uint64_t index)
{
    // The list takes the mapping first, because bindControl looks for the configuration through
    // getRoot, which needs the mapping to have its place in the object tree.
    DirectMidiInputMappingsBase::insertMapping(item, index);
    if (mConnected)
        registerMapping(item);
}

void DirectMidiInputMappings::removeMapping(DirectMidiInputMapping* item, uint64_t index, bool deleted)
{
    // Out of the input first: the generated removal may release the mapping.
    // An index outside the list leaves it registered; the removal refuses.
    if (mConnected && index < getMappingCount())
        unregisterMapping(getMapping(index));
    // The base class gets the arguments unchanged and does its own checking of the index.
    DirectMidiInputMappingsBase::removeMapping(item, index, deleted);
}

void DirectMidiInputMappings::removeAllMappings()
{
    // Remembered because disconnect clears the flag. It has to run while the mappings are still in
    // the list, since it walks that list to unregister them.
    const bool connected = mConnected;
    disconnect();
    DirectMidiInputMappingsBase::removeAllMappings();
    // Puts the connected state back on the now empty list, so that mappings inserted later are
    // registered at once.
    mConnected = connected && hasValidInputId();
}

// ---- DirectMidiInputMapping ----------------------------------------------------

bool DirectMidiInputMapping::processMidiEvent(const engine::MidiEvent& event, uint64_t time) noexcept VANTOR_NONBLOCKING
{
    HardwareControllerEvent fired;
    const Outcome outcome = handle(event, time, fired);
    // Without a configuration the fired event is not posted, yet the mapping still answers that it
    // took the MIDI event.
    if (outcome == Outcome::FIRED && mConfiguration != nullptr)
        mConfiguration->post(fired, true);
    return outcome != Outcome::IGNORED;
}

void DirectMidiInputMapping::onReadComplete(ostrel::core::ReadOptions* options)
{
    DirectMidiInputMappingBase::onReadComplete(options);
    // Set before the checks, because refuse logs and acts only on a usable mapping. Subclasses
    // call this method first and then narrow the result; calling it after their own checks would
    // undo a refusal.
    mUsable = true;
    if (getHardwareControl() == nullptr)
        refuse("it names no hardware control");
}

void DirectMidiInputMapping::bindControl()
{
    // The cast gives null when the mapping hangs under some other root; processMidiEvent tests for
    // that before posting.
    mConfiguration = dynamic_cast<EngineConfiguration*>(getRoot());
    if (HardwareControl* control = getHardwareControl()) {
        // These are copies, so a later change of the control's numbers does not reach the events
        // until the mapping is bound again.
        mControllerId = control->getControllerId();
        mControlIndex = control->getControlIndex();
    }
}

HardwareControllerEvent DirectMidiInputMapping::makeEvent(int32_t kind, double value,
                                                          uint64_t time) const noexcept VANTOR_NONBLOCKING
{
    HardwareControllerEvent event;
    event.kind = kind;
    event.controllerId = mControllerId;
    event.controlIndex = mControlIndex;
    event.value = value;
    event.time = time;
    return event;
}

void DirectMidiInputMapping::refuse(const char* reason)
{
    // Only the first reason is logged; a later refusal of the same mapping passes silently.
    if (!mUsable)
        return;
    mUsable = false;
    std::cerr << "Direct MIDI input mapping " << getObjectId() << " (" << getClassDefinition()->getName().toStdString()
              << ") refused: " << reason << "; it matches nothing" << std::endl;
}

// ---- event mappings ------------------------------------------------------------

void DirectMidiEventMapping::onReadComplete(ostrel::core::ReadOptions* options)
{
    DirectMidiEventMappingBase::onReadComplete(options);
    // A mapping already refused for want of a control keeps a null expression; handle never gets
    // as far as using it.
    if (!isUsable())
        return;
    try {
        // Parsing can allocate and throw, so it happens here on the model thread and not in
        // handle. Only an IOException turns into a refusal; another exception would pass on to the
        // caller.
        mExpression = MidiSystem::readMidiEventExpression(getExpressionData());
    } catch (const base::core::IOException& e) {
        const std::string reason = "its expression_data does not read (" + e.getMessage().toStdString() + ")";
        refuse(reason.c_str());
    }
}

DirectMidiInputMapping::Outcome DirectMidiEventMapping::handle(const engine::MidiEvent& event, uint64_t time,
                                                               HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING
{
    // The usability test must stand first: the expression of a refused mapping may be null.
    if (!isUsable() || mExpression->evaluate(event) == 0)
        return Outcome::IGNORED;
    out = fire(time);
    return Outcome::FIRED;
}

HardwareControllerEvent DirectMidiButtonPressedOrReleasedMapping::fire(uint64_t time) const noexcept VANTOR_NONBLOCKING
{
    return makeEvent(getIsPress() ? HardwareControllerEvent::PRESS : HardwareControllerEvent::RELEASE, 1.0, time);
}

HardwareControllerEvent
DirectMidiHardwareControlTouchOrReleaseMapping::fire(uint64_t time) const noexcept VANTOR_NONBLOCKING
{
    // A touch carries no amount, so the value is a plain 0.
    return makeEvent(getIsTouch() ? HardwareControllerEvent::BEGIN_TOUCH : HardwareControllerEvent::END_TOUCH, 0.0,
                     time);
}

HardwareControllerEvent
DirectMidiRelativeHardwareControlAdjustValueMapping::fire(uint64_t time) const noexcept VANTOR_NONBLOCKING
{
    // The adjustment goes out as stored, without division by a step count, and an adjustment of 0
    // still fires, unlike the matched values in fireWithValue further down.
    return makeEvent(HardwareControllerEvent::RELATIVE_ADJUSTMENT, getAdjustment(), time);
}

// ---- adjustment mappings -------------------------------------------------------

void DirectMidiHardwareControlAdjustmentMapping::onReadComplete(ostrel::core::ReadOptions* options)
{
    DirectMidiHardwareControlAdjustmentMappingBase::onReadComplete(options);
    mMatcher = getMidiEventValueMatcher();
    // When the base class has already refused the mapping, this refuse call logs nothing more. A
    // good matcher does not make a refused mapping usable again.
    if (mMatcher == nullptr)
        refuse("it has no value matcher");
    else if (!mMatcher->isUsable())
        makeInert(); // the matcher said why
}

DirectMidiInputMapping::Outcome
DirectMidiHardwareControlAdjustmentMapping::handle(const engine::MidiEvent& event, uint64_t time,
                                                   HardwareControllerEvent& out) noexcept VANTOR_NONBLOCKING
{
    // Also guards the pointer, since a mapping without a matcher has been refused.
    if (!isUsable())
        return Outcome::IGNORED;
    MatchedMidiValue matched;
    switch (mMatcher->match(event, matched)) {
    case MidiEventValueMatcher::Match::NONE: return Outcome::IGNORED;
    // Part of a longer sequence has arrived: the event counts as taken, but there is no value to
    // fire with yet.
    case MidiEventValueMatcher::Match::PARTIAL: return Outcome::TAKEN;
    case MidiEventValueMatcher::Match::VALUE: break;
    }
    // The width is 1 to 32 bits (the matcher's checks), so this cannot
    // overflow.
    const uint64_t maximum = (uint64_t{1} << matched.bitCount) - 1;
    // A value that sends nothing, such as a relative amount of 0, still counts as taken, so the
    // caller learns that the event belonged to this mapping.
    return fireWithValue(matched.value, maximum, time, out) ? Outcome::FIRED : Outcome::TAKEN;
}

bool DirectMidiAbsoluteHardwareControlAdjustmentMapping::fireWithValue(
    uint64_t value, uint64_t maximum, uint64_t time, HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING
{
    // Spreads the value over 0.0 to 1.0. With 7 bits the maximum is 127, so 127 gives 1.0 and 64
    // gives about 0.504. A width of at least 1 bit keeps the divisor from being 0.
    out = makeEvent(HardwareControllerEvent::ABSOLUTE_VALUE, static_cast<double>(value) / static_cast<double>(maximum),
                    time);
    return true;
}

bool DirectMidiButtonPressedOrReleasedWithPressureMapping::fireWithValue(
    uint64_t value, uint64_t maximum, uint64_t time, HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING
{
    // The same scaling supplies the pressure. is_press alone chooses between press and release, so
    // a value of 0 on a press mapping still fires a press, with pressure 0.0.
    out = makeEvent(getIsPress() ? HardwareControllerEvent::PRESS : HardwareControllerEvent::RELEASE,
                    static_cast<double>(value) / static_cast<double>(maximum), time);
    return true;
}

// ---- relative encodings --------------------------------------------------------

void DirectMidiRelativeHardwareControlAdjustmentMapping::onReadComplete(ostrel::core::ReadOptions* options)
{
    DirectMidiRelativeHardwareControlAdjustmentMappingBase::onReadComplete(options);
    // The step count is the divisor in each decode below, so 0 must not get through, and a
    // negative count would turn the direction round.
    if (isUsable() && getNumStepsForOneRotation() <= 0)
        refuse(
            ("num_steps_for_one_rotation " + std::to_string(getNumStepsForOneRotation()) + " is not above 0").c_str());
}

bool DirectMidiRelativeHardwareControlAdjustmentMapping::fireWithValue(
    uint64_t value, uint64_t maximum, uint64_t time, HardwareControllerEvent& out) const noexcept VANTOR_NONBLOCKING
{
    // The largest value m and the midpoint h are what the encodings are built on: 7 bits give m =
    // 127 and h = 64. Values of up to 32 bits convert to double exactly.
    const double m = static_cast<double>(maximum);
    const double h = static_cast<double>((maximum + 1) / 2);
    const double s = static_cast<double>(getNumStepsForOneRotation());
    // The subclass supplies only the encoding. The result is a signed share of one rotation: with
    // 100 steps, 3 steps forward give 0.03.
    const double amount = decode(static_cast<double>(value), m, h, s);
    // No movement fires no event. The exact comparison works because a zero numerator divides to
    // exactly 0.
    if (amount == 0.0)
        return false;
    out = makeEvent(HardwareControllerEvent::RELATIVE_ADJUSTMENT, amount, time);
    return true;
}

double DirectMidiRelativeHardwareControlSignedBitAdjustmentMapping::decode(double v, double, double h,
                                                                           double s) const noexcept VANTOR_NONBLOCKING
{
    // The top bit is the sign and the rest the size. With 7 bits and s = 100, v = 3 gives 0.03 and
    // v = 67 gives -(67 - 64) / 100 = -0.03.
    return v <= h ? v / s : -(v - h) / s;
}

double DirectMidiRelativeHardwareControlSignedBit2AdjustmentMapping::decode(double v, double, double h,
                                                                            double s) const noexcept VANTOR_NONBLOCKING
{
    // The signed-bit encoding with the direction reversed: with 7 bits and s = 100, v = 3 gives
    // -0.03 and v = 67 gives 0.03.
    return v <= h ? -v / s : (v - h) / s;
}

double
DirectMidiRelativeHardwareControl2sComplementAdjustmentMapping::decode(double v, double m, double h,
                                                                       double s) const noexcept VANTOR_NONBLOCKING
{
    // Values above the midpoint count down from m + 1, the first number that no longer fits the
    // width. With 7 bits and s = 100, v = 1 gives 0.01, and v = 127 gives (127 - 127 - 1) / 100 =
    // -0.01.
    return v <= h ? v / s : (v - m - 1.0) / s;
}

double DirectMidiRelativeHardwareControlBinOffsetAdjustmentMapping::decode(double v, double, double h,
                                                                           double s) const noexcept VANTOR_NONBLOCKING
{
    // The midpoint stands for rest. With 7 bits and s = 100, v = 65 gives 0.01, v = 63 gives
    // -0.01, and v = 64 gives 0, which fires nothing.
    return (v - h) / s;
}

} // namespace zrv::engine_configuration
