/*
 * Runs the small event processors block by block: a process callback reads its incoming events in
 * time order next to the block's samples and writes triggers, value events or audio. Constructors
 * set up the ports and, where there are event outports, reserve their room, so the callbacks only
 * append to storage that is already there. What must outlast a block, such as a phase, a countdown
 * or the bits of a held value, stays in members that the next call continues from. Settings that
 * come from an atom are copied at construction and replaced later through handleMessage.
 */
#include "engine/model/common_atoms/events/EventAtomProcessors.h"

#include "engine/model/common_atoms/events/DecimalEventFilterAtom.h"
#include "engine/model/common_atoms/events/IntEventAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/SilentProcessor.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_common_atoms/Comparison.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::common_atoms {

using engine::AudioBuffer;
using engine::BlockTimeInfo;
using engine::EventBufferBase;

int32_t truncateToInt32(double x) noexcept VANTOR_NONBLOCKING
{
    // NaN compares false with both bounds, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(x))
        return 0;
    // Both int32 limits are exact as doubles. Casting a value outside them is undefined, so 3e9
    // has to be caught here and give 2147483647.
    if (x >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (x <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

namespace {

// Must stay equal to the code in kNoteTriggerPort, because the decimal event filter compares it
// with the type of its inport.
constexpr uint32_t kNoteTriggerCode = 14;

// The record every value event shares: a time and 32 bits.
struct ValueRecord {
    // For example, sample 3 is 768; the low 8 bits hold a fraction of a sample.
    int32_t time;
    uint32_t bits;
};
// The events are copied as raw bytes, so a change in the size of either event type has to stop the
// build. Only the sizes are checked, not the order of the fields.
static_assert(sizeof(ValueRecord) == sizeof(engine::IntEvent) && sizeof(ValueRecord) == sizeof(engine::FloatEvent));

// The cast is unchecked: the caller has to know that the port is an audio inport. A null port
// gives a null buffer.
const AudioBuffer* audioOf(const engine::Inport* inport) noexcept VANTOR_NONBLOCKING
{
    return inport != nullptr ? static_cast<const engine::AudioInport*>(inport)->buffer() : nullptr;
}

// Channel 0 of an audio inport at a frame (held to the buffer); 0 when it
// reads nothing.
float valueAt(const engine::Inport* inport, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    return engine::channelZeroAt(audioOf(inport), frame);
}

// Dereferences the port without a null test, so an optional inport must be tested before this is
// called.
const engine::EventInport& eventsOf(const std::unique_ptr<engine::Inport>& inport) noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::EventInport&>(*inport);
}

// Needs both the outport and its buffer to exist; neither is tested.
EventBufferBase& eventsOf(const std::unique_ptr<engine::Outport>& outport) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<engine::EventOutport&>(*outport).buffer();
}

// Copies bytes instead of casting the pointer, so int and float events can be read alike without
// breaking the aliasing rules.
ValueRecord valueOf(const void* event) noexcept VANTOR_NONBLOCKING
{
    ValueRecord record;
    std::memcpy(&record, event, sizeof record);
    return record;
}

void push(EventBufferBase& out, const ValueRecord& record) noexcept VANTOR_NONBLOCKING
{
    (void)out.append(&record, sizeof record);
}

using engine::NewEvents;

// Falls back on the beat length when the block carries no tempo: 0.5 seconds per beat gives 120.
// With neither, the result is 0, which stops the stopped clock's phase instead of dividing by
// zero.
double tempoOf(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (time.tempo != nullptr)
        return *time.tempo;
    return time.secondsPerBeat > 0.0 ? 60.0 / time.secondsPerBeat : 0.0;
}

// Seconds as whole samples of the block's rate, in float as the controls
// are (0.01 s at 48 kHz is 480 samples, not 479).
int32_t samplesOf(float seconds, const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // The product has to be rounded to float before it is widened. 0.01f lies slightly below 0.01,
    // so a product in double would be about 479.99999 and truncate to 479.
    return truncateToInt32(static_cast<double>(seconds * static_cast<float>(time.sampleRate)));
}

AudioBuffer* ownAudio(const std::unique_ptr<engine::Outport>& outport) noexcept VANTOR_NONBLOCKING
{
    return outport ? static_cast<AudioBuffer*>(outport->ownBuffer()) : nullptr;
}

} // namespace

void sizeEventOutports(std::vector<std::unique_ptr<engine::Outport>>& outports,
                       const engine::ProcessorDescription& description, uint32_t perFrame)
{
    // Without a known block size the buffers keep the capacity they were made with.
    const int32_t block = engine::currentEngineBlockSize();
    if (block <= 0)
        return;
    // Oversampling multiplies the frames of a block: 512 frames with a shift of 1 and one event
    // per frame reserve 1025 events. The clamp keeps the shift within 1x to 16x.
    const uint32_t frames = static_cast<uint32_t>(block) << std::clamp(description.oversamplingShift, 0, 4);
    for (const std::unique_ptr<engine::Outport>& outport : outports)
        if (auto* events = dynamic_cast<engine::EventOutport*>(outport.get()); events && events->buffer())
            events->buffer()->reserve(std::min(frames * perFrame + 1, EventBufferBase::kMaxCapacity));
}

// ---- ClockAtomProcessor

ClockAtomProcessor::ClockAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // setup has to run first, since the sizing walks the outports. One event per frame is enough
    // because the run methods append at most one trigger per sample.
    sizeEventOutports(mOutports, description, 1);
}

void ClockAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback ClockAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ClockAtomProcessor::process>(this);
}

void ClockAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Cleared before the early returns, so that a block that writes nothing does not present the
    // previous block's triggers again.
    eventsOf(mOutports[0]).clear();
    bool sync = false;
    if (mInports[1] && mInports[1]->isConnected()) {
        const engine::EventInport& syncs = eventsOf(mInports[1]);
        // The last event decides for the whole block. A carried-over one counts here, which keeps
        // sync on through blocks without a change, while only a new event, whether true or false,
        // restarts the phase below.
        if (syncs.getEventCount() > 0)
            sync = static_cast<const engine::BoolEvent*>(syncs.lastEvent())->value != 0;
        if (syncs.hasNewEvents())
            mPhase = 0.0;
    }
    if (!std::isfinite(mPhase))
        mPhase = 0.0;
    const auto rate = static_cast<double>(valueAt(mInports[0].get(), 0));
    // Written as a negated comparison so that a NaN sample rate returns as well.
    if (!(time->sampleRate > 0.0) || time->frames <= 0)
        return;
    // Free running and stopped sync continue the same mPhase. Playing takes its timing from the
    // transport and leaves mPhase as it is.
    if (!sync)
        runFree(rate, *time);
    else if (time->playing != 0)
        runSyncedPlaying(rate, *time);
    else
        runSyncedStopped(rate, *time);
}

void ClockAtomProcessor::runFree(double rate, BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (!(rate > 0.0))
        return;
    EventBufferBase& out = eventsOf(mOutports[0]);
    const double increment = std::min(rate / time.sampleRate, 1.0);
    double phase = mPhase;
    // The phase is tested before it advances. At 12000 Hz and a 48 kHz rate the increment is 0.25:
    // from phase 0 it reads 1.0 at sample 4, which is not above 1, and 1.25 at sample 5, which
    // triggers. The next trigger is at sample 9.
    for (int32_t i = 0; i < time.frames; ++i) {
        // The phase stays below 2 with an increment of at most 1: one
        // trigger a sample at the most.
        if (phase > 1.0) {
            const engine::Event trigger{i << 8};
            (void)out.append(&trigger, sizeof trigger);
            phase -= 1.0;
        }
        phase += increment;
    }
    mPhase = phase;
}

void ClockAtomProcessor::runSyncedPlaying(double rate, BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (!(rate > 0.0))
        return;
    EventBufferBase& out = eventsOf(mOutports[0]);
    // Beats (32.32) per sample from the tempo, where the block has no
    // per-sample positions.
    const double step = tempoOf(time) / 60.0 / time.sampleRate * 0x1p32;
    // 2^-32 turns the 32.32 position into beats and a further 2^-2 divides by the 4 beats of a
    // whole note. With a rate of 0.25 a period is one beat, so position 2.5 beats has index 2.
    const double periodsPerUnit = 0x1p-34 / rate;
    for (int32_t i = 0; i < time.frames; ++i) {
        const double position = time.positions != nullptr
                                    ? static_cast<double>(time.positions[i])
                                    : static_cast<double>(time.position) + static_cast<double>(i) * step;
        const int32_t period = truncateToInt32(position * periodsPerUnit);
        // Testing for a difference, not an increase, also triggers when the transport jumps back
        // to another period. The index is kept across blocks, so a period that spans two blocks
        // triggers once. It starts at -1, so position 0 triggers on the first sample.
        if (period != mLastPeriod) {
            mLastPeriod = period;
            const engine::Event trigger{i << 8};
            (void)out.append(&trigger, sizeof trigger);
        }
    }
}

void ClockAtomProcessor::runSyncedStopped(double rate, BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (!(rate > 0.0))
        return;
    EventBufferBase& out = eventsOf(mOutports[0]);
    // Dividing by 240 is 60 seconds times 4 beats. At 120 beats per minute, 48 kHz and a rate of
    // 0.25 this is 1/24000, a trigger about every half second, the same spacing as when playing.
    const double increment = 1.0 / time.sampleRate / rate * tempoOf(time) / 240.0;
    double phase = mPhase;
    for (int32_t i = 0; i < time.frames; ++i) {
        phase += increment;
        // A tiny rate makes the increment huge: one trigger, and only the
        // fraction stays (subtracting 1 from 1e25 would change nothing).
        if (phase > 1.0) {
            const engine::Event trigger{i << 8};
            (void)out.append(&trigger, sizeof trigger);
            phase -= std::floor(phase);
        }
        // An infinite phase has already written its trigger, but subtracting its floor leaves NaN,
        // which would silence the following samples.
        if (!std::isfinite(phase))
            phase = 0.0;
    }
    mPhase = phase;
}

// ---- HeldImpulseAtomProcessor

HeldImpulseAtomProcessor::HeldImpulseAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
}

void HeldImpulseAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback HeldImpulseAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // process dereferences this buffer without a test, so the callback is handed out only when it
    // exists.
    if (ownAudio(mOutports[0]) == nullptr) {
        engine::clearOutports(*this);
        return {};
    }
    return engine::ProcessCallback::make<&HeldImpulseAtomProcessor::process>(this);
}

void HeldImpulseAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer& out = *ownAudio(mOutports[0]);
    const int32_t hold = samplesOf(valueAt(mInports[1].get(), 0), *time);
    NewEvents events(mInports[0].get());
    // The constant-zero shortcut needs both conditions: a pulse begun in an earlier block may
    // still have samples to write.
    if (events.empty() && mRemaining <= 0) {
        const float zero[8] = {};
        AudioBuffer::setConstantFrame(out, zero);
        return;
    }
    const uint32_t channels = out.channels;
    out.mode = static_cast<int32_t>(channels);
    float* samples = out.samples();
    const int32_t frames = std::min(time->frames, out.frameCapacity);
    for (int32_t i = 0; i < frames; ++i) {
        // An event with a fractional time waits for the next whole sample: time 1000 is past 768
        // (sample 3) and is taken at sample 4. Of two events due together, the second is taken one
        // sample later.
        if (!events.empty() && events.frontTime() <= (i << 8)) {
            mHeld = valueOf(events.front()).bits;
            // A new event replaces a running pulse. A hold of 3 taken at sample 10 sounds at
            // samples 10, 11 and 12; a hold of 0 or less ends the pulse at once.
            mRemaining = hold;
            events.pop();
        }
        const float v = mRemaining > 0 ? std::bit_cast<float>(mHeld) : 0.0f;
        // Frames are interleaved, so channel c of frame i lies at i * channels + c.
        for (uint32_t c = 0; c < channels; ++c)
            samples[static_cast<ptrdiff_t>(i) * channels + c] = v;
        if (mRemaining > 0)
            --mRemaining;
    }
}

// ---- EventRepeaterAtomProcessor

EventRepeaterAtomProcessor::EventRepeaterAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    sizeEventOutports(mOutports, description, 1);
}

void EventRepeaterAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback EventRepeaterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&EventRepeaterAtomProcessor::process>(this);
}

void EventRepeaterAtomProcessor::deactivate() noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::deactivate();
    mRepeatsLeft = 0;
    mCountdown = 0;
    mRepeated = 0;
}

void EventRepeaterAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase& out = eventsOf(mOutports[0]);
    out.clear();
    if (time->frames <= 0)
        return;
    const float interval = valueAt(mInports[1].get(), 0) * static_cast<float>(time->sampleRate);
    // At least 1, so that a zero or negative interval still leaves a valid countdown.
    const int32_t period = std::max(1, truncateToInt32(static_cast<double>(interval)));
    const auto length = static_cast<double>(valueAt(mInports[2].get(), 0));
    NewEvents events(mInports[0].get());
    for (int32_t i = 0; i < time->frames; ++i) {
        if (!events.empty() && events.frontTime() <= (i << 8)) {
            const ValueRecord event = valueOf(events.front());
            // The original keeps its exact time, fraction included; the repeats further down fall
            // on whole samples.
            push(out, event);
            mRepeated = event.bits;
            // An interval of 0.25 s and a length of 1 s give 48000 / 12000 = 4 at 48 kHz. The
            // event itself counts as the first, so 3 repeats remain, 12000 samples apart. The test
            // of the interval avoids dividing by zero.
            const int32_t repeats =
                interval > 0.0f
                    ? truncateToInt32(static_cast<double>(static_cast<float>(length * time->sampleRate) / interval))
                    : 0;
            mRepeatsLeft = repeats > 0 ? repeats - 1 : 0;
            // The decrement at the end of this same pass counts the event's own sample, so a
            // period of 3 set at sample 10 reaches 0 after sample 12 and fires at 13. Being at
            // least 1, it also keeps a repeat from firing in the sample that took an event, which
            // holds the output to one event per sample.
            mCountdown = period;
            events.pop();
        }
        if (mRepeatsLeft > 0 && mCountdown == 0) {
            push(out, {i << 8, mRepeated});
            --mRepeatsLeft;
            mCountdown = period;
        }
        // Counting stops at 0, so that an idle repeater never wraps around.
        if (mCountdown > 0)
            --mCountdown;
    }
}

// ---- GateDetectorAtomProcessor

GateDetectorAtomProcessor::GateDetectorAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // The buffer then receives a false event, so that a reader finds a closed gate before the
    // first block has run.
    sizeEventOutports(mOutports, description, 1);
    (void)static_cast<engine::EventOutport&>(*mOutports[0]).pushBoolEvent(0, false);
}

void GateDetectorAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback GateDetectorAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&GateDetectorAtomProcessor::process>(this);
}

void GateDetectorAtomProcessor::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    auto& out = static_cast<engine::EventOutport&>(*mOutports[0]);
    // The gate is a state, not a series of triggers: the last value is kept so that it can still
    // be read in blocks where nothing changes.
    out.keepLastEventOnly();
    const float open = valueAt(mInports[1].get(), 0);
    const float close = valueAt(mInports[2].get(), 0);
    const int32_t hold = samplesOf(valueAt(mInports[3].get(), 0), *time);
    const AudioBuffer* signal = audioOf(mInports[0].get());
    for (int32_t i = 0; i < time->frames; ++i) {
        const float x = signal != nullptr ? std::fabs(valueAt(mInports[0].get(), i)) : 0.0f;
        // With open 0.5, close 0.3 and a hold of 3, a sample of 0.6 opens the gate; the third
        // sample below 0.3 closes it. Samples between the thresholds do not count, and one above
        // 0.5 restarts the hold. A NaN sample fails the comparisons and changes nothing.
        if (!mOpen) {
            if (x > open) {
                mOpen = true;
                mCountdown = hold;
                (void)out.pushBoolEvent(i << 8, true);
            }
        } else if (x > open) {
            mCountdown = hold;
        } else if (x < close) {
            // A large negative hold time saturates to the lowest int32, and decrementing that
            // would overflow.
            if (mCountdown > std::numeric_limits<int32_t>::min())
                --mCountdown;
            if (mCountdown <= 0) {
                (void)out.pushBoolEvent(i << 8, false);
                mOpen = false;
            }
        }
    }
}

// ---- IntEventProcessor

IntEventProcessor::IntEventProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    sizeEventOutports(mOutports, description, 1);
    // With an atom of another class, or none, the value stays 0 until a message sets it.
    if (const auto* atom = dynamic_cast<const IntEventAtom*>(description.atom))
        mValue = atom->getEventValue();
}

void IntEventProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Other ids and messages without arguments are ignored. A new value applies to every event of
    // the blocks processed after it.
    if (id == int_event_messages::kEventValueMessage && arguments != nullptr && arguments->getCount() > 0)
        mValue = arguments->getInt(0);
}

engine::ProcessCallback IntEventProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IntEventProcessor::process>(this);
}

void IntEventProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase& out = eventsOf(mOutports[0]);
    out.clear();
    for (NewEvents events(mInports[0].get()); !events.empty(); events.pop())
        push(out, {events.frontTime(), std::bit_cast<uint32_t>(mValue)});
}

// ---- IntCounterProcessor

IntCounterProcessor::IntCounterProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    // Two events per frame, because both inports write into the one outport.
    sizeEventOutports(mOutports, description, 2);
}

void IntCounterProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback IntCounterProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&IntCounterProcessor::process>(this);
}

void IntCounterProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase& out = eventsOf(mOutports[0]);
    out.clear();
    NewEvents sets(mInports[0].get());
    NewEvents steps(mInports[1].get());
    constexpr int64_t kSize = int64_t{kHighest} - kLowest + 1;
    // At equal times the step goes first, so the set has the last word: with a count of 3, a step
    // of 1 and a set to 8 at the same time write 4 and then 8.
    while (!sets.empty() || !steps.empty()) {
        // A set goes first only when it is strictly earlier than the next step.
        const bool set = !sets.empty() && (steps.empty() || sets.frontTime() < steps.frontTime());
        NewEvents& from = set ? sets : steps;
        const ValueRecord event = valueOf(from.front());
        const auto value = static_cast<int32_t>(event.bits);
        // Summed in 64 bits, since a count plus a large step can exceed int32.
        int64_t count = set ? value : int64_t{mCount} + value;
        // The remainder of a negative number is negative in C++, so the size is added and the
        // remainder taken again: 16 becomes 0, and -1 becomes 15. Set values wrap too, so a set to
        // 20 gives 4.
        if (count < kLowest || count > kHighest)
            count = kLowest + ((count - kLowest) % kSize + kSize) % kSize;
        mCount = static_cast<int32_t>(count);
        push(out, {event.time, static_cast<uint32_t>(mCount)});
        from.pop();
    }
}

// ---- DecimalEventFilterAtomProcessor

DecimalEventFilterAtomProcessor::DecimalEventFilterAtomProcessor(const engine::ProcessorDescription& description)
{
    setup(description);
    sizeEventOutports(mOutports, description, 1);
    // Decides which record process reads from the inport, so it has to match the events that
    // actually arrive there.
    mNoteTriggers = description.inportTypes[0] == kNoteTriggerCode;
    if (const auto* atom = dynamic_cast<const DecimalEventFilterAtom*>(description.atom)) {
        // An atom without a comparison leaves the default, greater than, in place.
        if (const Comparison* comparison = atom->getComparison())
            mComparison = comparison->getValueId();
        mValue = atom->getComparisonValue();
    }
}

void DecimalEventFilterAtomProcessor::handleMessage(int32_t id,
                                                    engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    if (id == DecimalEventFilterAtom::kForwardedComparison)
        mComparison = static_cast<int32_t>(arguments->getInt64(0));
    else if (id == DecimalEventFilterAtom::kForwardedComparisonValue)
        mValue = arguments->getDouble(0);
}

engine::ProcessCallback DecimalEventFilterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DecimalEventFilterAtomProcessor::process>(this);
}

bool DecimalEventFilterAtomProcessor::passes(int32_t ordinal, double v, double c) noexcept VANTOR_NONBLOCKING
{
    // Ordinals 6 to 9 repeat the tests of 4, 3, 2 and 1. A NaN operand fails every test but 5, not
    // equal.
    switch (ordinal) {
    case 0: return v == c;
    case 1:
    case 9: return v > c;
    case 2:
    case 8: return v < c;
    case 3:
    case 7: return v >= c;
    case 4:
    case 6: return v <= c;
    case 5: return v != c;
    default: return false;
    }
}

void DecimalEventFilterAtomProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase& out = eventsOf(mOutports[0]);
    out.clear();
    for (NewEvents events(mInports[0].get()); !events.empty(); events.pop()) {
        if (mNoteTriggers) {
            const auto* note = static_cast<const engine::NoteTriggerEvent*>(events.front());
            // With the default comparison, above 0.5, note starts pass as 1.0 and other note
            // triggers are dropped.
            const float v = note->gate != 0 ? 1.0f : 0.0f;
            if (passes(mComparison, static_cast<double>(v), mValue))
                push(out, {note->time, std::bit_cast<uint32_t>(v)});
        } else {
            const ValueRecord event = valueOf(events.front());
            // The float is widened and compared in double, so an event of 0.1f is about
            // 0.1000000015: it is greater than a comparison value of 0.1 and not equal to it.
            if (passes(mComparison, static_cast<double>(std::bit_cast<float>(event.bits)), mValue))
                push(out, event);
        }
    }
}

// ---- NoteEventToDecimalEventAtomProcessor

NoteEventToDecimalEventAtomProcessor::NoteEventToDecimalEventAtomProcessor(
    const engine::ProcessorDescription& description)
{
    setup(description);
    sizeEventOutports(mOutports, description, 1);
}

void NoteEventToDecimalEventAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback NoteEventToDecimalEventAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteEventToDecimalEventAtomProcessor::process>(this);
}

void NoteEventToDecimalEventAtomProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBufferBase& gains = eventsOf(mOutports[0]);
    EventBufferBase& starts = eventsOf(mOutports[1]);
    gains.clear();
    starts.clear();
    for (NewEvents events(mInports[0].get()); !events.empty(); events.pop()) {
        const auto* note = static_cast<const engine::NoteTriggerEvent*>(events.front());
        // Skipping still removes the event, because the pop is in the loop header.
        if (note->gate == 0)
            continue;
        // The shift drops the fraction of the event time and leaves its frame, so a range that
        // moves within the block is read where the note starts.
        const auto range = static_cast<double>(valueAt(mInports[1].get(), note->time >> 8));
        // The factor 0.05 is the division by 20 that turns decibels into an amplitude. Velocity
        // 127 gives a gain of 1 whatever the range; velocity 0 with a range of 40 gives 10^-2, or
        // 0.01.
        const auto gain =
            static_cast<float>(std::pow(10.0, (static_cast<double>(note->velocity) / 127.0 - 1.0) * range * 0.05));
        // Both events are written together with the same time, so the gains and the starts stay
        // paired one to one.
        push(gains, {note->time, std::bit_cast<uint32_t>(gain)});
        push(starts, {note->time, std::bit_cast<uint32_t>(1.0f)});
    }
}

} // namespace zrv::common_atoms
