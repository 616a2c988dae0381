/*
 * Answers musical-time questions about one block from the fields its owner has filled. Position
 * lookups read a per-entry array when there is one and otherwise extrapolate from a base position
 * through tempoBeats. Array indexes pass through entryIndex or cumulativeIndex, which clamp to the
 * block and then shift by arrayStep, so the same helpers work on a record and on its oversampled
 * copies.
 */
#include "engine/graph/BlockTimeInfo.h"

#include "engine/graph/FixedPoint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

// The non-zero defaults come from the member initializers, so a field added without one has to be
// considered here.
void BlockTimeInfo::clear() noexcept VANTOR_NONBLOCKING { *this = BlockTimeInfo{}; }

void BlockTimeInfo::copyFrom(const BlockTimeInfo& source) noexcept VANTOR_NONBLOCKING
{
    *this = source;
    // Kept pointers would lead from the copy to records scaled from the source, with the source's
    // processorIndex.
    for (BlockTimeInfo*& copy : oversampledCopies)
        copy = nullptr;
}

void BlockTimeInfo::makeOversampledCopy(BlockTimeInfo& destination, int32_t k) noexcept VANTOR_NONBLOCKING
{
    if (k < 1 || k > 4)
        return;
    // Must come first, as it overwrites the whole destination. The array pointers stay shared, and
    // only the index mapping changes: with k = 2, 64 frames become 256, and sample 200 reads entry
    // 200 >> 2 = 50.
    destination.copyFrom(*this);
    const int32_t factor = 1 << k;
    destination.frames = frames * factor;
    destination.arrayStep = arrayStep + k;
    destination.samplePosition = samplePosition * factor;
    destination.scaledTransportValue = scaledTransportValue * factor;
    destination.sampleRate = sampleRate * factor;
    destination.sampleRateReciprocal = 1.0 / destination.sampleRate;
    oversampledCopies[k - 1] = &destination;
}

int64_t BlockTimeInfo::tempoBeats(int64_t samples) const noexcept VANTOR_NONBLOCKING
{
    // Uses the first tempo entry for the whole span. At 120 and 48000 Hz, 24000 samples give
    // exactly one beat.
    if (!playing || !tempo)
        return 0;
    // The sample count passes through single precision.
    const double beats = static_cast<double>(static_cast<float>(samples)) * *tempo / 60.0 / sampleRate;
    return truncateToInt64(beats * static_cast<double>(kOneBeat));
}

int32_t BlockTimeInfo::entryIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING
{
    // With no frames this still yields entry 0, so a non-null array needs at least one entry.
    const int64_t last = std::max<int64_t>(frames - 1, 0);
    return static_cast<int32_t>(std::clamp<int64_t>(sample, 0, last) >> arrayStep);
}

int32_t BlockTimeInfo::cumulativeIndex(int64_t sample) const noexcept VANTOR_NONBLOCKING
{
    return static_cast<int32_t>(std::clamp<int64_t>(sample, 0, std::max(frames, 0)) >> arrayStep);
}

int64_t BlockTimeInfo::beatPositionAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
{
    if (positions)
        return positions[entryIndex(sample)];
    return wrappingAdd(position, tempoBeats(sample));
}

int64_t BlockTimeInfo::mapPosition(int64_t primary, int64_t sampleTime) const noexcept VANTOR_NONBLOCKING
{
    // Rounded up: any fraction bit takes the next sample.
    const int64_t up = (sampleTime >> 32) + ((sampleTime & 0xFFFFFFFF) != 0 ? 1 : 0);
    // Held to 24 bits with its sign.
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(up) << 8) >> 8;
    const int64_t a = positions ? positions[entryIndex(k)] : wrappingAdd(position, tempoBeats(k));
    const int64_t b =
        secondaryPositions ? secondaryPositions[entryIndex(k)] : wrappingAdd(secondaryPosition, tempoBeats(k));
    return wrappingAdd(primary, wrappingSubtract(b, a));
}

int64_t BlockTimeInfo::beatsBetween(int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING
{
    const int32_t f = from >> 8;
    const int32_t g = to >> 8;
    // The 24.8 fractions are already dropped, so a range that starts inside sample 0 also takes
    // this shortcut.
    if (f == 0 && g == frames)
        return beatsAdvanced;
    const int32_t h = std::min(g, frames);
    if (cumulativePositions)
        return wrappingSubtract(cumulativePositions[cumulativeIndex(h)], cumulativePositions[cumulativeIndex(f)]);
    return tempoBeats((h >> arrayStep) - (f >> arrayStep));
}

int32_t BlockTimeInfo::offsetOfBeat(int64_t distance, int32_t from, int32_t to) const noexcept VANTOR_NONBLOCKING
{
    if (distance <= 0 || !cumulativePositions)
        return from;
    const int64_t* c = cumulativePositions;
    int32_t lo = cumulativeIndex(from >> 8);
    int32_t hi = cumulativeIndex(to >> 8);
    const int64_t target = wrappingAdd(c[lo], distance);
    // Relies on the cumulative entries not decreasing. If entry mid - 1 is still short of the
    // target, the first match lies at mid or later; otherwise it lies before mid.
    while (hi - lo > 16) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (c[mid - 1] < target)
            lo = mid;
        else
            hi = mid;
    }
    for (int32_t i = lo; i <= hi; ++i)
        if (c[i] >= target)
            return (i << arrayStep) << 8;
    return (lo << arrayStep) << 8;
}

const TimeSignatureEntry& BlockTimeInfo::timeSignatureAt(int32_t sample) const noexcept VANTOR_NONBLOCKING
{
    if (!timeSignatures)
        return TimeSignatureEntry::defaultEntry();
    return timeSignatures[entryIndex(sample)];
}

int64_t BlockTimeInfo::applyGrooveShuffle(int64_t p) const noexcept VANTOR_NONBLOCKING
{
    const double x = static_cast<double>(p) / static_cast<double>(kOneBeat);
    // The fraction keeps the sign of p, but cosine is even, so -0.25 and 0.25 shift forward by the
    // same amount.
    const double fraction = x - std::trunc(x);
    const double shift =
        (1.0 - std::cos(2.0 * std::numbers::pi * fraction * shuffleRate)) * 268435456.0 * shuffleAmount;
    return wrappingAdd(p, truncateToInt64(shift));
}

int32_t BlockTimeInfo::findFirstFlag(uint8_t flag, int32_t d) const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < frames; ++i) {
        // Null depends on the ring alone, not on i, so a missing history ends the scan at the
        // first sample.
        const uint8_t* flags = flagHistory.lookBack(frames, i, d);
        if (flags == nullptr)
            return -1;
        if ((*flags & flag) != 0)
            return i;
    }
    return -1;
}

int32_t BlockTimeInfo::findFirstStop(int32_t d) const noexcept VANTOR_NONBLOCKING
{
    return findFirstFlag(kTransportStoppedFlag, d);
}

int32_t BlockTimeInfo::findFirstStart(int32_t d) const noexcept VANTOR_NONBLOCKING
{
    return findFirstFlag(kTransportStartedFlag, d);
}

} // namespace engine
