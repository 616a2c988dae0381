// Musical-time helpers that the transport, the Link synchronisation, the
// track sequencer and the time-signature value atom share: the launch-grid
// test, the Link quantum of a time signature, the process-wide default
// launch quantization and the conversions from doubles into 32.32 beats
// (saturating, and truncating to the out-of-range mark).
//
// The time-signature word, its decoding and validity and the entry that
// places one on the beat axis are engine/graph/TimeSignature.h; nothing
// here decodes a word of its own.
//
// Launch quantization values (the model's enumeration launch_quantization):
//   0 default   1 off   2 bars_8   3 bars_4   4 bars_2   5 bar
//   6 half      7 quarter   8 eight   9 sixteenth
//
// Threads: the default launch quantization is written on the model thread
// and read anywhere without locking (a reader sees the old or the new
// value); everything else is plain arithmetic for any thread, the audio
// thread included.
#pragma once

#include "engine/graph/FixedPoint.h"
#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <cmath>
#include <cstdint>

namespace zrv::core {

enum LaunchQuantizationValue : int32_t {
    kLaunchQuantizationDefault = 0,
    kLaunchQuantizationOff = 1,
    kLaunchQuantizationBars8 = 2,
    kLaunchQuantizationBars4 = 3,
    kLaunchQuantizationBars2 = 4,
    kLaunchQuantizationBar = 5,
    kLaunchQuantizationHalf = 6,
    kLaunchQuantizationQuarter = 7,
    kLaunchQuantizationEighth = 8,
    kLaunchQuantizationSixteenth = 9,
};

// An absent optional beat time: minus one beat.
inline constexpr int64_t kNoBeatTime = -engine::kOneBeat;

// The document's default launch quantization: bar until the document sets
// it. The document may send `default` itself, which would leave the grid
// test nothing to resolve to: it is stored as bar, and the first time
// logged. Model thread.
void setDefaultLaunchQuantization(int32_t quantization);
// Any thread.
int32_t defaultLaunchQuantization() noexcept VANTOR_NONBLOCKING;

// Whether a launch (or a queued jump) may happen at the position under the
// quantization q (0: the document default). The bar tests read the low bits
// of the bar, so negative bars follow two's complement (bar -4 passes
// bars_4). off, sixteenth and any unknown value accept every position.
bool isOnLaunchGrid(const engine::BarBeatPosition& position, int32_t q) noexcept VANTOR_NONBLOCKING;

// The Link session quantum of a time signature, in quarter notes: one bar
// (4 x numerator / denominator) scaled by the document default launch
// quantization: bars_8, bars_4, bars_2 give 8, 4, 2 bars, default and bar one
// bar, half 2.0, anything else 1.0. A denominator of 0 counts as 4.
double linkQuantumFromTimeSignature(int32_t numerator, int32_t denominator) noexcept VANTOR_NONBLOCKING;
double linkQuantumFromTimeSignature(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING;

// What truncatedBeatTime gives for NaN and for beats outside the 32.32
// range: 0x8000000000000000.
inline constexpr int64_t kOutOfRangeBeatTime = INT64_MIN;

// Beats as a double to 32.32, truncated toward zero; NaN and magnitudes of
// 2^31 beats and beyond give kOutOfRangeBeatTime (engine::truncateToInt64).
// The conversion of the event nodes; beatTimeFromBeats builds on it.
constexpr int64_t truncatedBeatTime(double beats) noexcept VANTOR_NONBLOCKING
{
    return engine::truncateToInt64(beats * 4294967296.0);
}

// Beats as a double to 32.32, truncated toward zero; NaN gives whenNaN
// (kNoBeatTime where the value has an absent form, else 0) and magnitudes
// of 2^31 beats and beyond saturate to INT64_MAX / INT64_MIN.
int64_t beatTimeFromBeats(double beats, int64_t whenNaN) noexcept VANTOR_NONBLOCKING;

// floor(x) as an int32, saturating; NaN gives 0. Inline: the transport
// takes it for every sample.
inline int32_t floorToInt32(double x) noexcept VANTOR_NONBLOCKING
{
    if (!(x == x))
        return 0;
    const double f = std::floor(x);
    if (f >= 2147483647.0)
        return INT32_MAX;
    if (f <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The entry itself when its word is usable (TimeSignature::isUsable), else
// the default 4/4 entry: what the transport keeps of an entry that arrives
// from outside.
engine::TimeSignatureEntry usableTimeSignature(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING;

} // namespace zrv::core
