/*
 * Turns step rates into 32.32 lengths, grid boundaries and a countdown, and reads the transport
 * through a fixed look-back. A rate passes through usableRate and stepLengthOf to become a length.
 * StepCountdown::resynchronise places the countdown on that grid, skip and advance run it down,
 * and add or addShuffled extends it by the next step. The free functions keep no state; what lasts
 * between calls is the countdown with its groove offset, which must change together.
 */
#include "engine/model/common_atoms/sequencing/StepTiming.h"

#include "engine/graph/EventRecords.h"
#include "engine/graph/FixedPoint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zrv::common_atoms {

using engine::BlockTimeInfo;

double usableRate(double rate) noexcept VANTOR_NONBLOCKING
{
    // Written as a negated comparison so that NaN is caught too; std::clamp would let it through.
    if (!(rate > 0.0))
        return 0.0;
    return std::clamp(rate, kLowestRate, kHighestRate);
}

int64_t stepLengthOf(double rate) noexcept VANTOR_NONBLOCKING
{
    const double r = usableRate(rate);
    // The fraction is cut off: rate 4 gives 1073741824 exactly, rate 100 gives 42949672 from
    // 42949672.96.
    return r > 0.0 ? static_cast<int64_t>(static_cast<double>(engine::kOneBeat) / r) : 0;
}

int64_t saturatingInt64(double x) noexcept VANTOR_NONBLOCKING
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact as a double but INT64_MAX is not, hence >= here and a strict < for -2^63,
    // which still fits. Casting a value out of range would be undefined.
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

int32_t clampAlignmentDelay(int32_t delay) noexcept VANTOR_NONBLOCKING
{
    return std::clamp(delay, 0, kMostAlignmentDelay);
}

int32_t stepIndexOf(int64_t n, int32_t count) noexcept VANTOR_NONBLOCKING
{
    const int64_t c = std::max(count, 1);
    const int64_t r = n % c;
    // The remainder takes the sign of n: with count 4, n = -1 leaves -1 and becomes index 3.
    return static_cast<int32_t>(r < 0 ? r + c : r);
}

int64_t grooveShiftOf(const BlockTimeInfo& time, int64_t position) noexcept VANTOR_NONBLOCKING
{
    return engine::wrappingSubtract(time.applyGrooveShuffle(position), position);
}

double stepsAt(int64_t position, double rate) noexcept VANTOR_NONBLOCKING
{
    return static_cast<double>(position) / static_cast<double>(engine::kOneBeat) * rate;
}

int64_t stepBoundaryOf(int64_t n, int64_t length) noexcept VANTOR_NONBLOCKING
{
    int64_t boundary = 0;
    // An overflowing product has two nonzero factors, so their signs alone tell which end to
    // saturate to.
    if (__builtin_mul_overflow(n, length, &boundary))
        return (n < 0) != (length < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return boundary;
}

int64_t shuffledStep(const BlockTimeInfo& time, int64_t position, bool groove) noexcept VANTOR_NONBLOCKING
{
    return groove ? engine::wrappingAdd(position, grooveShiftOf(time, position)) : position;
}

// ---- StepCountdown

bool StepCountdown::skip(int64_t distance) noexcept VANTOR_NONBLOCKING
{
    // A step exactly at the end of the range counts as due: remaining 100 with distance 100
    // answers false and stays 100, so the range can still be walked with advance.
    if (remaining <= distance)
        return false;
    remaining -= distance;
    return true;
}

void StepCountdown::advance(int64_t increment) noexcept VANTOR_NONBLOCKING
{
    // An overshoot stays as a negative remainder, which add then carries over: 10 - 15 + 100
    // leaves 95, so steps do not drift.
    remaining = engine::wrappingSubtract(remaining, increment);
}

void StepCountdown::add(int64_t length) noexcept VANTOR_NONBLOCKING
{
    remaining = engine::wrappingAdd(remaining, length);
}

void StepCountdown::addShuffled(const BlockTimeInfo& time, int64_t position, int64_t length) noexcept VANTOR_NONBLOCKING
{
    using engine::wrappingAdd;
    using engine::wrappingSubtract;
    // Example in beats: a step on 0.5 shifted by 0.1 fell at 0.6. With length 0.5 the coming one
    // is 0.6 - 0.1 + 0.5 = 1.0, its shift is 0, and the countdown grows by 0.4. The old offset is
    // needed twice before it is replaced.
    const int64_t coming = wrappingAdd(wrappingSubtract(position, grooveOffset), length);
    const int64_t shift = grooveShiftOf(time, coming);
    remaining = wrappingAdd(remaining, wrappingAdd(wrappingSubtract(length, grooveOffset), shift));
    grooveOffset = shift;
}

int64_t StepCountdown::resynchronise(const BlockTimeInfo& time, int64_t position, double rate,
                                     bool groove) noexcept VANTOR_NONBLOCKING
{
    // The rate must already be usable: stepsAt takes it as given while stepLengthOf clamps it, and
    // n and the length must describe one grid. At beat 1.6 and rate 4, 6.4 steps round up to n =
    // 7, boundary 1.75, leaving 0.15 beat.
    const int64_t n = saturatingInt64(std::ceil(stepsAt(position, rate)));
    const int64_t boundary = stepBoundaryOf(n, stepLengthOf(rate));
    const int64_t shuffled = shuffledStep(time, boundary, groove);
    grooveOffset = engine::wrappingSubtract(shuffled, boundary);
    remaining = engine::wrappingSubtract(shuffled, position);
    return n;
}

double tempoOf(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (time.tempo != nullptr && std::isfinite(*time.tempo))
        return *time.tempo;
    return time.secondsPerBeat > 0.0 ? 60.0 / time.secondsPerBeat : 0.0;
}

int64_t beatsPerSampleAtTempo(const BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (!(time.sampleRate > 0.0))
        return 0;
    const double beats = tempoOf(time) / 60.0 / time.sampleRate;
    // At 120 a minute and 48000 Hz this is 178956; a negative tempo gives 0.
    return std::max<int64_t>(saturatingInt64(beats * static_cast<double>(engine::kOneBeat)), 0);
}

int64_t beatIncrementAt(const BlockTimeInfo& time, int32_t sample) noexcept VANTOR_NONBLOCKING
{
    if (time.steps != nullptr) {
        const int32_t last = std::max(time.frames - 1, 0);
        // One entry covers 2^arrayStep samples; the clamp keeps the index inside the block.
        return time.steps[std::clamp(sample, 0, last) >> time.arrayStep];
    }
    return time.playing != 0 ? beatsPerSampleAtTempo(time) : 0;
}

// ---- DelayedTransport

DelayedTransport::DelayedTransport(const BlockTimeInfo& time, int32_t delay) noexcept VANTOR_NONBLOCKING
    : mTime(time),
      mDelay(time.flagHistory.entries != nullptr ? time.flagHistory.clampLookBack(time.frames, delay)
                                                 : clampAlignmentDelay(delay))
{
}

uint8_t DelayedTransport::flagsAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
{
    if (const uint8_t* flags = mTime.flagHistory.lookBack(mTime.frames, sample, mDelay))
        return *flags;
    return mTime.playing != 0 ? engine::kTransportPlayingFlag : uint8_t{0};
}

int64_t DelayedTransport::positionAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
{
    // The record is held by reference, so it must outlive this object.
    if (const int64_t* position = mTime.positionHistory.lookBack(mTime.frames, sample, mDelay))
        return *position;
    return mTime.beatPositionAt(sample);
}

int32_t DelayedTransport::firstJump() const noexcept VANTOR_NONBLOCKING { return mTime.findFirstStart(mDelay); }

int32_t DelayedTransport::firstEvent() const noexcept VANTOR_NONBLOCKING { return mTime.findFirstStop(mDelay); }

} // namespace zrv::common_atoms
