// Float automation: value events with a curve between them, written as
// linear ramps of at most one eighth of a beat and followed sample by sample
// on the consumer side.
//
// The float sequencer emits engine::InterpolatedAutomationEvent<float>
// (code 17): a jump (ramp length 0) to a value, then a ramp towards the
// curve's value at the end of the segment; where a segment ends inside a
// block, the range is cut and the next segment continues without a jump. A
// ramp length of INT32_MIN carries no value at all (an empty timeline).
//
// curveValue reads the process's curve table (engine/io/audio/Engine.h),
// built by the engine's ordered start-up; before it exists the curve is a
// straight line.
//
// Threads: as the event sequencers (EventSequencer.h); the interpolator
// belongs to the audio thread of its lane.
#pragma once

#include "engine/nodes/sequencing/EventSequencer.h"

#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

using FloatAutomationEvent = engine::InterpolatedAutomationEvent<float>;

// The value at fraction x between a and b under curve amount c (0: a
// line; -0.9 to 0.9 span the table's rows), computed in double.
float curveValue(double a, double b, double x, double c) noexcept VANTOR_NONBLOCKING;

// Samples for `beats` (32.32) at the tempo (quarter notes per minute),
// truncated: 0 for no tempo, a distance <= 0 or NaN; held to INT32_MAX.
int32_t rampSamples(int64_t beats, double sampleRate, double tempo) noexcept VANTOR_NONBLOCKING;

// The longest ramp segment: one eighth of a beat.
inline constexpr int64_t kMaxRampSegment = int64_t{1} << 29;

// Continuous parameters: the value and curve amount of DecimalValueEventNodes.
template <typename Derived, typename Command, typename Output>
class FloatAutomationEventSequencerProcessorBase : public AutomationEventSequencerProcessor<Derived, Command, Output> {
    using Automation = AutomationEventSequencerProcessor<Derived, Command, Output>;

public:
    static constexpr uint32_t kOutputType = 17;

    // The neutral value of additive (0.0) and multiplicative (1.0) lanes:
    // a stop sends it and evaluate-once commands are ignored.
    void setDefaultValue(float value) noexcept VANTOR_NONBLOCKING
    {
        mHasDefault = true;
        mDefaultValue = value;
    }
    void clearDefaultValue() noexcept VANTOR_NONBLOCKING { mHasDefault = false; }
    bool hasDefault() const noexcept VANTOR_NONBLOCKING { return mHasDefault; }
    float getDefaultValue() const noexcept VANTOR_NONBLOCKING { return mDefaultValue; }
    // Samples until the current ramp segment ends, -1 when none.
    int32_t getSegmentLeft() const noexcept VANTOR_NONBLOCKING { return mSegmentLeft; }

    // {t, v, active, v, jump}.
    void emitSet(int32_t t, float v) noexcept VANTOR_NONBLOCKING
    {
        this->push({t, v, true, v, 0});
        mSegmentLeft = -1;
    }

    // A jump to A's value (or its curve value at x), then a ramp over the
    // next segment towards B; continuation: no jump when a ramp follows.
    void emitRamp(int32_t t, const DecimalValueEventNode& a, const DecimalValueEventNode* b, double x,
                  bool continuation) noexcept VANTOR_NONBLOCKING
    {
        float f = static_cast<float>(a.value());
        float o = f;
        int32_t g = 0;
        if (b != nullptr && b->value() != a.value() && b->start() != a.start()) {
            if (x > 0.0) {
                f = curveValue(a.value(), b->value(), x, a.curvature());
                o = f;
            }
            const int64_t dt = std::min(b->start() - this->getPosition(), kMaxRampSegment);
            g = rampSamples(dt, this->timeInfo()->sampleRate, tempoAt(t));
            if (g > 0) {
                const double dtBeats = static_cast<double>(dt) * 0x1p-32;
                const double span = static_cast<double>(b->start() - a.start()) * 0x1p-32;
                o = curveValue(a.value(), b->value(), std::min(dtBeats / span + x, 1.0), a.curvature());
            }
        }
        if (g == 0 || !continuation) {
            this->push({t, f, true, f, 0});
            mSegmentLeft = -1;
        }
        if (g > 0) {
            if (o != f)
                this->push({t, o, true, o, g});
            mSegmentLeft = g;
        }
    }

    // Where a segment ends (t, at the sequencer's position p): the next
    // segment of the ramp between the current and the next event.
    void continueRamp(int32_t t, int64_t p) noexcept VANTOR_NONBLOCKING
    {
        this->setSampleTime(t);
        EventCursor& cursor = this->cursor();
        if (cursor.isValid() && cursor.hasNext()) {
            const auto* a = dynamic_cast<const DecimalValueEventNode*>(cursor.current());
            const auto* b = dynamic_cast<const DecimalValueEventNode*>(cursor.peekNext());
            if (a != nullptr && b != nullptr && p >= a->start() && a->start() < b->start())
                emitRamp(t, *a, b, fraction(*a, *b, p), true);
        }
        if (mSegmentLeft == 0)
            mSegmentLeft = -1;
    }

    // --- the template's hooks -----------------------------------------------
    bool acceptsLocate() const noexcept VANTOR_NONBLOCKING { return !mHasDefault; }

    void emitValue(int32_t t, EventNode& event) noexcept VANTOR_NONBLOCKING
    {
        const auto* a = dynamic_cast<const DecimalValueEventNode*>(&event);
        if (a == nullptr)
            return;
        if (this->isOneShot()) {
            emitSet(t, static_cast<float>(a->value()));
            return;
        }
        EventCursor& cursor = this->cursor();
        const DecimalValueEventNode* b = nullptr;
        if (cursor.current() == &event && cursor.hasNext())
            b = dynamic_cast<const DecimalValueEventNode*>(cursor.peekNext());
        emitRamp(t, *a, b, 0.0, false);
    }

    // Between two events the curve's value there (a ramp on from it while
    // playing); before the first event the first value, after the last the
    // last; an empty timeline: an inactive jump to 0 at a block start, no
    // value at a start.
    void emitPlayheadValue(int32_t t, bool blockStart) noexcept VANTOR_NONBLOCKING
    {
        EventCursor& cursor = this->cursor();
        const int64_t position = this->getPosition();
        if (cursor.size() == 0) {
            if (blockStart)
                this->push({0, 0.0f, false, 0.0f, 0});
            else
                this->push({t, 0.0f, false, 0.0f, INT32_MIN});
            mSegmentLeft = -1;
            return;
        }
        if (cursor.isValid() && cursor.current()->start() < position && cursor.hasNext()) {
            emitBetween(t, *cursor.current(), *cursor.peekNext(), position);
        } else if (cursor.index() == -1 && cursor.hasNext()) {
            if (const auto* first = dynamic_cast<const DecimalValueEventNode*>(cursor.at(0)))
                emitSet(t, static_cast<float>(first->value()));
        } else if (cursor.isAtOrPastLast() && cursor.isValid()) {
            if (const auto* last = dynamic_cast<const DecimalValueEventNode*>(cursor.current()))
                emitSet(t, static_cast<float>(last->value()));
        }
    }

    // The neutral value when the lane has one; else the value at the
    // sequencer's own position, inactive after the last event.
    void emitStopValue(int32_t t) noexcept VANTOR_NONBLOCKING
    {
        if (!this->isPlaying())
            return;
        EventCursor& cursor = this->cursor();
        const int64_t position = this->getPosition();
        cursor.seek(position);
        if (mHasDefault) {
            emitSet(t, mDefaultValue);
            return;
        }
        if (!cursor.isValid() || cursor.current()->start() >= position)
            return;
        if (cursor.hasNext()) {
            emitBetween(t, *cursor.current(), *cursor.peekNext(), position);
        } else if (const auto* a = dynamic_cast<const DecimalValueEventNode*>(cursor.current())) {
            const float v = static_cast<float>(a->value());
            this->push({t, v, false, v, 0});
            mSegmentLeft = -1;
        }
    }

    // [from, to) cut at the ends of ramp segments, each piece with the loop
    // handling of the template; a segment end inside continues the ramp.
    void sequenceRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
    {
        this->setSampleTime(from);
        int32_t c = from;
        while (c < to) {
            int64_t boundary = segmentEnd(c);
            if (boundary == from) {
                // The new segment may end inside this range too.
                continueRamp(from, this->getPosition());
                boundary = segmentEnd(c);
            }
            const bool inside = boundary > from && boundary < to;
            const int32_t end = inside ? static_cast<int32_t>(boundary) : to;
            if (end > c) {
                Automation::sequenceRange(c, end);
                if (mSegmentLeft != -1)
                    mSegmentLeft -= (end >> 8) - (c >> 8);
            }
            if (inside)
                continueRamp(end, this->getPosition());
            c = end;
        }
    }

private:
    // Where the running ramp segment ends, seen from c (none: past any block).
    int64_t segmentEnd(int32_t c) const noexcept VANTOR_NONBLOCKING
    {
        return mSegmentLeft >= 0 ? static_cast<int64_t>(c) + static_cast<int64_t>(mSegmentLeft) * 256 : INT32_MAX;
    }

    static double fraction(const EventNode& a, const EventNode& b, int64_t p) noexcept VANTOR_NONBLOCKING
    {
        if (b.start() <= a.start())
            return 1.0;
        return static_cast<double>(p - a.start()) / static_cast<double>(b.start() - a.start());
    }

    // The curve's value at p between a and b: set at once when evaluating
    // once, else a ramp on from it.
    void emitBetween(int32_t t, EventNode& a, EventNode& b, int64_t p) noexcept VANTOR_NONBLOCKING
    {
        const auto* first = dynamic_cast<const DecimalValueEventNode*>(&a);
        const auto* second = dynamic_cast<const DecimalValueEventNode*>(&b);
        if (first == nullptr || second == nullptr)
            return;
        const double x = fraction(a, b, p);
        if (this->isOneShot())
            emitSet(t, curveValue(first->value(), second->value(), x, first->curvature()));
        else
            emitRamp(t, *first, second, x, false);
    }

    // The block's tempo at block time t (quarter notes per minute).
    double tempoAt(int32_t t) const noexcept VANTOR_NONBLOCKING
    {
        const engine::BlockTimeInfo* time = this->timeInfo();
        if (time->tempo != nullptr) {
            const int32_t last = time->frames > 0 ? time->frames - 1 : 0;
            return time->tempo[std::clamp(t >> 8, 0, last) >> time->arrayStep];
        }
        return time->secondsPerBeat > 0.0 ? 60.0 / time->secondsPerBeat : 0.0;
    }

    bool mHasDefault = false;
    float mDefaultValue = 0.0f;
    int32_t mSegmentLeft = -1;
};

class FloatAutomationEventSequencerProcessor final
    : public FloatAutomationEventSequencerProcessorBase<FloatAutomationEventSequencerProcessor, engine::ClipEvent,
                                                        FloatAutomationEvent> {};

// The base of the lanes' interpolators (the float one below; the others
// follow their lane's output buffer).
class AutomationInterpolator {
public:
    virtual ~AutomationInterpolator();
    virtual bool hasEvents() const noexcept VANTOR_NONBLOCKING = 0;

    int32_t getTimeAlignmentDelay() const noexcept VANTOR_NONBLOCKING { return mTimeAlignmentDelay; }
    void setTimeAlignmentDelay(int32_t samples) noexcept VANTOR_NONBLOCKING { mTimeAlignmentDelay = samples; }
    // The last consumed event's active flag.
    bool isPlaying() const noexcept VANTOR_NONBLOCKING { return mPlaying; }
    // Whether the last consumed event carried a value.
    bool hasValue() const noexcept VANTOR_NONBLOCKING { return mHasValue; }

protected:
    int32_t mTimeAlignmentDelay = 0;
    bool mPlaying = false;
    bool mHasValue = true;
};

// Follows a float lane's ramps: consume takes the events due at a sample,
// advance steps the ramp over the samples between.
class FloatAutomationInterpolator final : public AutomationInterpolator {
public:
    // A ramp is in progress.
    bool hasEvents() const noexcept VANTOR_NONBLOCKING override { return mSlope != 0.0f; }

    // The events of the buffer (or none) due at sample s, from the next
    // unconsumed one: true when a jump was applied. A jump exactly at s ends
    // the call, so two jumps at one sample take two calls.
    bool consume(const engine::EventBuffer<FloatAutomationEvent>* buffer, int32_t s) noexcept VANTOR_NONBLOCKING;
    // Moves the value along the ramp by n samples (at most what remains).
    void advance(int32_t n) noexcept VANTOR_NONBLOCKING;
    // A new block of the lane's buffer: consumption starts at its first event.
    void beginBlock() noexcept VANTOR_NONBLOCKING { mNextIndex = 0; }

    float getValue() const noexcept VANTOR_NONBLOCKING { return mValue; }
    float getSlope() const noexcept VANTOR_NONBLOCKING { return mSlope; }
    int32_t getRemaining() const noexcept VANTOR_NONBLOCKING { return mRemaining; }
    int32_t getNextIndex() const noexcept VANTOR_NONBLOCKING { return mNextIndex; }

private:
    float mValue = 0.0f;
    float mSlope = 0.0f;
    int32_t mRemaining = 0;
    int32_t mNextIndex = 0;
};

} // namespace zrv::core
