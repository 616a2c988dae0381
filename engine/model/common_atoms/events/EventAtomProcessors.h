// The processors of the event atoms that are not processors of the library:
// clock, held impulse, event repeater, gate detector, int event, int counter,
// decimal event filter and note event to decimal event.
//
// Event times are 24.8 fixed point (sample << 8). Events marked carried over
// (EventRecords.h, kCarriedOver) stand for a value kept from an earlier block,
// not for something that happened in this one: the processors that act on
// incoming events pass them over. Value events are {time, 32 bits}; their
// value bits are copied unchanged, so int and float events pass alike.
//
// Each declares the kinds of the ports it reads and writes; ports past them
// are left alone (an inport unread, an outport as it was made).
//
// Every event outport is sized at construction for the most events its
// processor writes in a block; an event that still does not fit is dropped
// and counted (EventBuffer.h), never allocated for on the audio thread.
//
// Built on the model thread ("Object Manager"); messages and callbacks on
// the audio thread: no allocation, no locks.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/PortSignature.h"
#include "engine/model/common_atoms/events/IntEventAtomMessages.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zrv::common_atoms {

// x truncated toward zero, saturated to the int32 range; NaN gives 0.
int32_t truncateToInt32(double x) noexcept VANTOR_NONBLOCKING;

// Room for `perFrame` events per frame of the processor's block in every
// event outport, and one carried over, so that a block never grows a buffer.
// Model thread, at construction.
void sizeEventOutports(std::vector<std::unique_ptr<engine::Outport>>& outports,
                       const engine::ProcessorDescription& description, uint32_t perFrame);

// {time, 32-bit value} events: floats (9), ints (13) and int parameters (24).
inline constexpr engine::PortKind kValueEventPort = engine::PortKind::code(9) | engine::kIntegerValuePort;
inline constexpr engine::PortKind kTriggerPort = engine::PortKind::code(8);
inline constexpr engine::PortKind kFloatEventPort = engine::PortKind::code(9);
inline constexpr engine::PortKind kNoteTriggerPort = engine::PortKind::code(14);

// Clock: inport 0 the rate (audio, read once per block), 1 sync (booleans),
// further inports unused; outport 0 triggers. A new sync event restarts the
// phase.
// - Sync off: free running, the rate in hertz; a trigger on the first
//   sample after the phase passes 1, at most one per sample. A rate that is
//   not above zero writes nothing and leaves the phase.
// - Sync on, transport playing: one trigger per period of 4 r beats (r a
//   note length in whole notes), when the period index of a sample's beat
//   position differs from the last one.
// - Sync on, stopped: the phase advances at the current tempo; a trigger
//   when it passes 1, at most one per sample, the phase keeping only its
//   fraction.
// A rate not above zero writes nothing in synced mode.
class alignas(64) ClockAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kFloatAudioPort, engine::kBooleanParameterPort}, 2),
        engine::portRule({kTriggerPort}, 1)};

    explicit ClockAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override { return index != 0; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    double phase() const noexcept VANTOR_NONBLOCKING { return mPhase; }

private:
    void runFree(double rate, engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    void runSyncedPlaying(double rate, engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    void runSyncedStopped(double rate, engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;

    double mPhase = 0.0;
    int32_t mLastPeriod = -1;
};

// Held impulse: inport 0 value events, 1 the hold time in seconds (audio,
// once per block); outport 0 audio (mono; more channels carry the same
// pulse). Each event holds its value for
// int(hold x rate) samples; at most one event is taken per sample, and
// events left at the block's end are dropped. Idle, the outport is a
// constant zero.
class alignas(64) HeldImpulseAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({kValueEventPort, engine::kFloatAudioPort}, 2),
        engine::portRule({engine::kFloatAudioPort}, 1)};

    explicit HeldImpulseAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    int32_t mRemaining = 0;
    uint32_t mHeld = 0; // the value's bits
};

// Event repeater: inport 0 value events, 1 the interval and 2 the length in
// seconds (audio, once per block); outport 0 value events. Each event passes
// and is repeated every max(1, int(interval x rate)) samples,
// int(length / interval) - 1 times; a new event restarts the count. At most
// one event is taken per sample.
class alignas(64) EventRepeaterAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({kValueEventPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 3),
        engine::portRule({kValueEventPort}, 1)};

    explicit EventRepeaterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // Forgets pending repeats.
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t repeatsLeft() const noexcept VANTOR_NONBLOCKING { return mRepeatsLeft; }

private:
    int32_t mRepeatsLeft = 0;
    int32_t mCountdown = 0;
    uint32_t mRepeated = 0; // the value's bits
};

// Gate detector: inport 0 the signal (per sample, channel 0), 1 the open and
// 2 the close threshold, 3 the hold time in seconds (once per block);
// outport 0 the gate (booleans, the last value carried over). Opens on the
// first sample above the open threshold; closes after hold samples below
// the close threshold; between the two the countdown stays. Reads closed
// until the first opening.
class alignas(64) GateDetectorAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule(
            {engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort, engine::kFloatAudioPort}, 4,
            engine::kNoPort, 4),
        engine::portRule({engine::kBooleanParameterPort}, 1)};

    explicit GateDetectorAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    bool isOpen() const noexcept VANTOR_NONBLOCKING { return mOpen; }

private:
    int32_t mCountdown = 0;
    bool mOpen = false;
};

// Int event: inport 0 events of any kind (only their times are read);
// outport 0 int events of the event value, one per incoming event. The value
// comes from the atom at construction, later as message 0 (an int32).
class alignas(64) IntEventProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kEventPort | engine::kDiscreteParameterPort}, 1),
        engine::portRule({engine::kIntegerValuePort}, 1)};

    explicit IntEventProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t eventValue() const noexcept VANTOR_NONBLOCKING { return mValue; }

private:
    int32_t mValue = 0;
};

// Int counter: inport 0 set and 1 step events (int values); outport 0 the
// count after each event. The two are merged in time order, a step before a
// set of the same time. A count that leaves 0 .. 15 wraps into it modulo the
// range's size.
class alignas(64) IntCounterProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kLowest = 0;
    static constexpr int32_t kHighest = 15;
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({engine::kIntegerValuePort, engine::kIntegerValuePort}, 2),
        engine::portRule({engine::kIntegerValuePort}, 1)};

    explicit IntCounterProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    int32_t count() const noexcept VANTOR_NONBLOCKING { return mCount; }

private:
    int32_t mCount = 0;
};

// Decimal event filter: inport 0 decimal or note-trigger events; outport 0
// decimal events. A decimal event passes (copied unchanged) when its value
// compares true with the comparison value; a note trigger gives 1.0 for a
// note start and 0.0 otherwise, written when that passes. The comparison
// (the ordinal of zorva_common_atoms.comparison) and its value come from
// the atom at construction and follow the atom's forwarded changes
// (DecimalEventFilterAtomBase::kForwardedComparison, an int64 value id, and
// kForwardedComparisonValue, a double).
class alignas(64) DecimalEventFilterAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{engine::portRule({kFloatEventPort | kNoteTriggerPort}, 1),
                                                          engine::portRule({kFloatEventPort}, 1)};

    explicit DecimalEventFilterAtomProcessor(const engine::ProcessorDescription& description);

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // Whether v passes comparison `ordinal` (0 .. 9) with c; false for any
    // other ordinal.
    static bool passes(int32_t ordinal, double v, double c) noexcept VANTOR_NONBLOCKING;

    int32_t comparison() const noexcept VANTOR_NONBLOCKING { return mComparison; }
    double comparisonValue() const noexcept VANTOR_NONBLOCKING { return mValue; }

private:
    int32_t mComparison = 1; // greater_than
    double mValue = 0.5;
    bool mNoteTriggers = false; // inport 0 reads note triggers
};

// Note event to decimal event: inport 0 note triggers, 1 the range R in
// decibels (audio, read at each event's frame); for each note start,
// outport 0 the gain 10^((velocity / 127 - 1) R / 20) and outport 1 a 1.0,
// both decimal events at the event's time.
class alignas(64) NoteEventToDecimalEventAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr engine::PortSignature kPortSignature{
        engine::portRule({kNoteTriggerPort, engine::kFloatAudioPort}, 2),
        engine::portRule({kFloatEventPort, kFloatEventPort}, 2)};

    explicit NoteEventToDecimalEventAtomProcessor(const engine::ProcessorDescription& description);

    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
};

} // namespace zrv::common_atoms
