/*
 * Keeps bar, beat and sub-beat fields in range and compares the bar lines of two entries, using
 * integer arithmetic that holds for negative positions. The two shared entries are constants with
 * static storage, so references to them stay valid and need no lock.
 */
#include "engine/graph/TimeSignature.h"

#include "engine/graph/FixedPoint.h"

namespace engine {

namespace {

constexpr TimeSignatureEntry kEmptyEntry{0, TimeSignature::kNone, 0, 0, false};
constexpr TimeSignatureEntry kDefaultEntry{};

// value = q x divisor + r with 0 <= r < divisor (divisor > 0): the result of
// the carry loops "while r >= divisor" and "while r < 0", without looping.
constexpr int32_t floorDivide(int32_t value, int32_t divisor, int32_t& remainder) noexcept
{
    // C++ division truncates toward zero, so a negative remainder is moved up by one divisor: -1
    // by 4 gives q 0, r -1, then q -1, r 3.
    int32_t q = value / divisor;
    int32_t r = value % divisor;
    if (r < 0) {
        r += divisor;
        --q;
    }
    remainder = r;
    return q;
}

} // namespace

const TimeSignatureEntry& TimeSignatureEntry::empty() noexcept VANTOR_NONBLOCKING { return kEmptyEntry; }

const TimeSignatureEntry& TimeSignatureEntry::defaultEntry() noexcept VANTOR_NONBLOCKING { return kDefaultEntry; }

void BarBeatPosition::normalize(BarBeatPosition& position, const TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    const TimeSignature signature{entry.word};
    const int32_t subBeatsPerBeat = signature.unitsPerBeat();
    const int32_t beatsPerBar = signature.numerator();
    // The carry loops would never end here.
    if (subBeatsPerBeat <= 0 || beatsPerBar <= 0)
        return;
    // Sub-beats go first because their carry can push the beat over a bar line: in 4/4, sub-beat
    // -1 of bar 0 becomes bar -1, beat 3, sub-beat 3.
    int32_t subBeat = 0;
    const int32_t beat = position.beat + floorDivide(position.subBeat, subBeatsPerBeat, subBeat);
    int32_t beatInBar = 0;
    const int32_t bars = floorDivide(beat, beatsPerBar, beatInBar);
    // Added as unsigned so that a bar count at the edge of its range wraps instead of being signed
    // overflow.
    position.bar = static_cast<int32_t>(static_cast<uint32_t>(position.bar) + static_cast<uint32_t>(bars));
    position.beat = static_cast<int16_t>(beatInBar);
    position.subBeat = static_cast<int16_t>(subBeat);
}

bool isOnSameBarGrid(const TimeSignatureEntry& a, const TimeSignatureEntry& b) noexcept VANTOR_NONBLOCKING
{
    const TimeSignature signature{a.word};
    if (a.word != b.word || signature.isNone() || !signature.isValid() ||
        signature.beatLength() % signature.denominator() != 0)
        return false;
    // A bar of 7/8 is 7 x 4 / 8 = 3.5 beats, hence the floating-point step before the fixed-point
    // length.
    const double barBeats = signature.numerator() * 4.0 / signature.denominator();
    const int64_t barLength = truncateToInt64(barBeats * static_cast<double>(kOneBeat));
    if (barLength <= 0)
        return false;
    return wrappingSubtract(a.position, b.position) % barLength == 0;
}

} // namespace engine
