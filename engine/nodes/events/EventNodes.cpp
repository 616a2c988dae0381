/*
 * Turns timing and value messages into stored fields that sequencers read, then tells the parent
 * container's observers. Times arrive as double beats and are converted once, on entry, to fixed
 * point. The handlers store first and notify last, so an observer that reads the node sees the new
 * state. A message without a value changes nothing and notifies nobody.
 */
#include "engine/nodes/events/EventNodes.h"

#include "engine/nodes/events/EventObserver.h"
#include "engine/nodes/sequencing/MusicalTime.h"

namespace zrv::core {

// ---- EventNode

EventNode::EventNode(engine::NodeOwner* event, const EventTiming& timing) noexcept
    : EngineObjectNode(event),
      mStart(truncatedBeatTime(timing.time)),
      mEffectiveStart(mStart),
      mDuration(truncatedBeatTime(timing.duration))
{
}

void EventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    handleTimingMessage(id, arguments);
}

void EventNode::updateEffectiveStart() noexcept VANTOR_NONBLOCKING { mEffectiveStart = mStart; }

// A true result means the id was a timing id, not that anything was stored: an empty pack also
// gives true.
bool EventNode::handleTimingMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kTimeMessage && id != kDurationMessage)
        return false;
    if (!hasValue(arguments))
        return true;
    const int64_t beats = truncatedBeatTime(arguments->getDouble(0));
    if (id == kTimeMessage) {
        mStart = beats;
        // Virtual, and run after mStart is set because overrides read start(). It comes before the
        // notification so that observers don't see a new start with an old effective start.
        updateEffectiveStart();
    } else {
        mDuration = beats;
    }
    notifyObservers(kEventTimingChanged);
    return true;
}

void EventNode::notifyObservers(int32_t kind) noexcept VANTOR_NONBLOCKING
{
    // Messages are rare: the cross-cast costs nothing that matters.
    if (const auto* container = dynamic_cast<const EventContainer*>(getParentNode()))
        container->eventObservers().notify(*this, kind);
}

// ---- the value event nodes

DecimalValueEventNode::DecimalValueEventNode(engine::NodeOwner* event, const EventTiming& timing, double value,
                                             double curvature) noexcept
    : EventNode(event, timing), mValue(value), mCurvature(curvature)
{
}

void DecimalValueEventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kValueMessage && id != kCurvatureMessage) {
        handleTimingMessage(id, arguments);
        return;
    }
    if (!hasValue(arguments))
        return;
    (id == kValueMessage ? mValue : mCurvature) = arguments->getDouble(0);
    notifyObservers(kEventValueChanged);
}

// The position begins as the converted start, so a time of 8.0 gives 34359738368. A later time
// message moves the start but leaves the position, which has its own message.
TimeSignatureEventNode::TimeSignatureEventNode(engine::NodeOwner* event, const EventTiming& timing,
                                               const TimeSignatureEventValues& values) noexcept
    : EventNode(event, timing), mWord(values.word), mMeasure(values.measure), mTicks(values.ticks), mPosition(start())
{
}

void TimeSignatureEventNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case kValueMessage:
    case kMeasureMessage:
    case kTicksMessage:
        if (!hasValue(arguments))
            return;
        (id == kValueMessage ? mWord : id == kMeasureMessage ? mMeasure : mTicks) = arguments->getInt(0);
        break;
    case kPositionMessage:
        if (!hasValue(arguments))
            return;
        // Already 32.32 beats, so it is stored without the conversion that time messages go
        // through.
        mPosition = arguments->getInt64(0);
        break;
    // Returns instead of breaking: timing messages send their own notification, and an unknown id
    // must not be announced as a value change.
    default: handleTimingMessage(id, arguments); return;
    }
    notifyObservers(kEventValueChanged);
}

} // namespace zrv::core
