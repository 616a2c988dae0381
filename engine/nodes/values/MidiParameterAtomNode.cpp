/*
 * Turns an atom's float value into short MIDI messages and hands them to the enclosing container
 * through a sink. New values go through the base class, which keeps the applied value; process
 * scales that with dataValue, packs it with message and sends it only when the data value differs
 * from the last one. A block with nothing to send disables the node and tells its parent.
 */
#include "engine/nodes/values/MidiParameterAtomNode.h"

#include "engine/nodes/values/AutomationLaneChains.h"

#include "engine/model/core/MidiParameterAtom.h"

#include "engine/graph/EventRecords.h"

#include "ostrel/core/registry/EnumValue.h"

#include "zorva_core/MidiParameterType.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

namespace {

int32_t typeOf(const MidiParameterAtom& atom)
{
    const ostrel::core::EnumValue* type = atom.getMidiValueType();
    return type != nullptr ? type->getValueId() : -1;
}

bool lane0DefaultFor(int32_t type, int32_t parameter) noexcept
{
    return type == MidiParameterAtomNode::kPitchBend ||
           (type == MidiParameterAtomNode::kController && parameter >= 64 && parameter <= 67);
}

} // namespace

// mLane0Default is computed from mValueType and mTypeParameter. Members initialise in declaration
// order, so it must stay declared after both of them.
MidiParameterAtomNode::MidiParameterAtomNode(MidiParameterAtom& atom)
    : ValueAtomNodeImpl<float>(atom),
      mChannel(atom.getMidiChannel()),
      mValueType(typeOf(atom)),
      mTypeParameter(atom.getTypeParameter()),
      mLane0Default(lane0DefaultFor(mValueType, mTypeParameter))
{
    mAppliedValue = kSentinel;
    mLastReported = kSentinel;
}

void MidiParameterAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const bool hasValue = arguments != nullptr && arguments->getCount() > 0;
    // These three ids end here even when they carry no value, so the base class never sees them.
    if (id == kChannelMessage || id == kValueTypeMessage || id == kTypeParameterMessage) {
        if (!hasValue)
            return;
        (id == kChannelMessage     ? mChannel
         : id == kValueTypeMessage ? mValueType
                                   : mTypeParameter) = arguments->getInt(0);
        return;
    }
    ValueAtomNodeImpl<float>::handleMessage(id, arguments);
}

double MidiParameterAtomNode::getNormalizedValue() const noexcept VANTOR_NONBLOCKING
{
    // Bend 0.5 reads as (0.5 + 1) / 2 = 0.75, which setNormalizedValue turns back into 2 x 0.75 -
    // 1 = 0.5.
    const double v = mValueType == kPitchBend ? (static_cast<double>(mValue) + 1.0) / 2.0 : static_cast<double>(mValue);
    return std::clamp(v, 0.0, 1.0);
}

void MidiParameterAtomNode::setNormalizedValue(double x, engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
    // std::clamp passes NaN through, so it has to be refused before the clamp.
    if (std::isnan(x))
        return;
    const double n = std::clamp(x, 0.0, 1.0);
    applyValue(static_cast<float>(mValueType == kPitchBend ? 2.0 * n - 1.0 : n), kOriginUser);
}

void MidiParameterAtomNode::valueTakesEffect(float value) noexcept VANTOR_NONBLOCKING { mOutputBase = value; }

int32_t MidiParameterAtomNode::dataValue(float v) const noexcept VANTOR_NONBLOCKING
{
    // Converting NaN to an integer is undefined, hence the early 0. The clamps below likewise run
    // in double, before the cast, so that huge values stay convertible.
    if (std::isnan(v))
        return 0;
    if (mValueType == kPitchBend)
        return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(v) * 8192.0), -8192.0, 8191.0));
    // Truncation, not rounding: 0.5 x 127 = 63.5 gives 63, and only 1.0 or more gives 127.
    if (mValueType == kChannelPressure || mValueType == kController)
        return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(v) * 127.0), 0.0, 127.0));
    return 0;
}

uint32_t MidiParameterAtomNode::message(int32_t d) const noexcept VANTOR_NONBLOCKING
{
    const uint32_t c = static_cast<uint32_t>(mChannel) & 0x0Fu;
    const auto data = static_cast<uint32_t>(d) & 0x7Fu;
    switch (mValueType) {
    case kPitchBend: {
        // The mask wraps the negative difference into 14 bits: d = 0 gives -8192, masked to
        // 0x2000, so the low byte is 0x00 and the high byte 0x40, the bend centre.
        const uint32_t bend = static_cast<uint32_t>(d - 8192) & 0x3FFFu;
        return (0xE0u | c) | ((bend & 0x7Fu) << 8) | ((bend >> 7) << 16);
    }
    case kChannelPressure: return (0xD0u | c) | (data << 8);
    // Controller 64 on channel 2 with d = 127 packs to 0x7F40B2.
    case kController: return (0xB0u | c) | ((static_cast<uint32_t>(mTypeParameter) & 0x7Fu) << 8) | (data << 16);
    default: return 0;
    }
}

void MidiParameterAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const int32_t d = dataValue(mAppliedValue);
    const auto* events = static_cast<const engine::EventBuffer<engine::InterpolatedAutomationEvent<float>>*>(
        getPendingAutomationEvents());
    // Only the target of the block's last pending event counts for the base value; earlier ones
    // are passed over.
    if (events != nullptr && events->getCount() > 0)
        mOutputBase = events->eventAt(static_cast<uint16_t>(events->getCount() - 1))->target;
    // A block that sends leaves the node enabled; the next one finds d unchanged and goes idle.
    // Without a chain the node goes idle at once.
    if (d != mLastSent && getAutomationChain() != nullptr) {
        const uint32_t m = message(d);
        if (m != 0 && mSink != nullptr)
            mSink->pushMidiEvent(0, m);
    } else {
        setDisabled(true);
        refreshAndNotifyParent();
    }
    mLastSent = d;
    clearAutomationPending();
    clearPendingAutomationEvents();
}

engine::ProcessCallback MidiParameterAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&MidiParameterAtomNode::process>(this);
}

ValueAutomationChain* MidiParameterAtomNode::createAutomationChain()
{
    // The unique_ptr frees the chain if initialize throws; release then passes ownership to the
    // caller.
    auto chain = std::make_unique<MidiParameterAutomationLaneSequencerChain>();
    chain->setLane0Default(mLane0Default);
    chain->initialize();
    return chain.release();
}

} // namespace zrv::core
