// Time signatures: the packed word, the entries that place one on the beat
// axis, and bar/beat positions.
//
// The word (uint32):
//   bits 0-2    beat-unit exponent u: a beat is 2^u units (times 1.5 when dotted)
//   bit 3       dotted beat unit
//   bits 4-7    denominator exponent d: the denominator is 2^d
//   bits 8-31   four 6-bit numerator groups (8-13, 14-19, 20-25, 26-31) whose
//               sum is the numerator; a plain meter uses bits 26-31 only
// 4/4 is 0x10000024; 0xFFFFFFFF means "no time signature". A word is valid
// when the numerator is 1 to 99, 2^d is 2, 4, 8 or 16 and the beat length is
// 8, 12, 16, 24, 32 or 48.
//
// Everything here is plain arithmetic for any thread, the audio thread included.
#pragma once

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {

// Reads the fields of a packed time-signature word.
struct TimeSignature {
    static constexpr uint32_t kDefault = 0x10000024; // 4/4
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    uint32_t word = kDefault;

    constexpr uint32_t beatUnitExponent() const noexcept VANTOR_NONBLOCKING { return word & 7u; }
    constexpr bool isDotted() const noexcept VANTOR_NONBLOCKING { return (word & 8u) != 0; }
    constexpr uint32_t denominatorExponent() const noexcept VANTOR_NONBLOCKING { return (word >> 4) & 15u; }
    constexpr int32_t denominator() const noexcept VANTOR_NONBLOCKING { return int32_t{1} << denominatorExponent(); }
    constexpr int32_t numerator() const noexcept VANTOR_NONBLOCKING
    {
        return static_cast<int32_t>(((word >> 8) & 63u) + ((word >> 14) & 63u) + ((word >> 20) & 63u) +
                                    ((word >> 26) & 63u));
    }
    // 2^u, times 1.5 when dotted (at most 192).
    constexpr int32_t beatLength() const noexcept VANTOR_NONBLOCKING
    {
        const int32_t plain = int32_t{1} << beatUnitExponent();
        return isDotted() ? plain + plain / 2 : plain;
    }
    // Grid units per beat: the beat length (units per whole note) divided by
    // the denominator, rounded down (dotted 6/8: 12 / 8 = 1).
    constexpr int32_t unitsPerBeat() const noexcept VANTOR_NONBLOCKING { return beatLength() / denominator(); }
    constexpr bool isNone() const noexcept VANTOR_NONBLOCKING { return word == kNone; }
    constexpr bool isValid() const noexcept VANTOR_NONBLOCKING
    {
        const int32_t n = numerator();
        const int32_t d = denominator();
        const int32_t b = beatLength();
        return n >= 1 && n <= 99 && (d == 2 || d == 4 || d == 8 || d == 16) &&
               (b == 8 || b == 12 || b == 16 || b == 24 || b == 32 || b == 48);
    }
    // Valid, with at least one whole grid unit per beat: a word the transport
    // and the sequencers may divide by (8 units per whole note in x/16 is
    // valid but has none).
    constexpr bool isUsable() const noexcept VANTOR_NONBLOCKING { return isValid() && unitsPerBeat() > 0; }
};

// Where a time signature starts, with the values the sequencers carry along.
struct TimeSignatureEntry {
    int64_t position = 0; // 32.32 beats
    uint32_t word = TimeSignature::kDefault;
    int32_t measure = 0;
    int32_t ticks = 0;
    bool fromLauncherClip = false;

    // Position 0, 4/4, the other values 0.
    void setDefault() noexcept VANTOR_NONBLOCKING { *this = TimeSignatureEntry{}; }

    // The process-wide entry at position 0 with no time signature (0xFFFFFFFF).
    static const TimeSignatureEntry& empty() noexcept VANTOR_NONBLOCKING;
    // The process-wide default entry: position 0, 4/4.
    static const TimeSignatureEntry& defaultEntry() noexcept VANTOR_NONBLOCKING;
};

static_assert(sizeof(TimeSignatureEntry) == 24, "int64, uint32, two int32 and a bool, naturally aligned");

// Bar, beat within the bar and sub-beat within the beat.
struct BarBeatPosition {
    int32_t bar = 0;
    int16_t beat = 0;
    int16_t subBeat = 0;

    // Carries sub-beats into beats and beats into bars under the entry's
    // signature (sub-beats per beat = beat length / denominator, beats per bar
    // = numerator); negative fields borrow from the next higher one. A
    // signature with no whole sub-beat per beat or no beat per bar (0xFFFFFFFF
    // among them) leaves the position as it is.
    static void normalize(BarBeatPosition& position, const TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING;
};

// Whether two entries put their bar lines on one grid: the same valid word
// (0xFFFFFFFF never is), a beat length that the denominator divides, and
// positions a whole number of bars apart (a bar is numerator x 4 / 2^d beats).
bool isOnSameBarGrid(const TimeSignatureEntry& a, const TimeSignatureEntry& b) noexcept VANTOR_NONBLOCKING;

} // namespace engine
