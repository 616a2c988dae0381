// The step timing that the step sequencer, the arpeggiator and the LFOs
// share: step lengths from rates, the countdown to the next step with its
// groove offset and its resynchronisation onto the step grid, the groove
// shift of a step, the step index of a whole step count, the transport as
// an atom that runs `delay` samples late sees it, and the last values of
// their parameter inports.
//
// Musical time is 32.32 fixed point (engine/graph/FixedPoint.h). A rate
// that is not above zero (or not a number) has no step length: such rates
// make no steps. Positive rates are held to [kLowestRate, kHighestRate]
// first, so the length 2^32 / r stays inside int64.
//
// The transport history (BlockTimeInfo.h) holds one entry per sample; an
// atom reads the entry of block sample s looked up `delay` samples back,
// the look-back held inside the ring. Without a history the block's own
// values stand in (no delay).
//
// Plain arithmetic for the audio thread: no allocation, no locks.
#pragma once

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::common_atoms {

inline constexpr double kLowestRate = 1e-4;
inline constexpr double kHighestRate = 100.0;
// The longest look-back a transport history can serve: the largest ring
// the transport keeps. A delay from the model is held to [0, this] when it
// arrives and to the ring when a block reads it.
inline constexpr int32_t kMostAlignmentDelay = 8388608;

// The rate as used: held to [kLowestRate, kHighestRate]; 0 for a rate not
// above zero or not a number.
double usableRate(double rate) noexcept VANTOR_NONBLOCKING;
// One step of a usable rate r as 32.32 units (beats or seconds): 2^32 / r;
// 0 (no step) when the rate is not usable.
int64_t stepLengthOf(double rate) noexcept VANTOR_NONBLOCKING;
// x truncated toward zero, saturated to the int64 range; NaN gives 0.
int64_t saturatingInt64(double x) noexcept VANTOR_NONBLOCKING;

// A delay from the model held to [0, kMostAlignmentDelay].
int32_t clampAlignmentDelay(int32_t delay) noexcept VANTOR_NONBLOCKING;

// The step index that whole step n maps to: n modulo max(count, 1), in
// 0 .. max(count, 1) - 1 for negative n too.
int32_t stepIndexOf(int64_t n, int32_t count) noexcept VANTOR_NONBLOCKING;

// The groove's shift of a 32.32 beat position under the block's groove rate
// and amount: (1 - cos(2 pi frac(x) rate)) x 2^28 x amount (none on the
// beat, at most amount / 8 beat).
int64_t grooveShiftOf(const engine::BlockTimeInfo& time, int64_t position) noexcept VANTOR_NONBLOCKING;

// Position p in steps of a usable rate r: p x 2^-32 x r.
double stepsAt(int64_t position, double rate) noexcept VANTOR_NONBLOCKING;
// The position of whole step n of `length`: n x length, saturated.
int64_t stepBoundaryOf(int64_t n, int64_t length) noexcept VANTOR_NONBLOCKING;
// A step position moved by its groove shift when `groove`, else unchanged.
int64_t shuffledStep(const engine::BlockTimeInfo& time, int64_t position, bool groove) noexcept VANTOR_NONBLOCKING;

// The countdown to the next step (32.32 units: beats when synced) and the
// groove shift applied to the step last scheduled.
struct StepCountdown {
    int64_t remaining = 0;
    int64_t grooveOffset = 0;

    bool due() const noexcept VANTOR_NONBLOCKING { return remaining <= 0; }
    // Whether nothing falls due within the next `distance` (then it is taken
    // off at once): one subtraction for a range without a step.
    bool skip(int64_t distance) noexcept VANTOR_NONBLOCKING;
    void advance(int64_t increment) noexcept VANTOR_NONBLOCKING;
    // The coming step: `length` later.
    void add(int64_t length) noexcept VANTOR_NONBLOCKING;
    // The coming step shuffled by the groove, the last one having fallen at
    // `position`: its unshuffled time is position - grooveOffset + length,
    // and its shift becomes the groove offset.
    void addShuffled(const engine::BlockTimeInfo& time, int64_t position, int64_t length) noexcept VANTOR_NONBLOCKING;
    // Onto the grid of `rate` (usable) at `position`: the countdown runs to
    // the first step boundary at or after it (shuffled when `groove`);
    // answers that step's whole number n (negative before zero).
    int64_t resynchronise(const engine::BlockTimeInfo& time, int64_t position, double rate,
                          bool groove) noexcept VANTOR_NONBLOCKING;
};

// The current tempo in quarter notes per minute (0 without one).
double tempoOf(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
// The beats of one sample at the current tempo, 32.32, whether or not the
// transport plays.
int64_t beatsPerSampleAtTempo(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
// The beats the transport advanced during block sample s: the per-sample
// steps when the record has them, else the tempo's while the block plays,
// else 0.
int64_t beatIncrementAt(const engine::BlockTimeInfo& time, int32_t sample) noexcept VANTOR_NONBLOCKING;

// The transport as seen `delay` samples late.
class DelayedTransport {
public:
    DelayedTransport(const engine::BlockTimeInfo& time, int32_t delay) noexcept VANTOR_NONBLOCKING;

    // The flag bytes of block sample s (kTransport...Flag); without a
    // history the block's playing flag alone.
    uint8_t flagsAt(int32_t sample) const noexcept VANTOR_NONBLOCKING;
    bool playingAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
    {
        return (flagsAt(sample) & engine::kTransportPlayingFlag) != 0;
    }
    bool jumpsAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
    {
        return (flagsAt(sample) & engine::kTransportJumpFlag) != 0;
    }
    // The beat position of block sample s; without a history the block's.
    int64_t positionAt(int32_t sample) const noexcept VANTOR_NONBLOCKING;
    // The first sample of the block whose flags carry the jump (2) or the
    // further event (4); -1 when none.
    int32_t firstJump() const noexcept VANTOR_NONBLOCKING;
    int32_t firstEvent() const noexcept VANTOR_NONBLOCKING;

    int32_t delay() const noexcept VANTOR_NONBLOCKING { return mDelay; }

private:
    const engine::BlockTimeInfo& mTime;
    int32_t mDelay;
};

} // namespace zrv::common_atoms
