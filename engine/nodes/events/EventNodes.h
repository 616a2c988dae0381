// The event nodes: the audio-thread copies of a timeline's events (automation
// points, time-signature changes, loop regions, onsets and markers; the clip
// nodes are ClipEventNodes.h) in the form the sequencers read.
//
// Every event node holds the event's start and duration as 32.32 beats
// (truncatedBeatTime: toward zero, kOutOfRangeBeatTime for NaN and values
// out of range) and its effective start, which is the start except for
// audio clips. The node is built on the model thread from the event's
// current values; afterwards it changes only by node messages that the
// event's engine class posts (engine/model/core/events/), each followed by
// a notification of the parent container's observers (EventObserver.h):
//   0  double beats   start := the beats; updateEffectiveStart; kind 0
//   1  double beats   duration := the beats; kind 0
// and the value messages of each class below (kind 1). Other ids, and
// messages without their value, are ignored.
//
// Threads: construction and destruction on the model thread; messages,
// queries and notification on the audio thread (after the node joined the
// graph), where nothing allocates, frees or locks. The model object the
// node mirrors (getModel) is for the model thread only.
#pragma once

#include "engine/nodes/events/EventObserver.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineObjectNode.h"

#include "base/core/system/Realtime.h"

#include <cstdint>
#include <type_traits>

namespace engine {
class NodeOwner;
} // namespace engine

namespace zrv::core {

// The timing every event node starts from: the event's time and, for note,
// clip and loop-region events, its duration (else 0), in beats.
struct EventTiming {
    double time = 0.0;
    double duration = 0.0;
};

class EventNode : public EngineObjectNode {
public:
    static constexpr int32_t kTimeMessage = 0;
    static constexpr int32_t kDurationMessage = 1;

    // start and effective start from timing.time, duration from
    // timing.duration.
    EventNode(engine::NodeOwner* event, const EventTiming& timing) noexcept;

    // 0 and 1 as above; others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // effective start := start (audio note clips: see AudioNoteClipEventNode).
    virtual void updateEffectiveStart() noexcept VANTOR_NONBLOCKING;

    int64_t start() const noexcept VANTOR_NONBLOCKING { return mStart; }
    int64_t effectiveStart() const noexcept VANTOR_NONBLOCKING { return mEffectiveStart; }
    int64_t duration() const noexcept VANTOR_NONBLOCKING { return mDuration; }

protected:
    // Messages 0 and 1 (stored, the observers notified with kind 0): true
    // when id was one of them.
    bool handleTimingMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;
    // eventChanged(*this, kind) on each observer of the parent, when the
    // parent is an EventContainer.
    void notifyObservers(int32_t kind) noexcept VANTOR_NONBLOCKING;
    void setEffectiveStart(int64_t start) noexcept VANTOR_NONBLOCKING { mEffectiveStart = start; }

    // Whether the pack holds a first value.
    static bool hasValue(const engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
    {
        return arguments != nullptr && arguments->getCount() > 0;
    }

private:
    int64_t mStart;
    int64_t mEffectiveStart;
    int64_t mDuration;
};

// An automation point that holds one value (bool or int32). 4: the value
// := the pack's, then kind 1.
template <typename T>
class OneValueEventNode : public EventNode {
public:
    static constexpr int32_t kValueMessage = 4;

    OneValueEventNode(engine::NodeOwner* event, const EventTiming& timing, T value) noexcept
        : EventNode(event, timing), mValue(value)
    {
    }

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override
    {
        if (id != kValueMessage) {
            handleTimingMessage(id, arguments);
        } else if (hasValue(arguments)) {
            if constexpr (std::is_same_v<T, bool>)
                mValue = arguments->getBool(0);
            else
                mValue = arguments->getInt(0);
            notifyObservers(kEventValueChanged);
        }
    }

protected:
    T mValue;
};

// An automation point of a Boolean parameter.
class BoolValueEventNode final : public OneValueEventNode<bool> {
public:
    using OneValueEventNode::OneValueEventNode;
    bool value() const noexcept VANTOR_NONBLOCKING { return mValue; }
};

// An automation point of an integer parameter.
class IntegerValueEventNode final : public OneValueEventNode<int32_t> {
public:
    using OneValueEventNode::OneValueEventNode;
    int32_t value() const noexcept VANTOR_NONBLOCKING { return mValue; }
};

// An automation point of an indexed parameter: the position of its item in
// the parameter's indexed value type, -1 when no item has the event's value
// id (resolved on the model thread).
class IndexedValueEventNode final : public OneValueEventNode<int32_t> {
public:
    static constexpr int32_t kNoItem = -1;

    using OneValueEventNode::OneValueEventNode;
    int32_t itemPosition() const noexcept VANTOR_NONBLOCKING { return mValue; }
};

// An automation point of a decimal parameter or of the tempo. 4: value :=
// the double; 6: curvature := the double.
class DecimalValueEventNode final : public EventNode {
public:
    static constexpr int32_t kValueMessage = 4;
    static constexpr int32_t kCurvatureMessage = 6;

    DecimalValueEventNode(engine::NodeOwner* event, const EventTiming& timing, double value, double curvature) noexcept;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    double value() const noexcept VANTOR_NONBLOCKING { return mValue; }
    double curvature() const noexcept VANTOR_NONBLOCKING { return mCurvature; }

private:
    double mValue;
    double mCurvature;
};

// What a time-signature event holds besides its timing.
struct TimeSignatureEventValues {
    int32_t word = 0; // the packed time-signature word (engine/graph/TimeSignature.h)
    int32_t measure = 0;
    int32_t ticks = 0;
};

// A time-signature change: the packed word, its position (32.32 beats, at
// first the start), measure and ticks. 4: word := the int32; 5: position
// := the int64 as sent; 6: measure; 7: ticks (int32 each).
class TimeSignatureEventNode final : public EventNode {
public:
    static constexpr int32_t kValueMessage = 4;
    static constexpr int32_t kPositionMessage = 5;
    static constexpr int32_t kMeasureMessage = 6;
    static constexpr int32_t kTicksMessage = 7;

    TimeSignatureEventNode(engine::NodeOwner* event, const EventTiming& timing,
                           const TimeSignatureEventValues& values) noexcept;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    int32_t word() const noexcept VANTOR_NONBLOCKING { return mWord; }
    int64_t position() const noexcept VANTOR_NONBLOCKING { return mPosition; }
    int32_t measure() const noexcept VANTOR_NONBLOCKING { return mMeasure; }
    int32_t ticks() const noexcept VANTOR_NONBLOCKING { return mTicks; }

private:
    int32_t mWord;
    int32_t mMeasure;
    int32_t mTicks;
    int64_t mPosition;
};

// A loop region: start and duration only.
class LoopRegionEventNode final : public EventNode {
public:
    using EventNode::EventNode;
};

// An onset: its start only.
class OnsetEventNode final : public EventNode {
public:
    using EventNode::EventNode;
};

// A start, stop, launch or titled cue marker: its start only.
class CueMarkerNode final : public EventNode {
public:
    using EventNode::EventNode;
};

} // namespace zrv::core
